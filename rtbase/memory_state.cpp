// Holds the memory manager's process-wide state.  The object is built on first
// use (thread-safe static initialisation) and deliberately never destroyed, so
// that blocks released by late destructors still find it.
#include "rtbase/memory_state.h"

#include <new>

namespace druv::rtcore {

MemoryState& memory_state() {
  alignas(MemoryState) static unsigned char storage[sizeof(MemoryState)];
  static MemoryState* state = new (storage) MemoryState();
  return *state;
}

}  // namespace druv::rtcore
