// The live-block table of the memory manager (see memory_block.h): an open
// hash table keyed by the address of each block's area, chained through the
// blocks' trailers.  It grows by doubling when it holds twice as many blocks
// as buckets; when the C heap refuses the growth the chains just get longer.
// Every function here runs under the manager's section.
#include "rtbase/memory_live.h"

#include <cstdlib>

namespace druv::rtcore {
namespace {

constexpr std::uint32_t kFirstBucketCount = 256;

std::uint32_t bucket_of(const void* area, std::uint32_t bucket_count) {
  const auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(area));
  return ((a >> 4) * 2654435761u) & (bucket_count - 1);
}

void grow(LiveBlocks& live) {
  const std::uint32_t count = live.bucket_count == 0 ? kFirstBucketCount : live.bucket_count * 2;
  auto** buckets = static_cast<BlockTrailer**>(std::calloc(count, sizeof(BlockTrailer*)));
  if (buckets == nullptr) return;
  for (std::uint32_t i = 0; i < live.bucket_count; ++i) {
    while (BlockTrailer* trailer = live.buckets[i]) {
      live.buckets[i] = trailer->next_live;
      BlockTrailer*& head = buckets[bucket_of(area_of_trailer(trailer), count)];
      trailer->next_live = head;
      head = trailer;
    }
  }
  std::free(live.buckets);
  live.buckets = buckets;
  live.bucket_count = count;
}

}  // namespace

void* area_of_trailer(BlockTrailer* trailer) {
  const std::uint32_t header =
      trailer->chain != nullptr ? sizeof(OwnedBlockHeader) : sizeof(PlainBlockHeader);
  return reinterpret_cast<unsigned char*>(trailer + 1) + header;
}

bool enter_live(LiveBlocks& live, BlockTrailer* trailer) {
  if (live.count >= live.bucket_count * 2) grow(live);
  if (live.bucket_count == 0) return false;
  BlockTrailer*& head = live.buckets[bucket_of(area_of_trailer(trailer), live.bucket_count)];
  trailer->next_live = head;
  head = trailer;
  ++live.count;
  return true;
}

BlockTrailer* find_live(const LiveBlocks& live, const void* area) {
  if (area == nullptr || live.bucket_count == 0) return nullptr;
  for (BlockTrailer* t = live.buckets[bucket_of(area, live.bucket_count)]; t != nullptr;
       t = t->next_live) {
    if (area_of_trailer(t) == area) return t;
  }
  return nullptr;
}

void remove_live(LiveBlocks& live, BlockTrailer* trailer) {
  BlockTrailer** link = &live.buckets[bucket_of(area_of_trailer(trailer), live.bucket_count)];
  while (*link != nullptr && *link != trailer) link = &(*link)->next_live;
  if (*link == nullptr) return;
  *link = trailer->next_live;
  trailer->next_live = nullptr;
  --live.count;
}

}  // namespace druv::rtcore
