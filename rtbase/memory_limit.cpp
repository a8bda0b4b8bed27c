// The memory manager's byte limit.  The limit and the running total live in
// the manager's one critical section (memory_state); these two functions are
// the interface the configuration layer uses when switches are applied.
#include "rtbase/memory.h"
#include "rtbase/memory_state.h"

namespace druv::rtcore {

void set_memory_limit(std::uint32_t limit) {
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  state.limit = limit;
}

std::uint32_t memory_limit() {
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  return state.limit;
}

}  // namespace druv::rtcore
