// The section and tag stores: the page of each kind of store and the
// encoding of the records (layouts in store.h).
#include "ini/store.h"

#include <algorithm>
#include <cstring>

namespace druv::config::ini {
namespace {

// Encodes section and tag records as a fixed head followed by two copies of the name, and keeps
// them in virtual files that are read and written through a StorePage. Appending puts a record at
// the store's end and returns its offset, which later reads and field updates use as its address.
// Changes stay in the page until another page is loaded or flush is called, so stores that share a
// page must all go through it.
constexpr std::size_t kSectionHead = 35;
constexpr std::size_t kTagHead = 22;
// These offsets let one field be updated in place; they must match the positions used when a
// record is appended and read.
constexpr std::size_t kSectionChanged = 32;
constexpr std::size_t kTagNext = 16;
constexpr std::size_t kTagChanged = 20;

template <typename T>
void put(std::uint8_t* at, T value) {
  // Records follow each other without padding, so a field can lie at an unaligned address and is
  // copied bytewise.
  std::memcpy(at, &value, sizeof value);
}

template <typename T>
T get(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The names of a record: n, then n upper-cased, then n as written.
std::size_t put_names(std::uint8_t* at, const Name& upper, const Name& written) {
  // One length serves both names, so the upper-cased name must be as long as the written one.
  const std::size_t n = written.length;
  std::memcpy(at, upper.bytes.data(), n);
  std::memcpy(at + n, written.bytes.data(), n);
  return 2 * n;
}

bool read_names(StorePage& page, const Store& store, std::uint32_t at, std::size_t n, Name& upper,
                Name& written) {
  std::array<std::uint8_t, 2 * kMaxNameLength> bytes;
  // Checked before reading, so that a bad length can neither overrun the buffer nor reach past the
  // store's end.
  if (n > kMaxNameLength || at + 2 * n > store.end) return false;
  if (!page.read(store.vfile, at, std::span(bytes.data(), 2 * n))) return false;
  std::memcpy(upper.bytes.data(), bytes.data(), n);
  std::memcpy(written.bytes.data(), bytes.data() + n, n);
  upper.length = written.length = n;
  return true;
}

bool append(StorePage& page, Store& store, std::span<const std::uint8_t> bytes, std::uint32_t& at) {
  // Keeps end at 0xFFFFFFFF or below, so a record's address is never equal to kNoRecord.
  if (bytes.size() > 0xFFFFFFFFu - store.end) return false;
  if (!page.write(store.vfile, store.end, bytes)) return false;
  // The end moves only after the write succeeded; after a failure the next append uses the same
  // place.
  at = store.end;
  store.end += static_cast<std::uint32_t>(bytes.size());
  return true;
}

}  // namespace

bool StorePage::load(rtfile::VfileHandle vfile, std::uint32_t number) {
  if (vfile_ == vfile && number_ == number) return true;
  // A changed page must be written back before its bytes are replaced. If that fails, it stays
  // held and dirty.
  if (!flush()) return false;
  bytes_.fill(0);  // the parts of a page never written read as zero
  // No page is held while the buffer is refilled, so a failed read cannot leave bytes that pass
  // for a loaded page.
  vfile_ = 0;
  if (!rtfile::read_vfile(vfile, number * static_cast<std::uint32_t>(kStorePageSize), bytes_)) {
    return false;
  }
  vfile_ = vfile;
  number_ = number;
  return true;
}

bool StorePage::flush() {
  if (vfile_ == 0 || !dirty_) return true;
  if (!rtfile::write_vfile(vfile_, number_ * static_cast<std::uint32_t>(kStorePageSize), bytes_)) {
    return false;
  }
  dirty_ = false;
  return true;
}

void StorePage::forget(rtfile::VfileHandle vfile) {
  if (vfile_ != vfile) return;
  // Without this, a later virtual file with the same handle value would be served the old bytes.
  vfile_ = 0;
  dirty_ = false;
}

bool StorePage::read(rtfile::VfileHandle vfile, std::uint32_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(done);
    if (!load(vfile, at / kStorePageSize)) return false;
    const std::size_t in_page = at % kStorePageSize;
    // A range may cross pages: 100 bytes from offset 1000 are taken as 24 from page 0 and 76 from
    // page 1.
    const std::size_t piece = std::min(out.size() - done, kStorePageSize - in_page);
    std::memcpy(out.data() + done, bytes_.data() + in_page, piece);
    done += piece;
  }
  return true;
}

bool StorePage::write(rtfile::VfileHandle vfile, std::uint32_t offset,
                      std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(done);
    // The page is loaded even for writing, because the bytes around the piece must be kept.
    if (!load(vfile, at / kStorePageSize)) return false;
    const std::size_t in_page = at % kStorePageSize;
    const std::size_t piece = std::min(data.size() - done, kStorePageSize - in_page);
    std::memcpy(bytes_.data() + in_page, data.data() + done, piece);
    dirty_ = true;
    done += piece;
  }
  return true;
}

bool open_store(Store& store) {
  const rtfile::VfileOpen opened = rtfile::open_vfile();
  if (opened.handle == 0) return false;
  store.vfile = opened.handle;
  store.end = 0;
  return true;
}

void close_store(Store& store, StorePage& page) {
  if (store.vfile == 0) return;
  page.forget(store.vfile);
  rtfile::close_vfile(store.vfile);
  store.vfile = 0;
  // With end back at 0 the store counts as empty, and reads of old addresses fail their range
  // check.
  store.end = 0;
}

bool append_section(StorePage& page, Store& store, const SectionRecord& record, std::uint32_t& at) {
  std::array<std::uint8_t, kSectionHead + 2 * kMaxNameLength> bytes;
  put(bytes.data() + 0, record.first_line);
  put(bytes.data() + 8, record.text_length);
  put(bytes.data() + 16, record.last_line_end);
  put(bytes.data() + 24, record.first_tag);
  put(bytes.data() + 28, record.line_count);
  bytes[32] = record.changed;
  bytes[33] = static_cast<std::uint8_t>(record.comment);
  // The length is stored in one byte, so a name may have at most 255 characters.
  bytes[34] = static_cast<std::uint8_t>(record.written.length);
  const std::size_t size =
      kSectionHead + put_names(bytes.data() + kSectionHead, record.upper, record.written);
  return append(page, store, std::span(bytes.data(), size), at);
}

bool append_tag(StorePage& page, Store& store, const TagRecord& record, std::uint32_t& at) {
  std::array<std::uint8_t, kTagHead + 2 * kMaxNameLength> bytes;
  put(bytes.data() + 0, record.line_start);
  put(bytes.data() + 8, record.next_line);
  // The link is stored as given. A later tag's address is known only once it is appended, so
  // set_next_tag can fill it in afterwards.
  put(bytes.data() + 16, record.next_tag);
  bytes[20] = record.changed;
  bytes[21] = static_cast<std::uint8_t>(record.written.length);
  const std::size_t size =
      kTagHead + put_names(bytes.data() + kTagHead, record.upper, record.written);
  return append(page, store, std::span(bytes.data(), size), at);
}

bool read_section(StorePage& page, const Store& store, std::uint32_t at, SectionRecord& record,
                  std::uint32_t& next) {
  std::array<std::uint8_t, kSectionHead> head;
  // The first test keeps the subtraction from wrapping when the address is past the end.
  if (at >= store.end || store.end - at < kSectionHead) return false;
  if (!page.read(store.vfile, at, head)) return false;
  record.first_line = get<std::uint64_t>(head.data() + 0);
  record.text_length = get<std::uint64_t>(head.data() + 8);
  record.last_line_end = get<std::uint64_t>(head.data() + 16);
  record.first_tag = get<std::uint32_t>(head.data() + 24);
  record.line_count = get<std::uint32_t>(head.data() + 28);
  record.changed = head[32];
  record.comment = static_cast<char>(head[33]);
  const std::size_t n = head[34];
  if (!read_names(page, store, at + kSectionHead, n, record.upper, record.written)) return false;
  // With a 3-character name at address 0 this gives 35 + 6 = 41; after the last record it equals
  // the store's end.
  next = at + static_cast<std::uint32_t>(kSectionHead + 2 * n);
  return true;
}

bool read_tag(StorePage& page, const Store& store, std::uint32_t at, TagRecord& record) {
  std::array<std::uint8_t, kTagHead> head;
  // Also refuses kNoRecord, which is never below the store's end.
  if (at >= store.end || store.end - at < kTagHead) return false;
  if (!page.read(store.vfile, at, head)) return false;
  record.line_start = get<std::uint64_t>(head.data() + 0);
  record.next_line = get<std::uint64_t>(head.data() + 8);
  record.next_tag = get<std::uint32_t>(head.data() + 16);
  record.changed = head[20];
  return read_names(page, store, at + kTagHead, head[21], record.upper, record.written);
}

bool set_section_changed(StorePage& page, const Store& store, std::uint32_t at,
                         std::uint8_t changed) {
  // The address must be that of an existing record, as it is not compared with the store's end.
  return page.write(store.vfile, at + kSectionChanged, std::span(&changed, 1));
}

bool set_tag_changed(StorePage& page, const Store& store, std::uint32_t at, std::uint8_t changed) {
  return page.write(store.vfile, at + kTagChanged, std::span(&changed, 1));
}

bool set_next_tag(StorePage& page, const Store& store, std::uint32_t at, std::uint32_t next) {
  std::array<std::uint8_t, 4> bytes;
  put(bytes.data(), next);
  // The four bytes may span two pages: for a record at 1006 they lie at 1022 to 1025, which write
  // splits.
  return page.write(store.vfile, at + kTagNext, bytes);
}

}  // namespace druv::config::ini
