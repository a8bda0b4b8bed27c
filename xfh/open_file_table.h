// OpenFileTable: the core handler's handles of open files.
//
// A handle is four bytes as the caller sees them in file_handle:
//   OFFSET WIDTH CONTENT
//   0      2     check value of the table entry when the handle was given
//   2      2 BE  handle number, from 1
// Handle numbers index pages of 4096 bytes (CBL_ALLOC_MEM, owned by the
// process): 511 entries of 8 bytes and a link entry.  Handle n lives in page
// ceil(n / 511), entry n - 511 * (page - 1).  Entry:
//   OFFSET WIDTH CONTENT
//   0      1     state: 0 free, 1 in use; in the link entry 2 = a next page follows
//   1      1     0
//   2      2 BE  check value
//   4      4     native address of the OpenContext (link entry: of the next page)
// A page is added, zeroed and linked when every entry of the pages before it
// is in use; the process-wide table never frees its pages.  Each entry's
// check value is incremented every time the entry is given out, so a handle
// kept after its file was closed, and its entry reused, is refused.
//
// Single-threaded, like the rest of the core handler.
#pragma once

#include <array>
#include <cstdint>

namespace druv::xfh {

struct OpenContext;

struct FileHandleBytes {
  std::array<std::uint8_t, 4> bytes{};

  std::uint16_t check() const { return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]); }
  std::uint16_t number() const { return static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]); }
  bool is_null() const { return bytes == std::array<std::uint8_t, 4>{}; }

  // The native 32-bit file_handle value with these bytes in memory order.
  std::uint32_t native() const;
  static FileHandleBytes from_native(std::uint32_t value);
};

class OpenFileTable {
 public:
  static constexpr std::size_t kPageSize = 4096;
  static constexpr std::size_t kEntrySize = 8;
  static constexpr std::size_t kEntriesPerPage = 511;
  // Handle numbers are two bytes.
  static constexpr std::size_t kMaxHandles = 0xFFFF;

  OpenFileTable() = default;
  // Frees the pages (tables other than the process-wide one).
  ~OpenFileTable();
  OpenFileTable(const OpenFileTable&) = delete;
  OpenFileTable& operator=(const OpenFileTable&) = delete;

  // Allocates the first page if there is none; false when memory is short.
  [[nodiscard]] bool ensure_first_page();

  // Takes the first free entry for `context`; false (9/105 for the caller)
  // when no page can be added.
  [[nodiscard]] bool register_open(OpenContext* context, FileHandleBytes& handle);

  // The open of a valid handle, or null for a free entry, a stale check
  // value or a number outside the table.
  OpenContext* find(const FileHandleBytes& handle) const;

  // Frees the entry of a valid handle.
  void release(const FileHandleBytes& handle);

  std::size_t page_count() const;

 private:
  std::uint8_t* entry(std::uint16_t number) const;
  std::uint8_t* add_page(std::uint8_t* last);

  std::uint8_t* first_ = nullptr;
};

}  // namespace druv::xfh
