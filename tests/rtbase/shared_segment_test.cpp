/*
 * Drives a named shared memory segment with a heap inside it: attaching creates or joins it,
 * blocks are allocated and released, and detaching drops the count kept in the header. The
 * attaching tests use one number per process, so a test can expect a fresh segment only if the
 * previous one has let go of its own. Leaving scope detaches, and the last detach removes the
 * memory. The header's free size is the main evidence: it must return to the full heap size once
 * the blocks are released.
 */
#include "rtbase/shared_segment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/thread.h"

namespace druv::rtcore {
namespace {

// A segment number of this test process, so that parallel runs never meet.
std::uint32_t test_number() { return 0xD0000000u ^ platform::current_process_id(); }

// The heap is what follows the first 132 bytes, rounded down to whole units of 16: 65536 - 132 =
// 65404, and 4087 * 16 = 65392.
constexpr std::uint32_t kHeapBytes = (65'536 - 132) / 16 * 16;

// The number is written as eight upper-case hex digits, padded with zeros, so 0x1A2B becomes
// 00001A2B.
TEST(SharedSegment, NamesAreLegalPosixNames) {
  EXPECT_EQ(SharedSegment::mapping_name(0x1A2B), "/SHAREMEM.QVSHM.00001A2B");
  EXPECT_EQ(SharedSegment::semaphore_name(0xFFFFFFFFu), "/SEM32.QVSHM.FFFFFFFF");
}

TEST(SharedSegment, ANewSegmentStartsWithItsHeader) {
  SharedSegment segment;
  ASSERT_TRUE(segment.attach(test_number(), kDefaultSharedSegmentSize));
  ASSERT_EQ(segment.size(), kDefaultSharedSegmentSize);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(segment.header());
  for (std::uint32_t i = 0; i < kSharedHeaderZeroed; ++i) ASSERT_EQ(bytes[i], 0) << i;
  std::uint32_t free_size = 0;
  std::uint32_t marker = 0;
  // The two words are read by byte offset, not through the header type, which pins the layout that
  // other processes see.
  std::memcpy(&free_size, bytes + 108, 4);
  std::memcpy(&marker, bytes + 112, 4);
  EXPECT_EQ(free_size, kHeapBytes);
  EXPECT_EQ(marker, 0xDEADu);
  EXPECT_EQ(segment.header()->attached, 1u);
}

TEST(SharedSegment, BlocksAreHandedOutAndMergedBackOnRelease) {
  SharedSegment segment;
  ASSERT_TRUE(segment.attach(test_number(), kDefaultSharedSegmentSize));
  std::vector<void*> blocks;
  for (std::uint32_t size : {1u, 100u, 4000u, 24u}) {
    void* p = nullptr;
    ASSERT_EQ(segment.allocate(size, p), SharedResult::kOk);
    // A block's address lies 4 bytes short of a multiple of 16, not on one.
    EXPECT_EQ((reinterpret_cast<std::uintptr_t>(p) + 4) % 16, 0u);
    std::memset(p, 0xEE, size);
    blocks.push_back(p);
  }
  EXPECT_LT(segment.header()->free_size, kHeapBytes);
  // Out of order, so that merging with both neighbours happens.
  for (std::size_t i : {1u, 3u, 0u, 2u}) EXPECT_TRUE(segment.release(blocks[i]));
  EXPECT_EQ(segment.header()->free_size, kHeapBytes);
  void* whole = nullptr;
  // Only 8 bytes less than the whole heap, so this fails if the free space is still split in
  // pieces.
  EXPECT_EQ(segment.allocate(kHeapBytes - 8, whole), SharedResult::kOk);  // one block again
  void* more = nullptr;
  EXPECT_EQ(segment.allocate(1, more), SharedResult::kNoRoom);
  EXPECT_TRUE(segment.release(whole));
}

TEST(SharedSegment, ReleaseOfAnythingButALiveBlockChangesNothing) {
  SharedSegment segment;
  ASSERT_TRUE(segment.attach(test_number(), kDefaultSharedSegmentSize));
  void* p = nullptr;
  ASSERT_EQ(segment.allocate(40, p), SharedResult::kOk);
  const std::uint32_t free_size = segment.header()->free_size;
  int local = 0;
  EXPECT_FALSE(segment.release(&local));
  // An address inside a live block is refused as well: only the exact pointer that allocate gave
  // out counts.
  EXPECT_FALSE(segment.release(static_cast<char*>(p) + 16));
  EXPECT_FALSE(segment.release(const_cast<SharedSegmentHeader*>(segment.header())));
  EXPECT_FALSE(segment.release(nullptr));
  EXPECT_EQ(segment.header()->free_size, free_size);
  EXPECT_TRUE(segment.release(p));
  EXPECT_FALSE(segment.release(p));  // twice
  EXPECT_EQ(segment.header()->free_size, kHeapBytes);
}

TEST(SharedSegment, ALaterOpenerSeesTheSameMemoryAndTheLastDetachRemovesIt) {
  SharedSegment first;
  ASSERT_TRUE(first.attach(test_number(), kDefaultSharedSegmentSize));
  void* p = nullptr;
  ASSERT_EQ(first.allocate(16, p), SharedResult::kOk);
  std::memcpy(p, "shared!", 8);
  // Kept as an offset from the header, because two attachments may be mapped at different
  // addresses.
  const auto offset = static_cast<const char*>(p) - reinterpret_cast<const char*>(first.header());
  {
    SharedSegment second;
    ASSERT_TRUE(second.attach(test_number(), 4096));  // the size of the creator counts
    EXPECT_EQ(second.size(), kDefaultSharedSegmentSize);
    EXPECT_EQ(second.header()->attached, 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(second.header()) + offset, "shared!");
  }
  EXPECT_EQ(first.header()->attached, 1u);
  first.detach();
  SharedSegment fresh;
  ASSERT_TRUE(fresh.attach(test_number(), kDefaultSharedSegmentSize));
  EXPECT_EQ(fresh.header()->attached, 1u);
  EXPECT_EQ(fresh.header()->free_size, kHeapBytes);
}

TEST(SharedSegment, ASizeTooSmallForAHeapCannotBeCreated) {
  SharedSegment segment;
  // 100 bytes do not even cover the 132 that precede the heap. The failed attach leaves the object
  // unattached, so allocate answers kUnavailable and not kNoRoom.
  EXPECT_FALSE(segment.attach(test_number(), 100));
  void* p = nullptr;
  EXPECT_EQ(segment.allocate(8, p), SharedResult::kUnavailable);
}

}  // namespace
}  // namespace druv::rtcore
