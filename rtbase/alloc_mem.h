// CBL_ALLOC_MEM and CBL_FREE_MEM as typed C++ calls: the memory of the
// library's programs, tied to the process, the current program, the program
// on this thread, or the thread, or taken from the shared segment.
//
// Block: the manager's owned block (or a shared block) with one more word in
// front of the caller's area, holding the address of the owner chain (0 for
// shared memory).  The caller's area is 16-byte aligned.
//
// Flags: 1 shared memory (with 4 or 8: result 181); 4 owned by the process
// rather than the current program; 8 owned by the current thread (together
// with the current program when flag 4 is clear and a program is current).
// Without 4 and 8 the current program owns the block, or the process when no
// program is current.
//
// Threads: any.
#pragma once

#include <cstdint>

namespace druv::rtcore {

inline constexpr std::uint32_t kAllocShared = 1;
inline constexpr std::uint32_t kAllocProcess = 4;
inline constexpr std::uint32_t kAllocThread = 8;

inline constexpr std::uint32_t kAllocMemOk = 0;
inline constexpr std::uint32_t kAllocMemNoMemory = 157;
inline constexpr std::uint32_t kAllocMemBadFlags = 181;

// 0 with `address` set; 157 (no memory or size above 2,147,483,643), 181
// (bad flags), or the shared segment's failure (200), with `address` null.
[[nodiscard]] std::uint32_t alloc_mem(std::uint32_t size, std::uint32_t flags, void*& address);

// Releases a block of alloc_mem; 0 always.  A block that is not on its
// recorded chain (or not a live block at all) is left alone.
std::uint32_t free_mem(void* address);

// The further entry forms: only flag 4 is taken from the caller.  The first
// lets the program or the process own the block, the second adds flag 8.
[[nodiscard]] std::uint32_t alloc_program_mem(std::uint32_t size, std::uint32_t flags,
                                              void*& address);
[[nodiscard]] std::uint32_t alloc_thread_mem(std::uint32_t size, std::uint32_t flags,
                                             void*& address);
// The further release form, the same as free_mem.
std::uint32_t free_program_mem(void* address);

}  // namespace druv::rtcore
