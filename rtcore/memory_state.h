// The memory manager's shared state: the limit, the running total and the
// critical section that guards them together with every owner chain.  Only
// the memory manager's own modules include this header.
#pragma once

#include <cstdint>

#include "platform/sync.h"

namespace druv::rtcore {

inline constexpr std::uint32_t kDefaultMemoryLimit = 2'147'483'647u;

struct MemoryState {
  platform::Mutex mutex;
  std::uint32_t limit = kDefaultMemoryLimit;  // 0: no limit
  std::uint64_t total = 0;                    // bytes counted, headers included
};

// The one process-wide instance; constructed on first use, never destroyed.
MemoryState& memory_state();

}  // namespace druv::rtcore
