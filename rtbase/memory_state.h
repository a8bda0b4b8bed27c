// The memory manager's shared state: the limit, the running total, the
// process chain and the critical section that guards them together with
// every owner chain.  Only the memory manager's own modules include this
// header.
#pragma once

#include <cstdint>

#include "platform/sync.h"
#include "rtbase/memory.h"
#include "rtbase/memory_block.h"

namespace druv::rtcore {

struct MemoryState {
  // Re-entrant: destructors run inside it and may free further blocks.
  platform::Mutex mutex{platform::Mutex::Kind::kRecursive};
  std::uint32_t limit = kDefaultMemoryLimit;  // 0: no limit
  std::uint64_t total = 0;                    // bytes counted, headers included
  OwnerChain process_chain;
  LiveBlocks live;

  // True when `bytes` more stay within the limit.
  bool fits(std::uint64_t bytes) const { return limit == 0 || total + bytes <= limit; }
};

// The one process-wide instance; constructed on first use, never destroyed.
MemoryState& memory_state();

}  // namespace druv::rtcore
