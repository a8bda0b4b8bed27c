// Run-time memory manager: every byte the run-time and the library's programs
// use is counted against one limit and may be tied to an owner chain whose
// blocks are released together.  One critical section guards the total, the
// limit test and every chain operation.
#pragma once

#include <cstdint>

namespace druv::rtcore {

// Byte limit of the memory manager; 0 means no limit.  Starts at
// 2,147,483,647 and is set from the tunable dynamic_memory_limit whenever
// switches are applied.
void set_memory_limit(std::uint32_t limit);
std::uint32_t memory_limit();

}  // namespace druv::rtcore
