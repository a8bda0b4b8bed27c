// Slot geometry of relative files: where record number n lives, how large a
// slot is, and the presence trailer that tells a record from an empty slot.
//
// Layout of a relative file:
//   OFFSET              WIDTH      CONTENT
//   0                   128        file header (variable layout only)
//   start + (n-1)*size  size       slot of record number n (n from 1)
// Layout of one slot:
//   OFFSET      WIDTH      CONTENT
//   0           H          record header (variable layout only): type 4 and
//                          the stored length; H = 2 when the length limit is
//                          below 4095, else 4
//   H           D          data area: the record (only the first stored-length
//                          bytes count in the variable layout)
//   H + D       T          trailer: CR LF (T = 2) or LF (T = 1) when the slot
//                          holds a record; CR 00 or 00 when it is empty
// A slot holds a record when the last byte of its trailer is not 00.
//
// The variable layout is used when the records are of variable length or
// compressed.  The length limit and the data area are the maximum record
// length, or for a compressing file its stored-length limit, so that every
// compressed form fits its slot.
//
// Threads: pure values and functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace druv::xfh::rel {

inline constexpr std::uint64_t kVariableDataStart = 128;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kEmptyMark = 0x00;

struct SlotLayoutInputs {
  bool variable_length = false;  // recording_mode 1
  std::uint8_t compression = 0;  // compression routine number, 0 none
  std::uint32_t max_record_length = 0;
  bool line_feed_only = false;  // status_flags_21 bit 0x08
};

// A trailer of one or two bytes.
struct Trailer {
  std::array<std::uint8_t, 2> bytes{};
  std::uint32_t size = 0;

  std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

struct SlotGeometry {
  bool variable_layout = false;
  std::uint8_t compression = 0;
  std::uint32_t max_record_length = 0;
  std::uint64_t data_start = 0;    // offset of slot 1
  std::uint32_t header_size = 0;   // record header: 0, 2 or 4
  std::uint32_t data_size = 0;     // data area
  std::uint32_t trailer_size = 0;  // 1 or 2
  std::uint32_t slot_size = 0;

  bool line_feed_only() const { return trailer_size == 1; }

  // Offset of the slot of record number `n` (n >= 1).
  std::uint64_t slot_offset(std::uint64_t n) const {
    return data_start + (n - 1) * std::uint64_t{slot_size};
  }
  // Record number of the slot that contains `offset` (offset >= data_start).
  std::uint64_t record_number(std::uint64_t offset) const {
    return (offset - data_start) / slot_size + 1;
  }
  bool is_slot_start(std::uint64_t offset) const {
    return offset >= data_start && (offset - data_start) % slot_size == 0;
  }
  // Number of slots that begin before `end_of_file`; the last may be cut
  // short when the file does not end on a slot boundary.
  std::uint64_t slots_begun(std::uint64_t end_of_file) const {
    if (end_of_file <= data_start) return 0;
    return (end_of_file - data_start + slot_size - 1) / slot_size;
  }
  // Number of whole slots before `end_of_file`.
  std::uint64_t whole_slots(std::uint64_t end_of_file) const {
    if (end_of_file <= data_start) return 0;
    return (end_of_file - data_start) / slot_size;
  }
  // Offset of the last trailer byte within a slot.
  std::uint32_t presence_offset() const { return slot_size - 1; }
  std::uint32_t trailer_offset() const { return header_size + data_size; }

  Trailer present_trailer() const;
  Trailer empty_trailer() const;
};

[[nodiscard]] SlotGeometry make_slot_geometry(const SlotLayoutInputs& in);

// True when the last trailer byte marks a record.
constexpr bool presence_byte_marks_record(std::uint8_t last_trailer_byte) {
  return last_trailer_byte != kEmptyMark;
}

// Fills `out` with empty slots (zero header and data, empty trailer);
// `out.size()` must be a multiple of the slot size.
void fill_empty_slots(const SlotGeometry& geometry, std::span<std::uint8_t> out);

}  // namespace druv::xfh::rel
