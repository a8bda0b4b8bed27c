/*
 * Checks the memory manager beneath the entry points: plain blocks, blocks linked on an
 * OwnerChain, whole pages and counted objects. They all add to one process-wide total, which the
 * tests compare with a base and which the limit is held against. An owned block can be released
 * only through the chain it is on, singly with free_block or together with the rest by free_chain,
 * and a destructor may run on the way. Calls that name the wrong chain or an unknown address must
 * leave both the chains and the total as they were.
 */
#include "rtbase/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace druv::rtcore {
namespace {

// Restores the default limit after every test that changes it.
class MemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { set_memory_limit(kDefaultMemoryLimit); }
};

bool aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

// A plain block counts 4 bytes beyond its size and an owned one 16, so two requests of 100 add 104
// + 116 = 220.
TEST_F(MemoryTest, PlainAndOwnedBlocksCountTheirHeaders) {
  const std::uint32_t base = memory_in_use();
  void* plain = allocate_block(100);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(memory_in_use(), base + 104);
  OwnerChain chain;
  void* owned = allocate_block(100, &chain, nullptr, ZeroFill::kYes);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(memory_in_use(), base + 104 + 116);
  EXPECT_TRUE(aligned16(plain));
  EXPECT_TRUE(aligned16(owned));
  const std::vector<unsigned char> zeros(100, 0);
  EXPECT_EQ(std::memcmp(owned, zeros.data(), 100), 0);
  std::uint8_t counted[4];
  // The total is stored high byte first, so the shifts below rebuild it the same way on any host.
  store_memory_in_use(counted);
  EXPECT_EQ((std::uint32_t{counted[0]} << 24 | counted[1] << 16 | counted[2] << 8 | counted[3]),
            base + 220);
  free_block(plain);
  free_block(owned, &chain);
  EXPECT_EQ(memory_in_use(), base);
  EXPECT_EQ(chain.head, nullptr);
}

TEST_F(MemoryTest, SizesOfZeroAndAboveTheMaximumGiveNone) {
  EXPECT_EQ(allocate_block(0), nullptr);
  EXPECT_EQ(allocate_block(kMaxRequest + 1u), nullptr);
  // If the 4 header bytes were added in 32 bits, this size would wrap to 3 and look like a tiny
  // request.
  EXPECT_EQ(allocate_block(0xFFFFFFFFu), nullptr);
}

TEST_F(MemoryTest, ARequestPastTheLimitFailsThoughTheHeapHasRoom) {
  const std::uint32_t base = memory_in_use();
  set_memory_limit(base + 1000);
  void* fits = allocate_block(996);  // exactly up to the limit
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(allocate_block(1), nullptr);
  free_block(fits);
  // Nothing is allocated now, but 997 + 4 = 1001 is one byte past the limit.
  EXPECT_EQ(allocate_block(997), nullptr);
  set_memory_limit(0);  // no limit
  void* big = allocate_block(5000);
  EXPECT_NE(big, nullptr);
  free_block(big);
}

TEST_F(MemoryTest, FreeingThroughTheWrongChainChangesNothing) {
  OwnerChain right;
  OwnerChain wrong;
  // Gives the wrong chain a block of its own, so a mistaken unlink would have a head to disturb.
  void* other = allocate_block(8, &wrong);
  void* block = allocate_block(32, &right);
  const std::uint32_t in_use = memory_in_use();
  OwnedBlockHeader* const right_head = right.head;
  OwnedBlockHeader* const wrong_head = wrong.head;
  free_block(block, &wrong);
  free_block(block, nullptr);  // an owned block given as plain
  EXPECT_EQ(right.head, right_head);
  EXPECT_EQ(wrong.head, wrong_head);
  EXPECT_EQ(memory_in_use(), in_use);
  free_block(block, &right);
  free_block(block, &right);  // a second free is ignored
  free_block(other, &wrong);
  // The blocks count 32 + 16 = 48 and 8 + 16 = 24; the repeated free takes nothing more off.
  EXPECT_EQ(memory_in_use(), in_use - 48 - 24);
  std::vector<unsigned char> junk(64, 0x5A);
  free_block(junk.data() + 32);  // never came from the manager
  free_block(junk.data() + 32, &right);
  free_block(nullptr);
  EXPECT_EQ(memory_in_use(), in_use - 72);
}

// The destructors capture nothing, so they reach the running test's log through this pointer.
std::vector<int>* destructor_log = nullptr;

TEST_F(MemoryTest, FreeChainRunsEveryDestructorInChainOrderThenFrees) {
  std::vector<int> log;
  destructor_log = &log;
  OwnerChain chain;
  const std::uint32_t base = memory_in_use();
  // Each destructor reads the number stored in its block, so the contents must still be intact
  // when it runs. New blocks go to the head of the chain, hence 2, 1, 0.
  for (int i = 0; i < 3; ++i) {
    auto* p = static_cast<int*>(allocate_block(
        sizeof(int), &chain, [](void* a) { destructor_log->push_back(*static_cast<int*>(a)); }));
    *p = i;
  }
  (void)allocate_block(10, &chain);  // no destructor
  free_chain(chain, RunDestructor::kYes);
  EXPECT_EQ(log, (std::vector<int>{2, 1, 0}));  // newest first: the chain's order
  EXPECT_EQ(chain.head, nullptr);
  EXPECT_EQ(memory_in_use(), base);
}

// The chain and the block that the capture-free destructor below frees.
OwnerChain* sibling_chain = nullptr;
void* sibling = nullptr;

// The second block is at the head, so its destructor runs first and frees the sibling while that
// is still linked. The release must therefore not keep a pointer to the next block across a
// destructor call, or it would go on into freed memory.
TEST_F(MemoryTest, DestructorsMayFreeOtherBlocksOfTheChainBeingReleased) {
  OwnerChain chain;
  sibling_chain = &chain;
  const std::uint32_t base = memory_in_use();
  sibling = allocate_block(16, &chain);
  (void)allocate_block(16, &chain, [](void*) { free_block(sibling, sibling_chain); });
  free_chain(chain, RunDestructor::kYes);
  EXPECT_EQ(chain.head, nullptr);
  EXPECT_EQ(memory_in_use(), base);
}

// The block is freed either way; the argument only decides whether its destructor runs first.
// After kNo the count is still 0, after kYes it is 1.
TEST_F(MemoryTest, FreeCallsTheDestructorOnlyWhenAsked) {
  static int calls = 0;
  OwnerChain chain;
  void* a = allocate_block(4, &chain, [](void*) { ++calls; });
  void* b = allocate_block(4, &chain, [](void*) { ++calls; });
  free_block(a, &chain, RunDestructor::kNo);
  EXPECT_EQ(calls, 0);
  free_block(b, &chain, RunDestructor::kYes);
  EXPECT_EQ(calls, 1);
}

// Moving changes the owner and not the block: the address stays valid, but from then on only the
// new chain can free it.
TEST_F(MemoryTest, MoveBlockRelinksItOnTheOtherChain) {
  OwnerChain from;
  OwnerChain to;
  void* block = allocate_block(20, &from);
  move_block(block, from, to);
  EXPECT_EQ(from.head, nullptr);
  EXPECT_NE(to.head, nullptr);
  free_block(block, &from);  // no longer there: ignored
  EXPECT_NE(to.head, nullptr);
  free_block(block, &to);
  EXPECT_EQ(to.head, nullptr);
}

// The block is on a while the move names b as its source. The statement runs in a child process,
// which must end with 200 in its error output, so nothing it allocates is counted here.
TEST(MemoryDeathTest, MovingABlockThatIsNotOnTheFirstChainIsError200) {
  EXPECT_DEATH(
      {
        OwnerChain a;
        OwnerChain b;
        void* block = allocate_block(20, &a);
        move_block(block, b, a);
      },
      "200");
}

TEST_F(MemoryTest, ResizeKeepsContentsZeroesTheNewPartAndAdjustsTheTotal) {
  const std::uint32_t base = memory_in_use();
  auto* p = static_cast<unsigned char*>(allocate_block(10));
  std::memset(p, 0xAB, 10);
  // 8 bytes fit in the 10 already there, so the same address comes back.
  EXPECT_EQ(resize_block(p, 8), p);  // large enough already
  auto* q = static_cast<unsigned char*>(resize_block(p, 100, ZeroFill::kYes));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(aligned16(q));
  // The old block's 10 + 4 bytes have left the total; only the new 100 + 4 remain.
  EXPECT_EQ(memory_in_use(), base + 104);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], 0xAB);
  for (int i = 10; i < 100; ++i) EXPECT_EQ(q[i], 0);
  // Leaves room for 10 more bytes, while going from 100 to 200 needs 100 more.
  set_memory_limit(memory_in_use() + 10);
  EXPECT_EQ(resize_block(q, 200), nullptr);  // past the limit: the old block stays
  EXPECT_EQ(q[0], 0xAB);
  OwnerChain chain;
  void* owned = allocate_block(4, &chain);
  EXPECT_EQ(resize_block(owned, 400), nullptr);  // plain blocks only
  free_block(owned, &chain);
  free_block(q);
  EXPECT_EQ(memory_in_use(), base);
}

TEST_F(MemoryTest, PagesAreCountedAgainstTheLimitAndCanBeProtected) {
  const std::uint32_t page = memory_page_size();
  ASSERT_GE(page, 4096u);
  const std::uint32_t base = memory_in_use();
  // One byte more than a page takes two whole pages, and both are counted.
  void* pages = allocate_pages(page + 1);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pages) % page, 0u);
  EXPECT_EQ(memory_in_use(), base + 2 * page);
  // This is the first byte of the second page, which the protection calls below do not cover.
  static_cast<char*>(pages)[page] = 'x';
  EXPECT_TRUE(protect_pages(pages, page, PageProtection::kReadOnly));
  EXPECT_EQ(static_cast<char*>(pages)[0], 0);
  EXPECT_TRUE(protect_pages(pages, page, PageProtection::kReadWrite));
  // Takes the size that was requested, not the rounded one.
  free_pages(pages, page + 1);
  EXPECT_EQ(memory_in_use(), base);
  set_memory_limit(base + page);
  EXPECT_EQ(allocate_pages(page + 1), nullptr);
}

TEST_F(MemoryTest, ProcessChainIsReleasedByFinalisation) {
  static int released = 0;
  // Coming back to exactly this total needs a process chain that holds nothing else, since
  // finalisation releases whatever is on it.
  const std::uint32_t base = memory_in_use();
  (void)allocate_block(50, &process_chain(), [](void*) { ++released; });
  memory_finalise();
  EXPECT_EQ(released, 1);
  EXPECT_EQ(memory_in_use(), base);
}

TEST_F(MemoryTest, CountedObjectsAreBuiltAndDestroyed) {
  struct Thing {
    explicit Thing(int v) : value(v) {}
    int value;
  };
  const std::uint32_t base = memory_in_use();
  Thing* thing = create_counted<Thing>(7);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->value, 7);
  // The object is counted like a plain block, its own size plus 4.
  EXPECT_EQ(memory_in_use(), base + sizeof(Thing) + 4);
  destroy_counted(thing);
  EXPECT_EQ(memory_in_use(), base);
}

}  // namespace
}  // namespace druv::rtcore
