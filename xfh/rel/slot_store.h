// SlotStore: the physical input and output of one relative file, through
// its data buffer when it has one (relative_state.h), and the end of the
// file.
//
// The end of the file is FileContext::end_of_file.  A file opened
// exclusively is changed by this process alone, so its end is kept as the
// writes move it; for a shared file it is taken from the file's size again
// by refresh_end() at the start of every operation.
//
// Reads and writes name byte ranges of whole slots or single trailer bytes;
// a range never begins beyond the end of the file (writes beyond it are
// preceded by the empty slots that fill the gap).  Slot images read through
// slot_bytes() stay valid until the next call on the store.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <span>

#include "xfh/contexts.h"
#include "xfh/file_status.h"
#include "xfh/rel/relative_state.h"

namespace druv::xfh::rel {

enum class SlotProbe : std::uint8_t {
  kBeyondEnd,  // the slot begins at or after the end of the file
  kCutShort,   // the file ends inside the slot
  kEmpty,      // the trailer marks no record
  kRecord,     // the slot holds a record
};

enum class ProbeNeed : std::uint8_t { kImage, kKindOnly };

struct ProbeResult {
  FileStatus status;  // a read failure; kOk otherwise
  SlotProbe probe = SlotProbe::kBeyondEnd;
  std::span<const std::uint8_t> slot;  // kRecord: the whole slot image (kImage)
};

class SlotStore {
 public:
  explicit SlotStore(FileContext& file);

  const SlotGeometry& geometry() const { return rel_.geometry; }
  std::uint64_t end_of_file() const { return file_.end_of_file; }
  // Number of slots begun before the end of the file.
  std::uint64_t slot_count() const { return rel_.geometry.slots_begun(file_.end_of_file); }
  bool buffered() const { return rel_.buffer_capacity != 0; }

  // Shared files: the end of the file from the file's size.
  [[nodiscard]] FileStatus refresh_end();

  // What the slot at `offset` holds; for a record its image, unless only
  // the kind is asked for: then an exclusive file answers from what its last
  // direct read of the slot learned, without reading it again.
  [[nodiscard]] ProbeResult probe(std::uint64_t offset, ProbeNeed need = ProbeNeed::kImage);

  [[nodiscard]] FileStatus read(std::uint64_t offset, std::span<std::uint8_t> out);
  // Writes `data` at `offset` (at most the end of the file) and moves the
  // end of the file when the data reach beyond it.
  [[nodiscard]] FileStatus write(std::uint64_t offset, std::span<const std::uint8_t> data);
  // Writes `count` empty slots from the slot at `offset`.
  [[nodiscard]] FileStatus write_empty_slots(std::uint64_t offset, std::uint64_t count);
  // Writes out the changed part of the buffer (when that fails, what it
  // left of a slot at the end of the file is cut off).
  [[nodiscard]] FileStatus flush();
  // Forgets the buffered window (after flush).
  void drop_window();
  // After a failed WRITE: the file ends at `end` again; what lay beyond it,
  // in the buffer or in the file, is gone.
  void cut_back(std::uint64_t end);

  // `size` bytes of the handler's shared work buffer (empty when memory is
  // short); the slot images of unbuffered reads live there too.
  [[nodiscard]] std::span<std::uint8_t> work_area(std::size_t size);

 private:
  // Reads the window that begins at `base` (after writing out the one held).
  [[nodiscard]] FileStatus load_window(std::uint64_t base);
  // Whether the access at `offset` goes through the buffer (`use`), having
  // read its window when that is worth it.
  [[nodiscard]] FileStatus window_for(std::uint64_t offset, bool& use);
  // The part of `wanted` bytes from `offset` that lies in one window.
  std::size_t piece_size(std::uint64_t offset, std::size_t wanted) const;
  [[nodiscard]] FileStatus direct_read(std::uint64_t offset, std::span<std::uint8_t> out);
  [[nodiscard]] FileStatus direct_write(std::uint64_t offset, std::span<const std::uint8_t> data);
  [[nodiscard]] FileStatus write_into_window(std::uint64_t offset,
                                             std::span<const std::uint8_t> data);
  std::uint64_t window_base(std::uint64_t offset) const;
  // Whether the slot at `offset` is beside the last one accessed directly.
  bool continues_direct_access(std::uint64_t offset) const;
  void forget_known_slot(std::uint64_t offset, std::size_t length);
  // After a failed write-out: the file ends after its last whole slot, so
  // that no slot is left cut short by the failure.
  void drop_partial_slot();

  FileContext& file_;
  RelativeFile& rel_;
};

// The buffer size a data_buffer_code asks for: 0 none, else 2 to the power
// of the code, codes outside 12 to 16 clamped into it.
[[nodiscard]] std::uint32_t buffer_bytes(std::uint8_t data_buffer_code);
// The part of `bytes` that holds whole slots; 0 when not even one fits.
[[nodiscard]] constexpr std::uint32_t buffer_capacity(std::uint32_t bytes,
                                                      std::uint32_t slot_size) {
  return slot_size == 0 ? 0 : bytes / slot_size * slot_size;
}

}  // namespace druv::xfh::rel
