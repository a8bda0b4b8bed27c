// The loaded message files and how they are found.
//
// Search for a message file N (for example "rts.msg" or "EXTFH.LNG"):
//   1. N as given (relative to the current directory unless it is a path);
//   2. in each directory named by COBDIR, the language library
//      "<language><nn>.lbr/N", where <language> is the language name (or
//      "QVLANG" when none is given) and <nn> the two-digit language number
//      (01-99; any other number gives 01); then the same with "DF" in place
//      of the digits;
//   3. in each directory named by COBDIR, "lang/default/N".
// A language library is a plain directory whose name ends in ".lbr"; the
// message files are ordinary files inside it.  The first file that opens is
// taken: its first 20 bytes must be the message-file header (else 405) and
// the whole file is read into memory (105 when that fails or the file is
// larger than 16 MiB).  No file found gives 13.
//
// The store keeps a list of loaded images, most recently used first, each
// with its search key (language and name) and a pin count.  Finding an image
// that is already loaded moves it to the front.  When five or more images are
// loaded, loading another (except the run-time's own templates, which are
// always added) first frees the least recently used image whose pin count is
// 0.  Images opened through a handle are pinned until their handle is
// closed; closing the last pin frees the image.
//
// Threads: every operation holds the message lock; texts are copied out
// under it, so no reference into an image leaves the store.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/sync.h"
#include "errors/message_file.h"

namespace druv::rtcore {

inline constexpr std::size_t kMaxUnpinnedImages = 5;
inline constexpr std::uint64_t kMaxMessageFileSize = 16u << 20;

struct MessageSearch {
  std::string name;                      // N
  std::string language_name;             // empty: "QVLANG"
  int language_number = 1;               // 1-99; others give 1
  std::vector<std::string> directories;  // from COBDIR
};

// The directories of a COBDIR value: separated by ":" or ";", empty parts
// skipped.
std::vector<std::string> split_directory_list(std::string_view value);

// Every path tried for `search`, in order.
std::vector<std::string> message_file_candidates(const MessageSearch& search);

// What to do with a message once found.
struct MessageRequest {
  int set = 0;
  int message = 0;
  bool format = false;  // format with the inserts
  std::span<const std::string_view> inserts;
};

using MessageText = std::variant<std::string, MessageError>;

class MessageStore {
 public:
  MessageStore() = default;
  MessageStore(const MessageStore&) = delete;
  MessageStore& operator=(const MessageStore&) = delete;

  // Finds or loads the file of `search` (unpinned) and returns the text of
  // the request.  `runtime_templates` marks the run-time's own file, which is
  // added without replacing another image.
  MessageText get(const MessageSearch& search, const MessageRequest& request,
                  bool runtime_templates = false);

  // Finds or loads a file and pins it: a new handle (never 0), or an error.
  std::variant<std::uint32_t, MessageError> open(const MessageSearch& search);
  // The text of a message of an open handle; 404 for an unknown handle.
  MessageText read(std::uint32_t handle, const MessageRequest& request);
  // Unpins; the last pin frees the image.  0, or 404 for an unknown handle.
  [[nodiscard]] int close(std::uint32_t handle);

  // Frees every image and forgets every handle.
  void release_all();

  // For tests: the search keys of the loaded images, most recent first, and
  // the pin count of one of them (-1 when not loaded).
  std::vector<std::string> loaded_keys();
  int pin_count(const MessageSearch& search);

 private:
  struct Image {
    std::string key;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    int pins = 0;
    std::span<const std::uint8_t> view() const { return {bytes.get(), size}; }
  };
  using ImageList = std::list<Image>;

  std::variant<ImageList::iterator, MessageError> acquire(const MessageSearch& search,
                                                          bool runtime_templates);
  void make_room();
  static MessageText text_of(const Image& image, const MessageRequest& request);

  platform::Mutex mutex_;
  ImageList images_;
  std::map<std::uint32_t, ImageList::iterator> handles_;
  std::uint32_t next_handle_ = 1;
};

// Loads the file of `search` from disk: its bytes, or 13 / 105 / 405.
struct LoadedFile {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};
std::variant<LoadedFile, MessageError> load_message_file(const MessageSearch& search);

// Formats a message text with inserts: at most six are used, missing ones
// are empty, "n$" position prefixes are honoured.  406 when the text is not
// a format this library accepts.
MessageText format_with_inserts(std::string_view text, std::span<const std::string_view> inserts);

// The process-wide store (the message lock is its own).  Never destroyed;
// the run-time's exit procedure empties it.
MessageStore& message_store();

}  // namespace druv::rtcore
