// HandleTable: the process-wide table behind every StripeHandle.  One 4-byte
// entry per slot, zero for a free slot; slot numbers count from 1.  The
// entry holds, by the kind of the handle: the byte-stream handle (ordinary
// file), the address of the StripeSet (striped file) or the address of the
// VirtualFileRecord (virtual file).  Beside each entry the table keeps the
// kind it was taken for, so that a handle whose kind does not match its slot
// is refused instead of being followed.
//
// The table starts with 256 slots.  A new handle takes the lowest-numbered
// free slot; when none is free the table is replaced by one of twice the
// size (old entries copied, the new half zeroed, the old table released).
// Slot numbers are 16-bit, so at most 65,535 slots are ever handed out.
//
// Memory: one block of the run-time memory manager, owned by the process.
//
// Threads: none; the layer's callers never enter it on two threads at once.
#pragma once

#include <cstdint>
#include <optional>

#include "stripe/stripe_handle.h"

namespace druv::stripe {

inline constexpr std::uint32_t kInitialSlots = 256;
inline constexpr std::uint32_t kMaxSlots = 65'535;

class HandleTable {
 public:
  // Makes a table of 256 free slots (a table already there is kept).
  [[nodiscard]] RunTimeStatus create();
  [[nodiscard]] bool exists() const { return entries_ != nullptr; }
  // Gives the table back (every slot is forgotten).
  void destroy();

  // Takes the lowest free slot for `value` (non-zero); grows the table when
  // all are taken.  9/105 when no memory (or no slot number) is left.
  [[nodiscard]] RunTimeStatus take(FileKind kind, std::uint32_t value, std::uint16_t& slot);
  // The entry of a live handle; none for a slot that is free, out of range,
  // or was taken for another kind.
  [[nodiscard]] std::optional<std::uint32_t> find(StripeHandle handle) const;
  void release(std::uint16_t slot);

  [[nodiscard]] std::uint32_t capacity() const { return capacity_; }
  [[nodiscard]] std::uint32_t in_use() const;

 private:
  [[nodiscard]] bool grow();

  std::uint32_t* entries_ = nullptr;  // capacity_ entries, then capacity_ kind bytes
  std::uint8_t* kinds_ = nullptr;
  std::uint32_t capacity_ = 0;
};

// The layer's table.
HandleTable& handle_table();

}  // namespace druv::stripe
