// RecordHeader: the 2- or 4-byte header in front of every stored record of
// a variable record sequential file, of a relative file with a header and of
// the data of an indexed file, and the slot geometry that says how many
// bytes a stored record occupies.
//
// A RecordHeader is one big-endian number of H bytes (H = 2 or 4); its high
// four bits are the record type, the other bits a length:
//   WIDTH  BITS        CONTENT
//   2      15-12       record type (table below)
//          11-0        length (at most 0x0FFF = 4095)
//   4      31-28       record type
//          27-0        length (at most 0x0FFFFFFF)
//
//   TYPE FIRST BYTE  MEANING                                   LENGTH FIELD
//   1    0x1_        duplicate-counter area after a user record counter bytes
//   2    0x2_        deleted slot                              body size (variable) or
//                                                              data length (fixed)
//   3    0x3_        system record: file header, node, table   body length
//   4    0x4_        user record                               data length
//   5    0x5_        user record in a larger slot              data length, then the
//                                                              extra-byte count
//   6    0x6_        pointer record (record moved elsewhere)   body size; body starts
//                                                              with the new offset
//   7    0x7_        user record a pointer record refers to    data length
//   8    0x8_        as 5, referred to by a pointer record     data length
//
// H is 2 when the sizing maximum record length is below 4095, else 4; a
// compressing file sizes with the maximum raised by one 32nd, rounded up.
//
// Slot geometry.  A slot is the header followed by a body; the body for n
// data bytes is the smallest b >= max(n, W) for which H + b is a multiple of
// the alignment A (W is the pointer width, so that a deleted slot can hold a
// free-chain link).  The rest of the body behind the data is zero.
//
// Threads: pure functions and values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace druv::xfh::record {

enum class RecordType : std::uint8_t {
  kInvalid = 0,
  kCounterArea = 1,
  kDeleted = 2,
  kSystem = 3,
  kUser = 4,
  kUserInLargerSlot = 5,
  kPointer = 6,
  kMovedUser = 7,
  kMovedUserInLargerSlot = 8,
};

// True for the types that carry a user record's data (4, 5, 7, 8).
constexpr bool is_user_record(RecordType t) {
  return t == RecordType::kUser || t == RecordType::kUserInLargerSlot ||
         t == RecordType::kMovedUser || t == RecordType::kMovedUserInLargerSlot;
}
// True for the types whose slot is larger than the data, with the extra-byte
// count stored behind the data (5, 8).
constexpr bool has_extra_count(RecordType t) {
  return t == RecordType::kUserInLargerSlot || t == RecordType::kMovedUserInLargerSlot;
}

inline constexpr std::size_t kShortHeader = 2;
inline constexpr std::size_t kLongHeader = 4;
inline constexpr std::uint32_t kShortHeaderMaxLength = 0x0FFF;
inline constexpr std::uint32_t kLongHeaderMaxLength = 0x0FFFFFFF;
// Sizing maxima from this value on need 4-byte headers.
inline constexpr std::uint32_t kLongHeaderThreshold = 4095;

struct RecordHeader {
  // Types 0 and 9 to 15 decode as their number; only the named ones are
  // written by the handler.
  RecordType type = RecordType::kInvalid;
  std::uint32_t length = 0;

  friend constexpr bool operator==(const RecordHeader&, const RecordHeader&) = default;
};

// The maximum record length used for sizing: raised by one 32nd, rounded
// up, when the file compresses its records.
constexpr std::uint32_t sizing_length(std::uint32_t max_record_length, bool compressed) {
  return compressed ? max_record_length + (max_record_length + 31) / 32 : max_record_length;
}

// H for a file: 2 below a sizing maximum of 4095, else 4.
constexpr std::size_t record_header_width(std::uint32_t max_record_length, bool compressed) {
  return sizing_length(max_record_length, compressed) < kLongHeaderThreshold ? kShortHeader
                                                                             : kLongHeader;
}

constexpr std::uint32_t max_header_length(std::size_t width) {
  return width == kShortHeader ? kShortHeaderMaxLength : kLongHeaderMaxLength;
}

// Decodes the header at the front of `bytes` (at least `width` bytes;
// `width` 2 or 4).  Empty when `bytes` is too short or `width` is neither.
[[nodiscard]] std::optional<RecordHeader> decode_record_header(std::span<const std::uint8_t> bytes,
                                                               std::size_t width);

// Encodes `header` into the front of `out`.  False (nothing written) when
// `out` is too short, `width` is neither 2 nor 4, the type is above 15 or
// the length does not fit the width.
[[nodiscard]] bool encode_record_header(const RecordHeader& header, std::size_t width,
                                        std::span<std::uint8_t> out);

// Where records sit in a file: H, A, W and the width of the extra-byte
// count of types 5 and 8.
struct SlotGeometry {
  std::uint8_t header_width = kShortHeader;  // H: 2 or 4
  std::uint8_t alignment = 4;                // A: 4 (two-file formats) or 8
  std::uint8_t pointer_width = 4;            // W
  std::uint8_t extra_count_width = 2;        // 2 (A = 4) or 4 (A = 8)

  // The body size for `data_length` bytes.
  constexpr std::uint64_t body_size(std::uint64_t data_length) const {
    std::uint64_t b = data_length < pointer_width ? pointer_width : data_length;
    const std::uint64_t rest = (header_width + b) % alignment;
    if (rest != 0) b += alignment - rest;
    return b;
  }
  // Header plus body.
  constexpr std::uint64_t slot_size(std::uint64_t data_length) const {
    return header_width + body_size(data_length);
  }
  // The smallest body, round(1).
  constexpr std::uint64_t minimum_body() const { return body_size(1); }
};

// The geometry of a variable-length file with 4-byte alignment and pointers
// (the data of two-file indexed formats and the sequential and relative
// files with a header).
constexpr SlotGeometry aligned4_geometry(std::uint32_t max_record_length, bool compressed) {
  SlotGeometry g;
  g.header_width = static_cast<std::uint8_t>(record_header_width(max_record_length, compressed));
  return g;
}

}  // namespace druv::xfh::record
