// Index entries: their layout in a node, incremental decoding and encoding.
//
// Uncompressed entry (all entries of a node K + C + W bytes):
//   OFFSET  WIDTH  CONTENT
//   0       K      key
//   K       C      duplicate counter (keys with duplicates), big-endian
//   K + C   W      pointer: record (leaf) or child node, big-endian
// Compressed entry:
//   0       1      leading count (leading compression on): bytes equal to
//                  the previous entry's key, at most 255
//   +1      1      trailing count (trailing compression on): last bytes equal
//                  to the compression character, at most 255
//   ...     K - leading - trailing   the key bytes between
//   ...     C      counter
//   ...     W      pointer
// Duplicate-compressed entry (duplicate compression on and a key equal to
// the previous entry's key): counter and pointer only; the previous entry
// marks it by bit 7 of its pointer's first byte, a bit that is not part of
// the pointer (pointers are masked with 0x7F in their first byte whenever
// the file uses duplicate compression).  The first entry of a node is stored
// in full.  Pure functions over caller buffers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/idx/key_format.h"

namespace druv::xfh::idx {

// Walks the entries of a node body [L, U) one at a time, decoding each
// against the one before it.  Every count and size is checked against U:
// an entry that does not fit, or counts that do not fit the key, is 9/041.
class EntryReader {
 public:
  EntryReader(const KeyFormat& key, const std::uint8_t* node, std::uint32_t body,
              std::uint32_t used);

  bool at_end() const { return next_ >= used_; }
  // Decodes the entry at the next offset.
  FileStatus advance();
  // Restarts at `offset` with a known previous state (used to continue from a
  // saved position).  `previous_key` is K + C bytes or null for the first.
  void resume(std::uint32_t offset, const std::uint8_t* previous_key, bool previous_flag);

  std::uint32_t offset() const { return offset_; }  // start of the decoded entry
  std::uint32_t next_offset() const { return next_; }
  const std::uint8_t* value() const { return value_.data(); }  // K + C bytes
  std::uint64_t pointer() const { return pointer_; }
  bool flags_duplicate() const { return flag_; }  // the next entry is duplicate-compressed
  std::uint32_t index() const { return index_; }

 private:
  const KeyFormat& key_;
  const std::uint8_t* node_;
  std::uint32_t used_;
  std::uint32_t offset_ = 0;
  std::uint32_t next_ = 0;
  std::uint32_t index_ = 0;
  bool started_ = false;
  bool flag_ = false;
  std::uint64_t pointer_ = 0;
  std::vector<std::uint8_t> value_;
};

// Entries of one node decoded into a list: K + C bytes of value and the
// pointer for each.  Node changes are made on this list and encoded back.
class EntryList {
 public:
  explicit EntryList(std::uint32_t value_width) : width_(value_width) {}

  std::size_t size() const { return pointers_.size(); }
  bool empty() const { return pointers_.empty(); }
  std::uint32_t width() const { return width_; }
  const std::uint8_t* value(std::size_t i) const { return values_.data() + i * width_; }
  std::uint8_t* value(std::size_t i) { return values_.data() + i * width_; }
  std::uint64_t pointer(std::size_t i) const { return pointers_[i]; }
  void set_pointer(std::size_t i, std::uint64_t p) { pointers_[i] = p; }

  void insert(std::size_t at, const std::uint8_t* value, std::uint64_t pointer);
  void erase(std::size_t at);
  void append(const std::uint8_t* value, std::uint64_t pointer) { insert(size(), value, pointer); }
  void clear() {
    values_.clear();
    pointers_.clear();
  }
  // Entries [begin, end) as a new list.
  EntryList slice(std::size_t begin, std::size_t end) const;

 private:
  std::uint32_t width_;
  std::vector<std::uint8_t> values_;
  std::vector<std::uint64_t> pointers_;
};

// The pointer stored at `at` (W bytes), without the duplicate flag when the
// file masks pointers; `flag` tells whether bit 7 of its first byte is set.
std::uint64_t decode_pointer(const KeyFormat& key, const std::uint8_t* at, bool& flag);

// Decodes the whole body [L, U) of a node into `out`; 9/041 on a malformed entry.
FileStatus decode_entries(const KeyFormat& key, const std::uint8_t* node, std::uint32_t body,
                          std::uint32_t used, EntryList& out);

// The encoded size of entries [begin, end) of `list` stored as one node body.
std::uint32_t encoded_size(const KeyFormat& key, const EntryList& list, std::size_t begin,
                           std::size_t end);

// The byte offset from the body start at which each entry of [begin, end)
// ends, as if stored as one node body.
std::vector<std::uint32_t> entry_ends(const KeyFormat& key, const EntryList& list,
                                      std::size_t begin, std::size_t end);

// Writes entries [begin, end) from `out` on and returns the bytes written.
// `out` must hold encoded_size() bytes.
std::uint32_t encode_entries(const KeyFormat& key, const EntryList& list, std::size_t begin,
                             std::size_t end, std::uint8_t* out);

}  // namespace druv::xfh::idx
