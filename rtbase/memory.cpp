// Blocks of the memory manager: allocate, free, owner chains, resize (see
// memory.h and memory_block.h).  Every operation holds the manager's critical
// section for its whole duration, destructors included.  An address is used
// only after it was found in the live-block table.
#include "rtbase/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/endian.h"
#include "rtbase/fatal.h"
#include "rtbase/memory_block.h"
#include "rtbase/memory_live.h"
#include "rtbase/memory_state.h"

namespace druv::rtcore {
namespace {

constexpr std::uint32_t kPlainHeader = sizeof(PlainBlockHeader);
constexpr std::uint32_t kOwnedHeader = sizeof(OwnedBlockHeader);
constexpr std::uint32_t kTrailer = sizeof(BlockTrailer);

std::uintptr_t address_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

BlockTrailer* trailer_of(void* header) {
  return reinterpret_cast<BlockTrailer*>(static_cast<unsigned char*>(header) - kTrailer);
}

// Asks the C heap for `bytes`, testing the limit for `counted` before each of
// the two attempts.  Caller holds the section.
void* heap_allocate(MemoryState& state, std::size_t bytes, std::uint64_t counted) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!state.fits(counted)) return nullptr;
    if (void* p = std::malloc(bytes)) return p;
  }
  return nullptr;
}

// Places the trailer and header in a fresh heap block so that the area plus
// `align_offset` is aligned, and enters the block in the live table.  Returns
// the header, or null (heap block freed) when the table cannot be made.
void* lay_out(MemoryState& state, void* heap, OwnerChain* chain, std::uint32_t header_size,
              std::uint32_t align_offset) {
  const std::uintptr_t first = address_of(heap) + kTrailer + header_size + align_offset;
  const std::uintptr_t aligned = (first + kAreaAlignment - 1) & ~std::uintptr_t{kAreaAlignment - 1};
  void* header = reinterpret_cast<void*>(aligned - align_offset - header_size);
  BlockTrailer* trailer = trailer_of(header);
  *trailer = BlockTrailer{heap, chain, nullptr};
  if (!enter_live(state.live, trailer)) {
    std::free(heap);
    return nullptr;
  }
  return header;
}

void subtract(MemoryState& state, std::uint64_t bytes) {
  state.total = state.total >= bytes ? state.total - bytes : 0;
}

void link_head(OwnerChain& chain, OwnedBlockHeader* block) {
  block->previous = nullptr;
  block->next = chain.head;
  if (chain.head != nullptr) chain.head->previous = block;
  chain.head = block;
}

void unlink(OwnerChain& chain, OwnedBlockHeader* block) {
  if (block->previous != nullptr)
    block->previous->next = block->next;
  else
    chain.head = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
  block->previous = block->next = nullptr;
}

void* area_of(OwnedBlockHeader* block) { return block + 1; }

PlainBlockHeader* live_plain_block(MemoryState& state, const void* address) {
  BlockTrailer* trailer = find_live(state.live, address);
  if (trailer == nullptr || trailer->chain != nullptr) return nullptr;
  return reinterpret_cast<PlainBlockHeader*>(trailer + 1);
}

// Gives a block that already left the live table back to the C heap.
void release_heap(void* header) { std::free(trailer_of(header)->heap_address); }

}  // namespace

OwnedBlockHeader* live_owned_block(const void* address) {
  BlockTrailer* trailer = find_live(memory_state().live, address);
  if (trailer == nullptr || trailer->chain == nullptr) return nullptr;
  return reinterpret_cast<OwnedBlockHeader*>(trailer + 1);
}

void* allocate_block_aligned(std::uint32_t size, OwnerChain* chain, BlockDestructor destructor,
                             ZeroFill zero, std::uint32_t align_offset) {
  if (size == 0 || size > kMaxRequest) return nullptr;
  const std::uint32_t header_size = chain != nullptr ? kOwnedHeader : kPlainHeader;
  const std::uint64_t counted = std::uint64_t{size} + header_size;
  const std::uint64_t physical = counted + kTrailer + align_offset + kAreaAlignment;
  if (physical > SIZE_MAX) return nullptr;

  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  void* heap = heap_allocate(state, static_cast<std::size_t>(physical), counted);
  if (heap == nullptr) return nullptr;
  void* header = lay_out(state, heap, chain, header_size, align_offset);
  if (header == nullptr) return nullptr;
  state.total += counted;

  void* area;
  if (chain != nullptr) {
    auto* owned = static_cast<OwnedBlockHeader*>(header);
    owned->destructor = destructor;
    owned->size = static_cast<std::uint32_t>(counted);
    link_head(*chain, owned);
    area = area_of(owned);
  } else {
    auto* plain = static_cast<PlainBlockHeader*>(header);
    plain->size = static_cast<std::uint32_t>(counted);
    area = plain + 1;
  }
  if (zero == ZeroFill::kYes) std::memset(area, 0, size);
  return area;
}

void* allocate_block(std::uint32_t size, OwnerChain* chain, BlockDestructor destructor,
                     ZeroFill zero) {
  return allocate_block_aligned(size, chain, destructor, zero, 0);
}

void free_block(void* address, OwnerChain* chain, RunDestructor run) {
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  BlockTrailer* trailer = find_live(state.live, address);
  if (trailer == nullptr || trailer->chain != chain) return;
  remove_live(state.live, trailer);
  if (chain == nullptr) {
    auto* plain = reinterpret_cast<PlainBlockHeader*>(trailer + 1);
    subtract(state, plain->size);
    release_heap(plain);
    return;
  }
  auto* owned = reinterpret_cast<OwnedBlockHeader*>(trailer + 1);
  unlink(*chain, owned);
  if (run == RunDestructor::kYes && owned->destructor != nullptr) owned->destructor(address);
  subtract(state, owned->size);
  release_heap(owned);
}

void free_chain(OwnerChain& chain, RunDestructor run) {
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  if (run == RunDestructor::kYes) {
    // Each destructor is taken off its block before it runs, so a destructor
    // that frees other blocks of this chain (or adds some) is harmless: the
    // walk restarts from the head until no block has a destructor left.
    for (;;) {
      OwnedBlockHeader* block = chain.head;
      while (block != nullptr && block->destructor == nullptr) block = block->next;
      if (block == nullptr) break;
      BlockDestructor destructor = block->destructor;
      block->destructor = nullptr;
      destructor(area_of(block));
    }
  }
  while (OwnedBlockHeader* block = chain.head) {
    unlink(chain, block);
    remove_live(state.live, trailer_of(block));
    subtract(state, block->size);
    release_heap(block);
  }
}

void move_block(void* address, OwnerChain& from, OwnerChain& to) {
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  BlockTrailer* trailer = find_live(state.live, address);
  if (trailer == nullptr || trailer->chain != &from) {
    raise_runtime_error(RuntimeError::kInternal, "memory block not on its chain");
  }
  auto* owned = reinterpret_cast<OwnedBlockHeader*>(trailer + 1);
  unlink(from, owned);
  link_head(to, owned);
  trailer->chain = &to;  // still owned: the block keeps its place in the table
}

void* resize_block(void* address, std::uint32_t size, ZeroFill zero) {
  if (size == 0 || size > kMaxRequest) return nullptr;
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  PlainBlockHeader* plain = live_plain_block(state, address);
  if (plain == nullptr) return nullptr;
  const std::uint64_t wanted = std::uint64_t{size} + kPlainHeader;
  if (plain->size >= wanted) return address;

  const std::uint64_t growth = wanted - plain->size;
  const auto physical = static_cast<std::size_t>(wanted + kTrailer + kAreaAlignment);
  void* heap = heap_allocate(state, physical, growth);
  if (heap == nullptr) return nullptr;
  auto* grown = static_cast<PlainBlockHeader*>(lay_out(state, heap, nullptr, kPlainHeader, 0));
  if (grown == nullptr) return nullptr;
  const std::uint32_t kept = plain->size - kPlainHeader;
  auto* area = reinterpret_cast<unsigned char*>(grown + 1);
  std::memcpy(area, address, kept);
  if (zero == ZeroFill::kYes) std::memset(area + kept, 0, size - kept);
  grown->size = static_cast<std::uint32_t>(wanted);
  state.total += growth;
  remove_live(state.live, trailer_of(plain));
  release_heap(plain);
  return area;
}

std::uint32_t memory_in_use() {
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  return static_cast<std::uint32_t>(state.total);
}

void store_memory_in_use(void* out) { platform::store_be32(out, memory_in_use()); }

OwnerChain& process_chain() { return memory_state().process_chain; }

void memory_initialise() { (void)memory_state(); }

void memory_finalise() { free_chain(process_chain(), RunDestructor::kYes); }

}  // namespace druv::rtcore
