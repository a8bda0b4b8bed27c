// Creation and release of thread identities (see thread_identity.h).  The
// identity and its waiter are one allocation from the C heap.
#include "rtbase/thread_identity.h"

#include <new>

#include "platform/thread.h"
#include "rtbase/fatal.h"
#include "rtbase/thread_slots.h"

namespace druv::rtcore {
namespace {

struct IdentityAllocation {
  ThreadIdentity identity;
  ThreadWaiter waiter;
};

}  // namespace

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
