// What the relative organisation keeps about an open relative file: the
// per-file part (slot geometry and the data buffer) in the FileContext's
// variable area, the per-open part (positions and the state of the last
// operation) in the OpenContext's variable area.
//
// Per-file part, then the buffer bytes right behind it:
//   RelativeFile  geometry, buffer capacity, the window the buffer holds
//   bytes         buffer_capacity bytes (none when unbuffered)
// The buffer holds one window of whole slots: window k covers the slots
// from data_start + k * capacity, so no slot straddles two windows and the
// file header (below data_start) is never in the buffer.  It is used only
// when the file is opened exclusively and is not a device.  A window is read
// for the first access, when an access moves on to the next (or the
// previous) window, and when it moves on to the slot beside the one the
// last access outside the window touched (a scan that begins after random
// reads); other accesses go to the file directly, so that scans and gap
// filling are buffered and random access costs one transfer.
//
// Per-open positions.  `cursor` is the slot offset of the sequential
// position; `cursor_state` says how the next READ NEXT / PREVIOUS starts:
//   kPositioned  after OPEN or a successful START: the slot at the cursor
//                is examined first
//   kOnRecord    after a successful read (or a skipped locked record): the
//                search starts at the slot after (or before) the cursor
//   kAtEnd       a sequential read answered "10" (or "14"): the next one
//                answers "46"
//   kLost        a random read or START found no record: the next sequential
//                read answers "46" until the file is positioned again
// `read_slot` is the slot of the last successful read while `read_valid`
// holds; REWRITE and DELETE of sequential access need it ("43" otherwise).
// Positioned reads (classes 18 to 21) use `positioned` and leave the
// sequential position alone.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <new>

#include "xfh/contexts.h"
#include "xfh/rel/slot_geometry.h"

namespace druv::xfh::rel {

struct DataWindow {
  bool loaded = false;
  std::uint64_t base = 0;        // file offset of the window's first byte
  std::uint32_t valid = 0;       // bytes from base that hold the file's data
  std::uint32_t dirty_from = 0;  // changed bytes [dirty_from, dirty_to)
  std::uint32_t dirty_to = 0;

  bool dirty() const { return dirty_to > dirty_from; }
};

// What a direct read of an exclusively opened file learned about one slot:
// whether it holds a record.  Forgotten when the slot is written.
struct KnownSlot {
  bool valid = false;
  std::uint64_t offset = 0;
  bool record = false;
};

inline constexpr std::uint64_t kNoAccess = ~std::uint64_t{0};

struct RelativeFile {
  SlotGeometry geometry;
  std::uint32_t buffer_capacity = 0;  // a multiple of the slot size, or 0
  DataWindow window;
  std::uint64_t last_direct = kNoAccess;  // slot of the last access beside the window
  KnownSlot known;

  std::uint8_t* buffer() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

enum class CursorState : std::uint8_t { kPositioned, kOnRecord, kAtEnd, kLost };

struct RelativeOpen {
  std::uint32_t max_relative_key = 0;  // 0: no limit
  std::uint64_t cursor = 0;
  CursorState cursor_state = CursorState::kPositioned;
  bool read_valid = false;
  std::uint64_t read_slot = 0;
  bool last_was_positioned = false;  // the previous operation was a positioned read
  std::uint64_t positioned = 0;      // slot offset of the last positioned read
  bool has_current = false;          // a record was read, written or positioned on
  std::uint64_t current = 0;         // its slot offset (FA 0F releases its lock)
};

static_assert(alignof(RelativeFile) <= alignof(FileContext));
static_assert(alignof(RelativeOpen) <= alignof(OpenContext));

// The variable-area sizes the relative organisation asks for.
constexpr std::uint32_t file_area_size(std::uint32_t buffer_capacity) {
  return static_cast<std::uint32_t>(sizeof(RelativeFile)) + buffer_capacity;
}
constexpr std::uint32_t open_area_size() { return sizeof(RelativeOpen); }

inline RelativeFile& relative_file(FileContext& file) {
  return *std::launder(reinterpret_cast<RelativeFile*>(file.variable_area().data()));
}
inline RelativeOpen& relative_open(OpenContext& open) {
  return *std::launder(reinterpret_cast<RelativeOpen*>(open.variable_area().data()));
}

}  // namespace druv::xfh::rel
