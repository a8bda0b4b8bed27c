// The manager's block headers and the bytes it keeps in front of them.  Only
// the memory manager's own modules include this header.
//
// Physical layout of a block, from the address the C heap returned:
//   [padding][BlockTrailer 12][header 4 or 16][caller's area ...]
// The caller's area (plus an alignment offset the caller may ask for, 4 for
// the areas of CBL_ALLOC_MEM) is 16-byte aligned.  Only the header and the
// area are counted in the manager's total.
//
// BlockTrailer (12 bytes, directly in front of the header, not counted):
//   OFFSET WIDTH CONTENT
//   0      4     address the C heap returned (what is given back to it)
//   4      4     the owner chain of an owned block, 0 for a plain block
//   8      4     next live block in the same bucket of the live-block table
//
// Live-block table: every block handed out is entered, by the address of
// its area, in a hash table of buckets chained through the trailers.  A free
// or resize first looks the address up there, so an address that is not a
// live block of the manager (freed already, never allocated, not even
// readable) is recognised without reading the memory it points to.
//
// PlainBlockHeader (4 bytes, counted):
//   0      4     total size: request + 4
//
// OwnedBlockHeader (16 bytes, counted):
//   0      4     previous block on the chain (0 for the head)
//   4      4     next block on the chain
//   8      4     destructor, or 0
//   12     4     total size: request + 16
#pragma once

#include <cstdint>

#include "rtbase/memory.h"

namespace druv::rtcore {

struct PlainBlockHeader {
  std::uint32_t size;
};
static_assert(sizeof(PlainBlockHeader) == 4);

struct OwnedBlockHeader {
  OwnedBlockHeader* previous;
  OwnedBlockHeader* next;
  BlockDestructor destructor;
  std::uint32_t size;
};
static_assert(sizeof(OwnedBlockHeader) == 16, "owned header of a 32-bit build");

struct BlockTrailer {
  void* heap_address;
  OwnerChain* chain;
  BlockTrailer* next_live;
};
static_assert(sizeof(BlockTrailer) == 12);

inline constexpr std::uint32_t kAreaAlignment = 16;

// The live-block table (kept in MemoryState, guarded by its section).
struct LiveBlocks {
  BlockTrailer** buckets = nullptr;
  std::uint32_t bucket_count = 0;  // a power of two, or 0 before first use
  std::uint32_t count = 0;
};

// allocate_block with the caller's area + `align_offset` 16-byte aligned.
[[nodiscard]] void* allocate_block_aligned(std::uint32_t size, OwnerChain* chain,
                                           BlockDestructor destructor, ZeroFill zero,
                                           std::uint32_t align_offset);

// The owned block at `address` when it is a live owned block of the manager,
// else null.  Never reads the memory at `address`.  Caller holds the
// manager's section.
[[nodiscard]] OwnedBlockHeader* live_owned_block(const void* address);

}  // namespace druv::rtcore
