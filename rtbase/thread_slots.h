// Per-thread slots: small numbered values that every thread keeps for
// itself, the base of the thread identities and per-thread data keys.
//
// The run-time takes one operating-system thread-local key.  A thread's value
// of that key points to its SlotArray {count, value 1 .. value count}, made
// when the thread first stores a non-zero value and grown (zero-filled) when
// it stores into a larger slot number.  When a thread stores 0 and all its
// values are then 0, the array is freed and the key's value cleared.
//
// Slot numbers (1, 2, ...) come from a process-wide bitmap (bit set = free)
// that starts with 32 free slots and grows by 32 when none is free; the
// lowest free number is taken.  Slot 1 is reserved for the thread identity.
// Freeing a number clears that slot in every thread's array, so a later
// owner of the number never sees an old value.
//
// Threads: the bitmap, the list of arrays and every change to an array are
// guarded by one critical section; a thread reads its own values without it.
// When a thread that has an array ends, its run-time state is released
// (rtbase/thread_exit.h) and the array freed.
#pragma once

#include <cstdint>

namespace druv::rtcore {

using SlotNumber = std::uint32_t;

enum class SlotResult : std::uint32_t {
  kOk = 0,
  kNoMemory = 0x1080,
  kBadSlot = 0x1081,  // invalid or free slot number
};

inline constexpr SlotNumber kIdentitySlot = 1;
inline constexpr std::uint32_t kSlotGrowth = 32;

[[nodiscard]] SlotResult allocate_slot(SlotNumber& number);
SlotResult free_slot(SlotNumber number);

// The calling thread's value of an allocated slot.
[[nodiscard]] SlotResult set_slot_value(SlotNumber number, void* value);
[[nodiscard]] SlotResult get_slot_value(SlotNumber number, void*& value);

// Fast read of the calling thread's value, without checking that the number
// is allocated: for owners of a slot number only.
[[nodiscard]] void* own_slot_value(SlotNumber number);

// Slot numbers the bitmap can hand out at present (a multiple of 32).
[[nodiscard]] std::uint32_t slot_capacity();
// True while the calling thread has a slot array.
[[nodiscard]] bool thread_has_slot_array();

}  // namespace druv::rtcore
