// Run-time memory manager: every byte the run-time and the library's programs
// use is counted against one limit and may be tied to an owner chain whose
// blocks are released together.  One critical section guards the total, the
// limit test and every chain operation; destructors run inside it (it is
// re-entrant, so a destructor may free further blocks).
//
// Block forms (the header is counted in the total):
//   plain  4-byte header {total size = request + 4}, address = header + 4
//   owned  16-byte header {previous, next, destructor, total size =
//          request + 16} on an owner chain, address = header + 16
// Addresses handed out are 16-byte aligned (the manager keeps a few uncounted
// bytes in front of each header for this and for checking frees; see
// rtbase/memory_block.h).
//
// Owner chains: an OwnerChain is one word holding the newest block of the
// chain.  The chains in use: the process chain (process_chain(), released at
// unload), a program's chain and a program's chain on one thread
// (rtbase/program.h), a thread's chain (rtbase/thread_context.h).
//
// Threads: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace druv::rtcore {

inline constexpr std::uint32_t kDefaultMemoryLimit = 2'147'483'647u;
// Largest request the manager accepts; 0 and larger requests give none.
inline constexpr std::uint32_t kMaxRequest = 2'147'483'647u;

struct OwnedBlockHeader;

struct OwnerChain {
  OwnedBlockHeader* head = nullptr;
};
static_assert(sizeof(OwnerChain) == 4, "an owner chain is one word");

// Called with the block's address when an owned block is released.
using BlockDestructor = void (*)(void* address);

enum class ZeroFill : bool { kNo, kYes };
enum class RunDestructor : bool { kNo, kYes };

// Byte limit of the memory manager; 0 means no limit.  Starts at
// 2,147,483,647 and is set from the tunable dynamic_memory_limit whenever
// switches are applied.
void set_memory_limit(std::uint32_t limit);
std::uint32_t memory_limit();

// Bytes currently handed out, headers and pages included.
[[nodiscard]] std::uint32_t memory_in_use();
// The same as a 4-byte big-endian number at `out`.
void store_memory_in_use(void* out);

// A plain block (chain null) or an owned block at the head of `chain`.
// Null when the size is 0 or above kMaxRequest, when the total would pass
// the limit, or when the heap is exhausted (asked twice).
[[nodiscard]] void* allocate_block(std::uint32_t size, OwnerChain* chain = nullptr,
                                   BlockDestructor destructor = nullptr,
                                   ZeroFill zero = ZeroFill::kNo);

// Frees a plain block (chain null) or an owned block of `chain`, calling its
// destructor first when asked.  A block that is not on the chain given (or
// an owned block given as plain, or the reverse) is left alone.
void free_block(void* address, OwnerChain* chain = nullptr,
                RunDestructor run = RunDestructor::kYes);

// Calls the destructors of all blocks of the chain (when asked) in chain
// order, then frees every block and empties the chain.  Destructors may free
// blocks of the same chain.
void free_chain(OwnerChain& chain, RunDestructor run);

// Moves an owned block from one chain to the head of another; a block that
// is not on `from` is an internal error (run-time error 200).
void move_block(void* address, OwnerChain& from, OwnerChain& to);

// Grows a plain block to `size` bytes (contents kept, the new part zeroed
// when asked); a block already large enough comes back unchanged.  Null, with
// the old block untouched, when the limit or the heap refuses.
[[nodiscard]] void* resize_block(void* address, std::uint32_t size, ZeroFill zero = ZeroFill::kNo);

// Whole pages from the operating system, counted against the same limit
// (the size is rounded up to the page size).  free_pages and protect_pages
// take the address and the size given to allocate_pages.
enum class PageProtection { kNoAccess, kReadOnly, kReadWrite };
[[nodiscard]] void* allocate_pages(std::uint32_t size);
[[nodiscard]] bool protect_pages(void* address, std::uint32_t size, PageProtection protection);
void free_pages(void* address, std::uint32_t size);
[[nodiscard]] std::uint32_t memory_page_size();

// The process-wide owner chain, released by memory_finalise.
OwnerChain& process_chain();

// Start-up (priority 5): the manager sets itself up on first use, so this
// only makes sure the state exists.  Shut-down (priority 5): every block of
// the process chain is released, destructors first.
void memory_initialise();
void memory_finalise();

// A C++ object in a counted plain block; null when no memory is left.
template <class T, class... Args>
[[nodiscard]] T* create_counted(Args&&... args) {
  void* block = allocate_block(sizeof(T));
  return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void destroy_counted(T* object) {
  if (object == nullptr) return;
  object->~T();
  free_block(object);
}

}  // namespace druv::rtcore
