// Creation and release of thread identities (see thread_identity.h).  The
// identity and its waiter are one allocation from the C heap.
#include "rtbase/thread_identity.h"

#include <cstdlib>
#include <new>

#include "platform/thread.h"
#include "rtbase/fatal.h"
#include "rtbase/thread_slots.h"

namespace druv::rtcore {
namespace {

// Gives each thread one heap record, made on first use and found through its reserved slot, that
// joins its identity to the waiter locks use. The waiter's table keeps shared holds in six inline
// entries, then in a spill array. Release empties the slot before freeing the record, so no later
// lookup returns freed memory.
struct IdentityAllocation {
  ThreadIdentity identity;
  ThreadWaiter waiter;
};

}  // namespace

SharedHoldTable::~SharedHoldTable() { std::free(spill_); }

SharedHold* SharedHoldTable::find_spilled(const void* lock) {
  for (std::uint32_t i = 0; i < spilled_; ++i) {
    if (spill_[i].lock == lock) return &spill_[i];
  }
  return nullptr;
}

SharedHold* SharedHoldTable::add(const void* lock) {
  for (SharedHold& entry : inline_) {
    if (entry.lock == nullptr) {
      entry = SharedHold{lock, 0};
      return &entry;
    }
  }
  // Entries emptied by remove() are reused first, because spilled_ never goes down.
  for (std::uint32_t i = 0; i < spilled_; ++i) {
    if (spill_[i].lock == nullptr) {
      spill_[i] = SharedHold{lock, 0};
      return &spill_[i];
    }
  }
  if (spilled_ == spill_capacity_) {
    const std::uint32_t capacity = spill_capacity_ == 0 ? 8 : spill_capacity_ * 2;
    // Capacity runs 8, 16, 32. Growing may move the array, so earlier pointers to spilled entries
    // become invalid; on failure the old array and its holds stay intact.
    void* grown = std::realloc(spill_, capacity * sizeof(SharedHold));
    if (grown == nullptr) return nullptr;
    spill_ = static_cast<SharedHold*>(grown);
    spill_capacity_ = capacity;
  }
  spill_[spilled_] = SharedHold{lock, 0};
  return &spill_[spilled_++];
}

ThreadIdentity* find_thread_identity() {
  return static_cast<ThreadIdentity*>(own_slot_value(kIdentitySlot));
}

ThreadIdentity& current_thread_identity() {
  if (ThreadIdentity* identity = find_thread_identity()) return *identity;
  auto* allocation = new (std::nothrow) IdentityAllocation();
  if (allocation == nullptr) raise_runtime_error(RuntimeError::kNoMemory, "thread identity");
  ThreadIdentity& identity = allocation->identity;
  identity = ThreadIdentity{
      kThreadIdentityMagic, platform::current_thread_id(), &allocation->waiter, {0, 0, 0}};
  // Until the slot holds the identity nothing else refers to it, so a failure must free it here.
  if (set_slot_value(kIdentitySlot, &identity) != SlotResult::kOk) {
    delete allocation;
    raise_runtime_error(RuntimeError::kNoMemory, "thread identity");
  }
  return identity;
}

void release_thread_identity() {
  ThreadIdentity* identity = find_thread_identity();
  if (identity == nullptr) return;
  (void)set_slot_value(kIdentitySlot, nullptr);
  identity->magic = 0;
  // The identity is the first member, so its address is the allocation's.
  delete reinterpret_cast<IdentityAllocation*>(identity);
}

}  // namespace druv::rtcore
