// The section and tag stores of a loaded INI file: records kept in virtual
// files and reached through one 1024-byte page per kind of store (the work
// area holds one page for all section stores and one for all tag stores).
// A page that was changed is written back before another page is read into
// it.  Record addresses are offsets in the store; kNoRecord marks none.
//
// SectionRecord, one per section header in file order:
//   OFFSET WIDTH CONTENT
//   0      8     file position of the section's first line (after its header
//                and any COMMENT-INDICATOR: line)
//   8      8     length of its text (up to the next header or the end of the
//                file's lines; skipped lines included)
//   16     8     file position after its last line that is not skipped (the
//                first-line position when it has none)
//   24     4     address of its first tag record, or kNoRecord
//   28     4     number of its lines (skipped lines not counted)
//   32     1     changed flag
//   33     1     comment character in force for the section
//   34     1     name length n (at most 255)
//   35     n     name upper-cased
//   35+n   n     name as written
//
// TagRecord, one per tag line:
//   OFFSET WIDTH CONTENT
//   0      8     file position of the start of the line
//   8      8     file position of the start of the next line
//   16     4     address of the next tag record of the same section, or
//                kNoRecord
//   20     1     changed flag
//   21     1     name length n
//   22     n     tag upper-cased
//   22+n   n     tag as written
//
// Numbers are native: the stores never leave memory.
//
// Threads: none; the reader's requests do not overlap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ini/line_syntax.h"
#include "rtfile/vfile/vfile.h"

namespace druv::config::ini {

inline constexpr std::size_t kStorePageSize = 1024;
inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;

// One virtual file holding records, with the address where the next record
// goes.
struct Store {
  rtfile::VfileHandle vfile = 0;
  std::uint32_t end = 0;
};

class StorePage {
 public:
  [[nodiscard]] bool read(rtfile::VfileHandle vfile, std::uint32_t offset,
                          std::span<std::uint8_t> out);
  [[nodiscard]] bool write(rtfile::VfileHandle vfile, std::uint32_t offset,
                           std::span<const std::uint8_t> data);
  // Writes the page back when it was changed.
  [[nodiscard]] bool flush();
  // Drops the page (without writing it) when it belongs to `vfile`; called
  // before that virtual file is closed.
  void forget(rtfile::VfileHandle vfile);

 private:
  [[nodiscard]] bool load(rtfile::VfileHandle vfile, std::uint32_t number);

  rtfile::VfileHandle vfile_ = 0;  // 0: no page held
  std::uint32_t number_ = 0;
  bool dirty_ = false;
  std::array<std::uint8_t, kStorePageSize> bytes_{};
};

// Opens the virtual file of a store; false when none could be had.
[[nodiscard]] bool open_store(Store& store);
// Closes it (after dropping its page); an unopened store is left alone.
void close_store(Store& store, StorePage& page);

struct SectionRecord {
  std::uint64_t first_line = 0;
  std::uint64_t text_length = 0;
  std::uint64_t last_line_end = 0;
  std::uint32_t first_tag = kNoRecord;
  std::uint32_t line_count = 0;
  std::uint8_t changed = 0;
  char comment = ';';
  Name upper;
  Name written;
  [[nodiscard]] std::uint64_t text_end() const { return first_line + text_length; }
};

struct TagRecord {
  std::uint64_t line_start = 0;
  std::uint64_t next_line = 0;
  std::uint32_t next_tag = kNoRecord;
  std::uint8_t changed = 0;
  Name upper;
  Name written;
};

// Appends a record at the store's end; `at` receives its address.
[[nodiscard]] bool append_section(StorePage& page, Store& store, const SectionRecord& record,
                                  std::uint32_t& at);
[[nodiscard]] bool append_tag(StorePage& page, Store& store, const TagRecord& record,
                              std::uint32_t& at);

// Reads the record at `at` (below the store's end); `next` receives the
// address of the record after it.
[[nodiscard]] bool read_section(StorePage& page, const Store& store, std::uint32_t at,
                                SectionRecord& record, std::uint32_t& next);
[[nodiscard]] bool read_tag(StorePage& page, const Store& store, std::uint32_t at,
                            TagRecord& record);

// Field updates in place.
[[nodiscard]] bool set_section_changed(StorePage& page, const Store& store, std::uint32_t at,
                                       std::uint8_t changed);
[[nodiscard]] bool set_tag_changed(StorePage& page, const Store& store, std::uint32_t at,
                                   std::uint8_t changed);
[[nodiscard]] bool set_next_tag(StorePage& page, const Store& store, std::uint32_t at,
                                std::uint32_t next);

}  // namespace druv::config::ini
