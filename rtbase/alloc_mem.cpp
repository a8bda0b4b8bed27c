// The memory routines of the library's programs (see alloc_mem.h).
#include "rtbase/alloc_mem.h"

#include <cstring>

#include "rtbase/memory.h"
#include "rtbase/memory_block.h"
#include "rtbase/memory_state.h"
#include "rtbase/program.h"
#include "rtbase/shared_segment.h"
#include "rtbase/thread_context.h"

namespace druv::rtcore {
namespace {

// Width of the word in front of the caller's area. The chain's address is copied in and out with
// this length, so a pointer must be 4 bytes wide.
constexpr std::uint32_t kOwnerWord = 4;

// Flag 4 alone gives the process chain, and 4 with 8 the thread chain without looking at the
// program. Flag 8 alone gives the current program's chain for this thread, or the thread chain
// when no program is current. A null result makes alloc_mem report no memory.
OwnerChain* choose_chain(std::uint32_t flags) {
  const bool process = (flags & kAllocProcess) != 0;
  const bool thread = (flags & kAllocThread) != 0;
  if (process && !thread) return &process_chain();
  ProgramDescriptor* program = process ? nullptr : current_program();
  if (program != nullptr) return thread ? program_thread_chain(*program) : &program->memory;
  return thread ? &thread_chain() : &process_chain();
}

std::uint32_t alloc_shared(std::uint32_t size, void*& address) {
  void* block = nullptr;
  // The size cannot wrap here because alloc_mem has already checked the sum against kMaxRequest.
  const SharedResult result = shared_allocate(size + kOwnerWord, block);
  if (result != SharedResult::kOk) return static_cast<std::uint32_t>(result);
  std::memset(block, 0, kOwnerWord);
  address = static_cast<unsigned char*>(block) + kOwnerWord;
  return kAllocMemOk;
}

}  // namespace

std::uint32_t alloc_mem(std::uint32_t size, std::uint32_t flags, void*& address) {
  address = nullptr;
  if ((flags & kAllocShared) != 0 && (flags & (kAllocProcess | kAllocThread)) != 0) {
    return kAllocMemBadFlags;
  }
  // The sum is taken in 64 bits: a size of 4,294,967,295 plus 4 would wrap to 3 in 32 bits and
  // pass the test.
  if (std::uint64_t{size} + kOwnerWord > kMaxRequest) return kAllocMemNoMemory;
  if ((flags & kAllocShared) != 0) return alloc_shared(size, address);

  OwnerChain* chain = choose_chain(flags);
  if (chain == nullptr) return kAllocMemNoMemory;
  void* block =
      allocate_block_aligned(size + kOwnerWord, chain, nullptr, ZeroFill::kNo, kOwnerWord);
  if (block == nullptr) return kAllocMemNoMemory;
  // Records the owner in the block itself, so free_mem can find the chain from the address alone.
  std::memcpy(block, &chain, kOwnerWord);
  address = static_cast<unsigned char*>(block) + kOwnerWord;
  return kAllocMemOk;
}

std::uint32_t free_mem(void* address) {
  if (address == nullptr) return 0;
  void* block = static_cast<unsigned char*>(address) - kOwnerWord;
  bool managed = false;
  OwnerChain* chain = nullptr;
  {
    // The owner word is read only once the manager knows the block as live.
    MemoryState& state = memory_state();
    platform::MutexLock hold(state.mutex);
    managed = live_owned_block(block) != nullptr;
    if (managed) std::memcpy(&chain, block, kOwnerWord);
  }
  // An address the manager does not know is tried as a shared block, and the outcome is dropped.
  if (!managed) {
    (void)shared_release(block);
  } else if (chain != nullptr) {
    // The mutex is no longer held here, so the block's state may have changed since it was looked
    // up.
    free_block(block, chain, RunDestructor::kYes);  // checks the chain again
  }
  return 0;
}

std::uint32_t alloc_program_mem(std::uint32_t size, std::uint32_t flags, void*& address) {
  // Flags 5 become 4 here: the shared bit is masked off, so the bad-flags result cannot arise.
  return alloc_mem(size, flags & kAllocProcess, address);
}

std::uint32_t alloc_thread_mem(std::uint32_t size, std::uint32_t flags, void*& address) {
  // Flags 0 become 8, and flags 4 become 12, which selects the thread chain.
  return alloc_mem(size, (flags & kAllocProcess) | kAllocThread, address);
}

std::uint32_t free_program_mem(void* address) { return free_mem(address); }

}  // namespace druv::rtcore
