// The bytes of one relative slot (layout in slot_geometry.h): building the
// image of a slot that holds a record, and reading what a slot holds.
//
// A variable-layout slot that holds a record starts with a record header of
// type 4 (user record) whose length is the stored length; its data area is
// written whole.  A slot whose header is of another type, or whose stored
// length exceeds the data area, is reported as such so that the reader can
// answer with a status instead of trusting the bytes.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <span>

#include "xfh/rel/slot_geometry.h"

namespace druv::xfh::rel {

// Writes the image of a slot holding a record into `out` (slot_size bytes).
// Fixed layout: `data` holds the whole record (data_size bytes).  Variable
// layout: `data` is copied into the front of the data area (at most
// data_size bytes, the rest is zero) and the header carries
// `stored_length`.  False when `out` is too small or the stored length does
// not fit the header or the data area.
[[nodiscard]] bool build_record_slot(const SlotGeometry& geometry,
                                     std::span<const std::uint8_t> data,
                                     std::uint32_t stored_length, std::span<std::uint8_t> out);

enum class SlotKind : std::uint8_t {
  kEmpty,      // the trailer marks no record
  kRecord,     // a record: `stored` holds its stored bytes
  kWrongType,  // variable layout: the header is not a user record header
  kTooLong,    // variable layout: the stored length exceeds the data area
};

struct SlotContents {
  SlotKind kind = SlotKind::kEmpty;
  std::uint32_t stored_length = 0;       // for kTooLong: as the header says
  std::span<const std::uint8_t> stored;  // kRecord: the stored bytes; kTooLong: the whole area
};

// What the slot image `slot` (slot_size bytes) holds.
[[nodiscard]] SlotContents decode_slot(const SlotGeometry& geometry,
                                       std::span<const std::uint8_t> slot);

}  // namespace druv::xfh::rel
