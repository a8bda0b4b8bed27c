// The node cache: slot counts, write-back and write-through, toggles that
// flip with every write and reveal a torn node, eviction by priority, decay
// and pinning.
#include <gtest/gtest.h>

#include "idx/tree_test_support.h"
#include "platform/endian.h"
#include "xfh/idx/node_cache.h"

namespace druv::xfh::idx {
namespace {

using testing::MemoryNodeSpace;
using testing::small_geometry;

// Exercises a node cache on top of an in-memory node space that counts its writes. The rig creates
// eight empty root nodes, then a cache of four slots unless told otherwise. Tests change nodes
// through the cache, while the helpers that read the length word and the level byte look at the
// space itself, so they show what was written and not what is still cached. Comparing the two
// sides tells a pending change from a stored one.
struct CacheRig {
  explicit CacheRig(std::uint32_t slots = 4) : space(small_geometry()), cache(space) {
    for (int i = 0; i < 8; ++i) nodes.push_back(space.add_root(0));
    EXPECT_EQ(cache.create(slots), status::kOk);
  }
  // Stores `used` bytes of entries (all 0x11) into `offset`.
  FileStatus change(std::uint64_t offset, std::uint32_t used) {
    // The first two bytes stay zero for the length word, and `used` counts them, so it must be at
    // least 2. With 10, bytes 2 to 9 become 0x11.
    std::vector<std::uint8_t> image(space.geometry().node_size, 0);
    std::fill(image.begin() + 2, image.begin() + used, 0x11);
    NodeHeader header;
    header.used = used;
    return cache.store(offset, image, header);
  }
  // The top bit is a toggle and not part of the length, so callers mask with 0x7FFF.
  std::uint16_t used_word(std::uint64_t offset) { return platform::load_be16(space.node(offset).data()); }
  std::uint8_t level_byte(std::uint64_t offset) {
    return space.node(offset)[space.geometry().trailer_offset() + 1];
  }

  // Must stand before the cache, which is constructed from it.
  MemoryNodeSpace space;
  NodeCache cache;
  std::vector<std::uint64_t> nodes;
};

TEST(NodeCache, SlotCountsFollowTheTunable) {
  // Zero selects 8 slots, 2 is raised to 4, 10 is taken as it is and 100 is cut to 64.
  EXPECT_EQ(NodeCache::slot_count_for(0), 8u);
  EXPECT_EQ(NodeCache::slot_count_for(2), 4u);
  EXPECT_EQ(NodeCache::slot_count_for(10), 10u);
  EXPECT_EQ(NodeCache::slot_count_for(100), 64u);
}

TEST(NodeCache, ChangesStayInMemoryUntilFlushedUnlessWrittenThrough) {
  for (bool through : {false, true}) {
    SCOPED_TRACE(through ? "write-through" : "write-back");
    CacheRig rig;
    rig.cache.set_write_through(through);
    const CacheSlot* slot = nullptr;
    ASSERT_EQ(rig.cache.get(rig.nodes[0], 16, slot), status::kOk);
    ASSERT_EQ(rig.change(rig.nodes[0], 10), status::kOk);
    EXPECT_EQ(rig.space.writes, through ? 1u : 0u);
    ASSERT_EQ(rig.cache.flush_all(), status::kOk);
    // One write in both modes: flushing writes the pending node in write-back and finds nothing
    // left to do in write-through.
    EXPECT_EQ(rig.space.writes, 1u);
    EXPECT_EQ(rig.used_word(rig.nodes[0]) & 0x7FFF, 10);
    // A node appended at the end is written at once either way.
    std::vector<std::uint8_t> image(rig.space.geometry().node_size, 0);
    NodeHeader header;
    // A used length of 2 is an empty node, just the length word.
    header.used = 2;
    std::uint64_t offset = 0;
    ASSERT_EQ(rig.cache.store_new(image, header, 2, offset), status::kOk);
    EXPECT_EQ(rig.space.writes, 2u);
  }
}

TEST(NodeCache, EveryWriteFlipsBothTogglesAndADisagreementIsATornNode) {
  CacheRig rig;
  rig.cache.set_write_through(true);
  const std::uint64_t node = rig.nodes[1];
  std::uint8_t previous = rig.level_byte(node) & 0x80;
  for (int write = 0; write < 4; ++write) {
    // The lengths 6, 8, 10 and 12 make each image differ from the one before.
    ASSERT_EQ(rig.change(node, 6 + 2 * write), status::kOk);
    const std::uint8_t toggle = rig.level_byte(node) & 0x80;
    EXPECT_NE(toggle, previous) << write;
    // Shifting the length word right by 8 brings its top bit to 0x80, where the trailer keeps its
    // own toggle.
    EXPECT_EQ((rig.used_word(node) >> 8) & 0x80, toggle) << write;
    previous = toggle;
  }
  // Drops the cached copy, so that the lookup below has to read the damaged node from the space.
  rig.cache.invalidate_all();
  rig.space.node(node)[0] ^= 0x80;  // the used-length word written, the trailer not
  const CacheSlot* slot = nullptr;
  EXPECT_EQ(rig.cache.get(node, 16, slot), status::kCorruptIndex);
}

TEST(NodeCache, InvalidatingDropsChangesUnwritten) {
  CacheRig rig;
  ASSERT_EQ(rig.change(rig.nodes[2], 20), status::kOk);
  rig.cache.invalidate_all();
  ASSERT_EQ(rig.cache.flush_all(), status::kOk);
  EXPECT_EQ(rig.space.writes, 0u);
  const CacheSlot* slot = nullptr;
  ASSERT_EQ(rig.cache.get(rig.nodes[2], 16, slot), status::kOk);
  // The node still has the length it was created with, not the 20 of the dropped change.
  EXPECT_EQ(slot->header.used, 2u);
}

TEST(NodeCache, TheLowestPriorityGoesFirstAndAChangedVictimIsWrittenFirst) {
  CacheRig rig(4);
  const CacheSlot* slot = nullptr;
  // Node 1 has the lowest priority, 3, and the four nodes fill all the slots, so a fifth lookup
  // must evict it.
  const std::uint8_t increments[] = {16, 3, 9, 12};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(rig.cache.get(rig.nodes[i], increments[i], slot), status::kOk);
  ASSERT_EQ(rig.change(rig.nodes[1], 30), status::kOk);
  ASSERT_EQ(rig.cache.get(rig.nodes[4], 16, slot), status::kOk);  // evicts nodes[1]
  EXPECT_FALSE(rig.cache.contains(rig.nodes[1]));
  EXPECT_EQ(rig.space.writes, 1u);
  EXPECT_EQ(rig.used_word(rig.nodes[1]) & 0x7FFF, 30);
  for (int i : {0, 2, 3, 4}) EXPECT_TRUE(rig.cache.contains(rig.nodes[i])) << i;
  // Pinned slots stay while a split works on them.
  rig.cache.pin(rig.nodes[2]);
  // Node 2 has the lowest increment left, 9, but is pinned, so node 3 with 12 goes instead.
  ASSERT_EQ(rig.cache.get(rig.nodes[5], 16, slot), status::kOk);
  EXPECT_TRUE(rig.cache.contains(rig.nodes[2]));
  EXPECT_FALSE(rig.cache.contains(rig.nodes[3]));
}

TEST(NodeCache, PrioritiesDecayOncePerCallWithinOneByte) {
  CacheRig rig(4);
  const CacheSlot* slot = nullptr;
  ASSERT_EQ(rig.cache.get(rig.nodes[0], 16, slot), status::kOk);
  ASSERT_EQ(rig.cache.get(rig.nodes[1], 1, slot), status::kOk);
  // 200 is large enough that doubling it overflows a byte.
  rig.cache.set_priority(rig.nodes[1], 200);
  rig.cache.begin_call();
  ASSERT_EQ(rig.cache.get(rig.nodes[2], 4, slot), status::kOk);
  EXPECT_EQ(rig.cache.priority_of(rig.nodes[0]), 11);  // (2 * 16 + 1) / 3
  EXPECT_EQ(rig.cache.priority_of(rig.nodes[1]), 48);  // (401 mod 256) / 3
  ASSERT_EQ(rig.cache.get(rig.nodes[0], 4, slot), status::kOk);  // no second decay
  // 11 + 4 = 15. A second decay would first give (2 * 11 + 1) / 3 = 7, and so 11.
  EXPECT_EQ(rig.cache.priority_of(rig.nodes[0]), 15);
  // A lookup of a pinned slot takes 127 off instead of adding.
  rig.cache.pin(rig.nodes[0]);
  ASSERT_EQ(rig.cache.get(rig.nodes[0], 4, slot), status::kOk);
  // Pinning adds 128 to the priority, so one lookup leaves 16.
  EXPECT_EQ(rig.cache.priority_of(rig.nodes[0]), 15 + 128 - 127);
}

}  // namespace
}  // namespace druv::xfh::idx
