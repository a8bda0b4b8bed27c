// IniControlBlock: the 27-byte request block of the INI reader, passed by
// reference as the first argument of QVINI.  Every 2-byte field is a native
// (little-endian) unsigned number; the 4-byte fields are native addresses or
// counts.  The reader works on a copy (ControlBlock) and writes it back.
//
//   OFFSET WIDTH CONTENT
//   0      2     length of the block (27)
//   2      2     function code
//   4      4     handle: the reader's work area, 0 when nothing is open
//   8      4     address of a result table (functions 12, 13, 14, 24); 0 asks
//                the reader to allocate one and store its address here
//   12     4     number of table entries (functions 12 to 16, 24, 25)
//   16     2     length of the section name (argument 2)
//   18     2     length of the tag name (argument 3); the width of each
//                name field in tag-name lists
//   20     2     in: length of the line or value buffer (of each file-name
//                field at open, of each entry's text in tables); out: the
//                length of the text returned
//   22     2     status on return (IniStatus)
//   24     1     at open: number of file names; on return from functions 10
//                and 11: the number (from 1, in loading order) of the file
//                the line came from
//   25     1     search order: 0 the file loaded first is searched first,
//                else the file loaded last
//   26     1     names: 0 compared without regard to case (and returned
//                upper-cased), else compared and returned as written
//
// Threads: values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace druv::config::ini {

inline constexpr std::size_t kControlBlockSize = 27;
// The status field ends at offset 24: a shorter block cannot be answered.
inline constexpr std::size_t kStatusFieldEnd = 24;

namespace block_offset {
inline constexpr std::size_t kLength = 0;
inline constexpr std::size_t kFunction = 2;
inline constexpr std::size_t kHandle = 4;
inline constexpr std::size_t kTable = 8;
inline constexpr std::size_t kEntries = 12;
inline constexpr std::size_t kSectionLength = 16;
inline constexpr std::size_t kTagLength = 18;
inline constexpr std::size_t kTextLength = 20;
inline constexpr std::size_t kStatus = 22;
inline constexpr std::size_t kFileCount = 24;
inline constexpr std::size_t kSearchOrder = 25;
inline constexpr std::size_t kNameCompare = 26;
}  // namespace block_offset

// The function codes.
enum class IniFunction : std::uint16_t {
  kOpenRead = 1,
  kOpenUpdate = 2,
  kClose = 3,
  kFirstLine = 10,
  kNextLine = 11,
  kLinesToTable = 12,
  kMoreLinesToTable = 13,
  kNextFileLinesToTable = 14,
  kReplaceLines = 15,
  kAddLines = 16,
  kValue = 20,
  kSetValue = 21,
  kFirstTag = 22,
  kNextTag = 23,
  kValues = 24,
  kSetValues = 25,
  kFirstSection = 30,
  kNextSection = 31,
};

// The statuses of field 22.
enum class IniStatus : std::uint16_t {
  kDone = 0,         // done; found
  kNotFound = 1,     // not found; nothing loaded; update file unusable; no handle
  kNoMore = 2,       // no further item; section complete; no memory; no table
  kCloseFailed = 3,  // a file could not be closed, deleted or renamed at close
  kLocked = 4,       // the file to be updated is locked by another user
};
inline constexpr IniStatus kNoMemory = IniStatus::kNoMore;

// A 27-byte copy of the caller's block with typed fields.
class ControlBlock {
 public:
  ControlBlock() {
    bytes_.fill(0);
    set16(block_offset::kLength, kControlBlockSize);
  }
  // The first `length` bytes of `caller` (at most 27); the rest stays 0.
  static ControlBlock copy_in(const void* caller, std::size_t length) {
    ControlBlock block;
    block.bytes_.fill(0);
    std::memcpy(block.bytes_.data(), caller,
                length < kControlBlockSize ? length : kControlBlockSize);
    return block;
  }
  // Writes back as many bytes as `length` says, at most 27.
  void copy_out(void* caller, std::size_t length) const {
    std::memcpy(caller, bytes_.data(), length < kControlBlockSize ? length : kControlBlockSize);
  }
  [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }

  std::uint16_t length() const { return get16(block_offset::kLength); }
  std::uint16_t function() const { return get16(block_offset::kFunction); }
  void set_function(IniFunction f) {
    set16(block_offset::kFunction, static_cast<std::uint16_t>(f));
  }
  std::uint32_t handle() const { return get32(block_offset::kHandle); }
  void set_handle(std::uint32_t h) { set32(block_offset::kHandle, h); }
  std::uint32_t table() const { return get32(block_offset::kTable); }
  void set_table(std::uint32_t t) { set32(block_offset::kTable, t); }
  std::uint32_t entries() const { return get32(block_offset::kEntries); }
  void set_entries(std::uint32_t n) { set32(block_offset::kEntries, n); }
  std::uint16_t section_length() const { return get16(block_offset::kSectionLength); }
  void set_section_length(std::uint16_t n) { set16(block_offset::kSectionLength, n); }
  std::uint16_t tag_length() const { return get16(block_offset::kTagLength); }
  void set_tag_length(std::uint16_t n) { set16(block_offset::kTagLength, n); }
  std::uint16_t text_length() const { return get16(block_offset::kTextLength); }
  void set_text_length(std::uint16_t n) { set16(block_offset::kTextLength, n); }
  IniStatus status() const { return static_cast<IniStatus>(get16(block_offset::kStatus)); }
  void set_status(IniStatus s) { set16(block_offset::kStatus, static_cast<std::uint16_t>(s)); }
  std::uint8_t file_count() const { return bytes_[block_offset::kFileCount]; }
  void set_file_count(std::uint8_t n) { bytes_[block_offset::kFileCount] = n; }
  bool last_loaded_first() const { return bytes_[block_offset::kSearchOrder] != 0; }
  void set_search_order(std::uint8_t v) { bytes_[block_offset::kSearchOrder] = v; }
  bool exact_names() const { return bytes_[block_offset::kNameCompare] != 0; }
  void set_name_compare(std::uint8_t v) { bytes_[block_offset::kNameCompare] = v; }

 private:
  std::uint16_t get16(std::size_t at) const {
    std::uint16_t v;
    std::memcpy(&v, bytes_.data() + at, sizeof v);
    return v;
  }
  std::uint32_t get32(std::size_t at) const {
    std::uint32_t v;
    std::memcpy(&v, bytes_.data() + at, sizeof v);
    return v;
  }
  void set16(std::size_t at, std::uint16_t v) { std::memcpy(bytes_.data() + at, &v, sizeof v); }
  void set32(std::size_t at, std::uint32_t v) { std::memcpy(bytes_.data() + at, &v, sizeof v); }

  std::array<std::uint8_t, kControlBlockSize> bytes_{};
};

}  // namespace druv::config::ini
