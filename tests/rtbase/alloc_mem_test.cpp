/*
 * Checks the allocation and free entry points by what they leave behind: the result code, the
 * total from memory_in_use() and the owner word in the four bytes below each block. Blocks come
 * through call_alloc or the further forms, and the totals are compared with a base read earlier in
 * the same test, because the counter belongs to the whole process. Flags and the current program
 * decide which owner chain a block joins, and that chain decides when it goes without an explicit
 * free. Cases that need a thread's or a program's chain run on BoundedThreads.
 */
#include "rtbase/alloc_mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bounded_threads.h"
#include "druv/rtcore.h"
#include "platform/endian.h"
#include "rtbase/memory.h"
#include "rtbase/program.h"
#include "rtbase/shared_segment.h"

namespace druv::rtcore {
namespace {

using testing::BoundedThreads;

// CBL_ALLOC_MEM through its exported form: size and flags big-endian.
std::uint32_t call_alloc(void*& address, std::uint32_t size, std::uint32_t flags) {
  // Both numbers travel as four bytes with the high byte first, whatever the host's order: a size
  // of 8 goes in as 0, 0, 0, 8.
  std::uint8_t size_be[4];
  std::uint8_t flags_be[4];
  platform::store_be32(size_be, size);
  platform::store_be32(flags_be, flags);
  return CBL_ALLOC_MEM(&address, size_be, flags_be);
}

// Passes the address of its own copy, so the caller's pointer keeps its value and a test can free
// the same block twice.
std::uint32_t call_free(void* address) { return CBL_FREE_MEM(&address); }

// The limit and the shared segment belong to the process, so both are put back after each test;
// otherwise a lowered limit would make later allocations fail.
class AllocMemTest : public ::testing::Test {
 protected:
  void TearDown() override {
    set_memory_limit(kDefaultMemoryLimit);
    shared_memory_finalise();
  }
};

TEST_F(AllocMemTest, ZeroBytesSucceedAndTheAreaIsAligned) {
  const std::uint32_t base = memory_in_use();
  void* p = nullptr;
  ASSERT_EQ(call_alloc(p, 0, 0), 0u);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  // With a size of 0 only the overhead counts: 0 + 4 + 16 = 20 bytes.
  EXPECT_EQ(memory_in_use(), base + 4 + 16);  // owner word + owned header
  EXPECT_EQ(call_free(p), 0u);
  EXPECT_EQ(memory_in_use(), base);
}

TEST_F(AllocMemTest, SharedWithProcessOrThreadFlagsIs181AndAllocatesNothing) {
  const std::uint32_t base = memory_in_use();
  // Each value joins bit 1 (shared) with an owner bit: 5 is 1 + 4, 9 is 1 + 8 and 13 is 1 + 4 + 8.
  for (std::uint32_t flags : {5u, 9u, 13u}) {
    // Starts out non-null so that the null check below shows the failing call cleared it.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(call_alloc(p, 16, flags), 181u) << flags;
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(memory_in_use(), base);
}

TEST_F(AllocMemTest, TheLimitIsRespectedThoughTheHeapHasRoom) {
  const std::uint32_t base = memory_in_use();
  set_memory_limit(base + 1020);
  void* p = nullptr;
  ASSERT_EQ(call_alloc(p, 1000, 4), 0u);  // 1000 + 4 + 16 = exactly the limit
  void* q = nullptr;
  // One byte would count as 1 + 20 = 21, and the limit has nothing left.
  EXPECT_EQ(call_alloc(q, 1, 4), 157u);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(call_free(p), 0u);
  EXPECT_EQ(call_alloc(q, 1, 4), 0u);
  EXPECT_EQ(call_free(q), 0u);
}

// 2,147,483,643 is 0x7FFFFFFB, so the first request is one byte too large. The second would wrap
// if the 20 bytes of overhead were added in 32 bits: 0xFFFFFFFF + 20 gives 19, a size that would
// seem to fit.
TEST_F(AllocMemTest, SizesAbove2147483643Give157) {
  void* p = nullptr;
  EXPECT_EQ(call_alloc(p, 2'147'483'644u, 4), 157u);
  EXPECT_EQ(call_alloc(p, 0xFFFFFFFFu, 0), 157u);
  EXPECT_EQ(p, nullptr);
}

TEST_F(AllocMemTest, BadInputToTheEntryPointsNeverCrashes) {
  std::uint8_t four[4] = {0, 0, 0, 8};
  EXPECT_EQ(CBL_ALLOC_MEM(nullptr, four, four), 157u);
  void* p = reinterpret_cast<void*>(0x1);
  // Even with no size to read, the result pointer is cleared.
  EXPECT_EQ(CBL_ALLOC_MEM(&p, nullptr, four), 157u);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CBL_FREE_MEM(nullptr), 0u);
  EXPECT_EQ(call_free(nullptr), 0u);
  // Pointing into the middle keeps the bytes in front readable; the word found there is
  // 0x33333333, which names no chain.
  std::vector<unsigned char> junk(64, 0x33);
  EXPECT_EQ(call_free(junk.data() + 32), 0u);  // never allocated
  EXPECT_EQ(call_free(junk.data() + 33), 0u);  // not even aligned
  void* block = nullptr;
  ASSERT_EQ(call_alloc(block, 8, 4), 0u);
  const std::uint32_t in_use = memory_in_use();
  EXPECT_EQ(call_free(block), 0u);
  EXPECT_EQ(call_free(block), 0u);  // freed twice: the second does nothing
  EXPECT_LT(memory_in_use(), in_use);
}

TEST_F(AllocMemTest, ABlockWhoseOwnerWordNamesAnotherChainIsLeftAlone) {
  void* p = nullptr;
  ASSERT_EQ(call_alloc(p, 8, 4), 0u);
  OwnerChain other;
  OwnerChain* recorded = nullptr;
  // The owner word holds the address of the chain itself. Copying 4 bytes into a pointer relies on
  // pointers being 32 bits wide.
  std::memcpy(&recorded, static_cast<char*>(p) - 4, 4);
  EXPECT_EQ(recorded, &process_chain());
  // The inner assignment changes recorded before its bytes are copied, so the block now claims to
  // belong to other, on which it was never linked.
  std::memcpy(static_cast<char*>(p) - 4, &(recorded = &other), 4);
  const std::uint32_t in_use = memory_in_use();
  EXPECT_EQ(call_free(p), 0u);
  EXPECT_EQ(memory_in_use(), in_use);
  // The true owner has to go back in, or the block could not be freed and would stay counted for
  // the tests that follow.
  recorded = &process_chain();
  std::memcpy(static_cast<char*>(p) - 4, &recorded, 4);
  EXPECT_EQ(call_free(p), 0u);
  EXPECT_LT(memory_in_use(), in_use);
}

// Flag 4 gives the process chain. Flag 0 gives the current program's chain, or the process chain
// when no program is current. Flag 8 gives this thread's chain within the current program, or the
// thread's own chain without one.
TEST_F(AllocMemTest, OwnersFollowTheFlagsAndTheCurrentProgram) {
  // Static, so the descriptor outlives the thread whose chains hang on it.
  static ProgramDescriptor program{"OWNERS"};
  BoundedThreads threads;
  threads.start([] {
    const std::uint32_t base = memory_in_use();
    void* process_block = nullptr;
    void* program_block = nullptr;
    void* program_thread_block = nullptr;
    void* thread_block = nullptr;
    void* no_program_block = nullptr;
    {
      ProgramScope scope(program);
      ASSERT_EQ(call_alloc(process_block, 32, 4), 0u);
      ASSERT_EQ(call_alloc(program_block, 32, 0), 0u);
      ASSERT_EQ(call_alloc(program_thread_block, 32, 8), 0u);
    }
    ASSERT_EQ(call_alloc(thread_block, 32, 8), 0u);
    ASSERT_EQ(call_alloc(no_program_block, 32, 0), 0u);
    auto chain_of = [](void* p) {
      OwnerChain* chain = nullptr;
      std::memcpy(&chain, static_cast<char*>(p) - 4, 4);
      return chain;
    };
    EXPECT_EQ(chain_of(process_block), &process_chain());
    EXPECT_EQ(chain_of(program_block), &program.memory);
    EXPECT_EQ(chain_of(program_thread_block), program_thread_chain(program));
    EXPECT_EQ(chain_of(thread_block), &thread_chain());
    EXPECT_EQ(chain_of(no_program_block), &process_chain());

    // The program's end releases its blocks; the flag-4 block survives it.
    release_program_memory(program);
    EXPECT_EQ(program.memory.head, nullptr);
    EXPECT_EQ(program.thread_chains, nullptr);
    // Writes the last of the 32 bytes to show that the whole block is still usable.
    static_cast<char*>(process_block)[31] = 'k';
    EXPECT_EQ(call_free(process_block), 0u);
    EXPECT_EQ(call_free(no_program_block), 0u);
    EXPECT_EQ(call_free(program_block), 0u);  // already released: ignored
    EXPECT_EQ(call_free(thread_block), 0u);
    // The record of this thread stays until the thread ends.
    EXPECT_GE(memory_in_use(), base);
  });
  threads.join_all();
}

TEST_F(AllocMemTest, ThreadOwnedBlocksGoWhenTheThreadEnds) {
  static ProgramDescriptor program{"THREADED"};
  const std::uint32_t base = memory_in_use();
  BoundedThreads threads;
  threads.start([] {
    void* p = nullptr;
    ASSERT_EQ(call_alloc(p, 100, 8), 0u);
    ProgramScope scope(program);
    // Overwrites the first address on purpose: neither block is freed here, so only the thread's
    // end can bring the total back to base.
    ASSERT_EQ(call_alloc(p, 100, 8), 0u);
    EXPECT_NE(program.thread_chains, nullptr);
  });
  threads.join_all();
  EXPECT_EQ(program.thread_chains, nullptr);
  EXPECT_EQ(memory_in_use(), base);
}

TEST_F(AllocMemTest, TheFurtherFormsTakeOnlyFlag4FromTheCaller) {
  void* p = nullptr;
  // The lowest digit, 5, has bits 1 and 4 set. Bit 1 would ask for shared memory, yet the block
  // lands on the process chain, as flag 4 alone asks.
  ASSERT_EQ(alloc_program_mem(8, 0xFFFFFFF5u, p), 0u);  // flags 1 and 8 dropped
  OwnerChain* chain = nullptr;
  std::memcpy(&chain, static_cast<char*>(p) - 4, 4);
  EXPECT_EQ(chain, &process_chain());
  EXPECT_EQ(free_program_mem(p), 0u);
  // Flag 1 has no effect here either: the owner word names the thread's chain, where a shared
  // block would have 0.
  ASSERT_EQ(alloc_thread_mem(8, 1, p), 0u);
  std::memcpy(&chain, static_cast<char*>(p) - 4, 4);
  EXPECT_EQ(chain, &thread_chain());
  EXPECT_EQ(free_mem(p), 0u);
}

TEST_F(AllocMemTest, SharedBlocksComeFromTheSegmentWithOwnerWordZero) {
  void* p = nullptr;
  const std::uint32_t result = call_alloc(p, 100, 1);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  // Starts at 1 so that the 0 checked below must have come from the block.
  std::uint32_t owner = 1;
  std::memcpy(&owner, static_cast<char*>(p) - 4, 4);
  EXPECT_EQ(owner, 0u);
  std::memset(p, 0x77, 100);
  EXPECT_EQ(call_free(p), 0u);
}

}  // namespace
}  // namespace druv::rtcore
