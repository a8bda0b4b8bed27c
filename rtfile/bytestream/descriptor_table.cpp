// The descriptor table in a plain block of the memory manager.
#include "rtfile/bytestream/descriptor_table.h"

#include "rtbase/memory.h"
#include "rtbase/rt_lock.h"

namespace druv::rtfile {
namespace {

struct Table {
  DescriptorEntry* entries = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t first_free = kNoSlot;
  std::uint32_t in_use = 0;
};

Table& table() {
  static Table instance;
  return instance;
}

rtcore::RtLock& table_lock() {
  static rtcore::LockWord word{nullptr};
  return rtcore::ensure_lock(word, rtcore::kLockKindDefault);
}

// Adds kDescriptorTableGrowth free slots; the first growth also fills the
// three standard slots.
bool grow(Table& t) {
  std::uint32_t capacity = t.capacity + kDescriptorTableGrowth;
  std::uint32_t bytes = capacity * static_cast<std::uint32_t>(sizeof(DescriptorEntry));
  void* block =
      t.entries == nullptr ? rtcore::allocate_block(bytes) : rtcore::resize_block(t.entries, bytes);
  if (block == nullptr) return false;
  t.entries = static_cast<DescriptorEntry*>(block);
  std::uint32_t first = t.capacity;
  if (first == 0) {
    for (std::uint32_t i = 0; i < 3; ++i) t.entries[i] = {static_cast<std::int32_t>(i), kNoSlot, 0};
    t.in_use = 3;
    first = 3;
  }
  // New slots join the free list in ascending order, in front of what is
  // free already (which is nothing when the table has to grow).
  for (std::uint32_t i = capacity; i-- > first;) {
    t.entries[i] = {-1, t.first_free, 0};
    t.first_free = i;
  }
  t.capacity = capacity;
  return true;
}

}  // namespace

std::optional<std::uint32_t> take_descriptor_slot(int descriptor) {
  rtcore::ExclusiveGuard guard(table_lock());
  Table& t = table();
  if (t.first_free == kNoSlot && !grow(t)) return std::nullopt;
  std::uint32_t slot = t.first_free;
  t.first_free = t.entries[slot].next_free;
  t.entries[slot] = {descriptor, kNoSlot, 0};
  ++t.in_use;
  return slot;
}

void free_descriptor_slot(std::uint32_t slot) {
  rtcore::ExclusiveGuard guard(table_lock());
  Table& t = table();
  if (slot < 3 || slot >= t.capacity || t.entries[slot].descriptor < 0) return;
  t.entries[slot] = {-1, t.first_free, 0};
  t.first_free = slot;
  --t.in_use;
}

std::uint64_t descriptor_position(std::uint32_t slot) {
  rtcore::SharedGuard guard(table_lock());
  Table& t = table();
  return slot < t.capacity ? t.entries[slot].position : 0;
}

void set_descriptor_position(std::uint32_t slot, std::uint64_t position) {
  rtcore::SharedGuard guard(table_lock());
  Table& t = table();
  if (slot < t.capacity) t.entries[slot].position = position;
}

int descriptor_in_slot(std::uint32_t slot) {
  rtcore::ExclusiveGuard guard(table_lock());
  Table& t = table();
  if (t.capacity == 0) (void)grow(t);  // the standard slots exist from the start
  return slot < t.capacity ? t.entries[slot].descriptor : -1;
}

std::uint32_t descriptor_slots_in_use() {
  rtcore::ExclusiveGuard guard(table_lock());
  Table& t = table();
  if (t.capacity == 0) (void)grow(t);
  return t.in_use;
}

}  // namespace druv::rtfile
