// The handle table of the stripe layer (see handle_table.h).
#include "stripe/handle_table.h"

#include <cstring>

#include "rtbase/alloc_mem.h"

namespace druv::stripe {
namespace {

// Stores 32-bit values under 16-bit slot numbers in one allocated block. take() creates the table
// on first use, looks for a zero entry and calls grow() when there is none; find() and release()
// subtract 1 from the slot number to reach the same index. A zero entry is what marks a slot free.
// Each slot costs 4 + 1 = 5 bytes, so the first 256 slots need 1,280.
constexpr std::uint32_t kBytesPerSlot = sizeof(std::uint32_t) + 1;

// One block: the entries, then the kind bytes.
bool allocate(std::uint32_t slots, std::uint32_t*& entries, std::uint8_t*& kinds) {
  void* block = nullptr;
  if (rtcore::alloc_mem(slots * kBytesPerSlot, rtcore::kAllocProcess, block) != 0) return false;
  std::memset(block, 0, slots * kBytesPerSlot);
  entries = static_cast<std::uint32_t*>(block);
  // With 256 slots the kind bytes start at byte 1,024. The entries come first because they need
  // alignment and single bytes do not.
  kinds = reinterpret_cast<std::uint8_t*>(entries + slots);
  return true;
}

}  // namespace

RunTimeStatus HandleTable::create() {
  if (exists()) return RunTimeStatus::success();
  if (!allocate(kInitialSlots, entries_, kinds_)) return no_memory();
  capacity_ = kInitialSlots;
  return RunTimeStatus::success();
}

void HandleTable::destroy() {
  // kinds_ points into the same block, so this one call releases both arrays.
  if (entries_ != nullptr) (void)rtcore::free_mem(entries_);
  entries_ = nullptr;
  kinds_ = nullptr;
  capacity_ = 0;
}

bool HandleTable::grow() {
  // Eight doublings take 256 to 65,536, which is past kMaxSlots, so growth ends there.
  if (capacity_ >= kMaxSlots) return false;
  const std::uint32_t doubled = capacity_ * 2;
  std::uint32_t* entries = nullptr;
  std::uint8_t* kinds = nullptr;
  if (!allocate(doubled, entries, kinds)) return false;
  std::memcpy(entries, entries_, capacity_ * sizeof *entries);
  std::memcpy(kinds, kinds_, capacity_);
  (void)rtcore::free_mem(entries_);
  // The members change only after the new block is filled; a failed allocation leaves the old
  // table usable.
  entries_ = entries;
  kinds_ = kinds;
  capacity_ = doubled;
  return true;
}

RunTimeStatus HandleTable::take(FileKind kind, std::uint32_t value, std::uint16_t& slot) {
  if (!exists()) {
    RunTimeStatus made = create();
    if (!made.ok()) return made;
  }
  std::uint32_t index = 0;
  while (index < capacity_ && entries_[index] != 0) ++index;
  // After growing, index equals the old capacity, the first zeroed slot of the new half, so no
  // second search is needed.
  if (index == capacity_ && !grow()) return no_memory();
  // At capacity 65,536 the last index, 65,535, would become slot 65,536 and wrap to 0 in 16 bits.
  if (index >= kMaxSlots) return no_memory();
  entries_[index] = value;
  kinds_[index] = static_cast<std::uint8_t>(kind);
  slot = static_cast<std::uint16_t>(index + 1);
  return RunTimeStatus::success();
}

std::optional<std::uint32_t> HandleTable::find(StripeHandle handle) const {
  if (handle.slot() == 0 || handle.slot() > capacity_) return std::nullopt;
  const std::uint32_t index = handle.slot() - 1u;
  if (entries_[index] == 0 || kinds_[index] != handle.raw_kind()) return std::nullopt;
  return entries_[index];
}

void HandleTable::release(std::uint16_t slot) {
  // Slot 0 must be refused first, or the subtraction below would index far outside the table.
  if (slot == 0 || slot > capacity_) return;
  entries_[slot - 1u] = 0;
  kinds_[slot - 1u] = 0;
}

std::uint32_t HandleTable::in_use() const {
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < capacity_; ++i) count += entries_[i] != 0 ? 1 : 0;
  return count;
}

HandleTable& handle_table() {
  static constinit HandleTable table;
  return table;
}

}  // namespace druv::stripe
