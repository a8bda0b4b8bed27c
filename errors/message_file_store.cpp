// Finding, loading and keeping message-file images; the handle interface.
// Every public operation of MessageStore holds the message lock.
#include "errors/message_file_store.h"

#include <algorithm>
#include <new>

#include "platform/file.h"
#include "errors/message_file_format.h"

namespace druv::rtcore {

namespace {

// Turns a search into a message text. Candidate paths are tried in order, the first file that
// opens is read whole, and its image joins a list kept most recently used first. get adds no pin,
// while open pins the image and returns a number that read and close resolve through handles_.
// That map holds list iterators, so an image may be erased only when no handle refers to it.
// acquire and make_room take no lock and need a caller that holds the mutex.
constexpr std::size_t kMaxInserts = 6;
constexpr std::size_t kWorkBufferSize = 4096;

// Directories and language number stay out of the key, so searches differing only in those share
// whichever image was loaded first.
std::string search_key(const MessageSearch& search) {
  return search.language_name + "|" + search.name;
}

std::string join_path(const std::string& directory, std::string_view tail) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(tail);
  return path;
}

// The braces build a two-character string: 7 gives "07", 42 gives "42", and 0 or 100 gives "01".
std::string language_digits(int number) {
  if (number < 1 || number > 99) number = 1;
  return {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)};
}

std::variant<LoadedFile, MessageError> read_image(const platform::ReadOnlyFile& file) {
  std::uint8_t header[kMessageHeaderSize];
  auto got = file.read_at(0, header);
  if (!got || *got != kMessageHeaderSize || !has_message_header(header))
    return MessageError::kNotMessageFile;
  auto size = file.size();
  if (!size || *size < kMessageHeaderSize) return MessageError::kNotMessageFile;
  // Tested before the narrowing cast below, so the size fits std::size_t.
  if (*size > kMaxMessageFileSize) return MessageError::kNoMemory;
  LoadedFile loaded;
  loaded.size = static_cast<std::size_t>(*size);
  loaded.bytes.reset(new (std::nothrow) std::uint8_t[loaded.size]);
  if (!loaded.bytes) return MessageError::kNoMemory;
  got = file.read_at(0, {loaded.bytes.get(), loaded.size});
  // The file can change between the two reads, so length and header are checked again on the bytes
  // that are kept.
  if (!got || *got != loaded.size || !has_message_header({loaded.bytes.get(), loaded.size}))
    return MessageError::kNotMessageFile;
  return loaded;
}

}  // namespace

std::vector<std::string> split_directory_list(std::string_view value) {
  std::vector<std::string> directories;
  std::size_t start = 0;
  // With <= a trailing separator just yields one more empty part, which is skipped; for "a:b"
  // start runs through 0 and 2 and stops at 4.
  while (start <= value.size()) {
    std::size_t end = value.find_first_of(":;", start);
    if (end == std::string_view::npos) end = value.size();
    if (end > start) directories.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
  return directories;
}

std::vector<std::string> message_file_candidates(const MessageSearch& search) {
  std::vector<std::string> paths{search.name};
  std::string language = search.language_name.empty() ? "QVLANG" : search.language_name;
  // The code loop is outermost, so with directories A and B both digit libraries are tried before
  // either DF library.
  for (const std::string& code : {language_digits(search.language_number), std::string("DF")}) {
    for (const std::string& directory : search.directories)
      paths.push_back(join_path(directory, language + code + ".lbr/" + search.name));
  }
  for (const std::string& directory : search.directories)
    paths.push_back(join_path(directory, "lang/default/" + search.name));
  return paths;
}

std::variant<LoadedFile, MessageError> load_message_file(const MessageSearch& search) {
  if (search.name.empty()) return MessageError::kNotMessageFile;
  for (const std::string& path : message_file_candidates(search)) {
    auto file = platform::ReadOnlyFile::open(path.c_str());
    // The first file that opens decides: if read_image refuses it, that error is returned and
    // later candidates are not tried.
    if (file) return read_image(*file);
  }
  return MessageError::kFileNotFound;
}

MessageText format_with_inserts(std::string_view text, std::span<const std::string_view> inserts) {
  std::vector<FormatArg> args;
  for (std::size_t i = 0; i < std::min(inserts.size(), kMaxInserts); ++i)
    args.push_back(FormatArg::text(inserts[i]));
  auto formatted = format_message(text, args, {.positions = true, .max_output = kWorkBufferSize});
  if (!formatted) return MessageError::kFormatFailed;
  return std::move(*formatted);
}

MessageText MessageStore::text_of(const Image& image, const MessageRequest& request) {
  auto found = find_message(image.view(), request.set, request.message);
  if (auto* error = std::get_if<MessageError>(&found)) return *error;
  std::string_view text = std::get<std::string_view>(found);
  // The found text is a view into the image, so it is copied before the lock is released.
  if (!request.format) return std::string(text);
  return format_with_inserts(text, request.inserts);
}

// Searches from the least recently used end and frees at most one image. When every image is
// pinned nothing is freed, so the list can grow past kMaxUnpinnedImages.
void MessageStore::make_room() {
  if (images_.size() < kMaxUnpinnedImages) return;
  for (auto it = images_.end(); it != images_.begin();) {
    --it;
    if (it->pins == 0) {
      images_.erase(it);
      return;
    }
  }
}

std::variant<MessageStore::ImageList::iterator, MessageError> MessageStore::acquire(
    const MessageSearch& search, bool runtime_templates) {
  std::string key = search_key(search);
  for (auto it = images_.begin(); it != images_.end(); ++it) {
    if (it->key == key) {
      // splice relinks the node without moving the image, so iterators held in handles_ stay
      // valid.
      images_.splice(images_.begin(), images_, it);
      return images_.begin();
    }
  }
  auto loaded = load_message_file(search);
  if (auto* error = std::get_if<MessageError>(&loaded)) return *error;
  // Comes after the load, so a failed load evicts nothing, and before the insertion, so the new
  // image with its zero pins cannot be the one chosen.
  if (!runtime_templates) make_room();
  LoadedFile& file = std::get<LoadedFile>(loaded);
  images_.push_front(Image{std::move(key), std::move(file.bytes), file.size, 0});
  return images_.begin();
}

MessageText MessageStore::get(const MessageSearch& search, const MessageRequest& request,
                              bool runtime_templates) {
  platform::MutexLock lock(mutex_);
  auto image = acquire(search, runtime_templates);
  if (auto* error = std::get_if<MessageError>(&image)) return *error;
  return text_of(*std::get<ImageList::iterator>(image), request);
}

// Each successful call adds its own pin and handle, even for an image already loaded. When
// next_handle_ wraps, the loop passes over 0 and numbers still in use.
std::variant<std::uint32_t, MessageError> MessageStore::open(const MessageSearch& search) {
  platform::MutexLock lock(mutex_);
  auto image = acquire(search, false);
  if (auto* error = std::get_if<MessageError>(&image)) return *error;
  auto it = std::get<ImageList::iterator>(image);
  ++it->pins;
  while (next_handle_ == 0 || handles_.contains(next_handle_)) ++next_handle_;
  std::uint32_t handle = next_handle_++;
  handles_.emplace(handle, it);
  return handle;
}

MessageText MessageStore::read(std::uint32_t handle, const MessageRequest& request) {
  platform::MutexLock lock(mutex_);
  auto found = handles_.find(handle);
  if (found == handles_.end()) return MessageError::kBadHandle;
  return text_of(*found->second, request);
}

int MessageStore::close(std::uint32_t handle) {
  platform::MutexLock lock(mutex_);
  auto found = handles_.find(handle);
  if (found == handles_.end()) return static_cast<int>(MessageError::kBadHandle);
  auto image = found->second;
  handles_.erase(found);
  if (--image->pins == 0) images_.erase(image);
  return 0;
}

// Pins are ignored here. next_handle_ keeps its value, so old handle numbers are not reissued at
// once.
void MessageStore::release_all() {
  platform::MutexLock lock(mutex_);
  handles_.clear();
  images_.clear();
}

std::vector<std::string> MessageStore::loaded_keys() {
  platform::MutexLock lock(mutex_);
  std::vector<std::string> keys;
  for (const Image& image : images_) keys.push_back(image.key);
  return keys;
}

int MessageStore::pin_count(const MessageSearch& search) {
  platform::MutexLock lock(mutex_);
  std::string key = search_key(search);
  for (const Image& image : images_)
    if (image.key == key) return image.pins;
  return -1;
}

MessageStore& message_store() {
  static MessageStore* store = new MessageStore;
  return *store;
}

}  // namespace druv::rtcore
