// DescriptorTable: the process-wide table of the descriptors the disk file
// system has open, with the file position of each.  Slots 0, 1 and 2 hold
// the standard input, output and error descriptors; every opened disk file
// takes a slot and closing frees it.  Freed slots form a list that is reused
// first; the array grows by 255 entries.
//
// Reads and writes go to the system at an explicit offset (pread, pwrite),
// so the system keeps no position of its own: the position kept here is the
// file pointer of the handle.  A seek only stores it, which is why the
// tunable optimized_seeks has nothing left to save.
//
// DescriptorEntry (16 bytes, native order):
//   OFFSET WIDTH CONTENT
//   0      4     descriptor, -1 while the slot is free
//   4      4     next free slot (0xFFFFFFFF ends the list), while free
//   8      8     file position
//
// Threads: the table has its own readers-writer run-time lock: shared to
// use an entry, exclusive to take or free a slot (the array may move).  An
// entry is changed only by the holder of its file's handle, which holds the
// handle lock.
#pragma once

#include <cstdint>
#include <optional>

namespace druv::rtfile {

struct DescriptorEntry {
  std::int32_t descriptor;
  std::uint32_t next_free;
  std::uint64_t position;
};
static_assert(sizeof(DescriptorEntry) == 16);

inline constexpr std::uint32_t kDescriptorTableGrowth = 255;
inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

// A free slot for `descriptor` with position 0; none when the memory
// manager refuses.
[[nodiscard]] std::optional<std::uint32_t> take_descriptor_slot(int descriptor);
void free_descriptor_slot(std::uint32_t slot);

[[nodiscard]] std::uint64_t descriptor_position(std::uint32_t slot);
void set_descriptor_position(std::uint32_t slot, std::uint64_t position);
[[nodiscard]] int descriptor_in_slot(std::uint32_t slot);

// Slots in use, the three standard ones included (for tests).
[[nodiscard]] std::uint32_t descriptor_slots_in_use();

}  // namespace druv::rtfile
