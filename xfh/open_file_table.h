// OpenFileTable: the core handler's handles of open files.
//
// A handle is four bytes as the caller sees them in file_handle:
//   OFFSET WIDTH CONTENT
//   0      2     check value of the table entry when the handle was given
//   2      2 BE  handle number, from 1
// Handle numbers index pages of 511 entries (handle n lives in page
// ceil(n / 511), entry n - 511 * (page - 1)); a page is added when every
// entry of the pages before it is in use, and pages are never freed.  Each
// entry's check value is incremented every time the entry is given out, so a
// handle kept after its file was closed, and its entry reused, is refused.
//
// Single-threaded, like the rest of the core handler.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace druv::xfh {

struct OpenContext;

struct FileHandleBytes {
  std::array<std::uint8_t, 4> bytes{};

  std::uint16_t number() const { return static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]); }
  bool is_null() const { return bytes == std::array<std::uint8_t, 4>{}; }
};

class OpenFileTable {
 public:
  static constexpr std::size_t kEntriesPerPage = 511;
  // Handle numbers are two bytes.
  static constexpr std::size_t kMaxHandles = 0xFFFF;

  // Takes the first free entry for `context`; false (9/105 for the caller)
  // when no page can be added.
  [[nodiscard]] bool register_open(OpenContext* context, FileHandleBytes& handle);

  // The open of a valid handle, or null for a free entry, a stale check
  // value or a number outside the table.
  OpenContext* find(const FileHandleBytes& handle) const;

  // Frees the entry of a valid handle.
  void release(const FileHandleBytes& handle);

  std::size_t page_count() const { return pages_.size(); }

 private:
  struct Entry {
    bool in_use = false;
    std::uint16_t check = 0;
    OpenContext* context = nullptr;
  };
  using Page = std::array<Entry, kEntriesPerPage>;

  Entry* entry(std::uint16_t number) const;

  std::vector<std::unique_ptr<Page>> pages_;
};

}  // namespace druv::xfh
