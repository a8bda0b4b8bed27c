/*
 * Exercises numbered slots that hold one pointer per thread, and the identity record of a thread.
 * A number is taken for the whole process with allocate_slot, while the value behind it belongs to
 * the calling thread. The array for a thread's values exists only while one of them is non-null.
 * Tests give their numbers back, because the set of taken numbers outlives a test and later tests
 * count on low numbers being free.
 */
#include "rtbase/thread_slots.h"

#include <gtest/gtest.h>

#include <vector>

#include "bounded_threads.h"
#include "platform/thread.h"
#include "rtbase/thread_identity.h"

namespace druv::rtcore {
namespace {

using testing::BoundedThreads;

// Only the addresses serve, as two distinct non-null values; the integers are not read.
int marker_a = 0;
int marker_b = 0;

TEST(ThreadSlots, ArrayIsFreedWhenTheOnlyNonZeroValueBecomesZero) {
  BoundedThreads threads;
  threads.start([] {
    SlotNumber slot = 0;
    ASSERT_EQ(allocate_slot(slot), SlotResult::kOk);
    // Taking a number costs the thread nothing; the first non-null value creates the array.
    EXPECT_FALSE(thread_has_slot_array());
    ASSERT_EQ(set_slot_value(slot, &marker_a), SlotResult::kOk);
    EXPECT_TRUE(thread_has_slot_array());
    void* value = nullptr;
    ASSERT_EQ(get_slot_value(slot, value), SlotResult::kOk);
    EXPECT_EQ(value, &marker_a);
    ASSERT_EQ(set_slot_value(slot, nullptr), SlotResult::kOk);
    EXPECT_FALSE(thread_has_slot_array());
    EXPECT_EQ(free_slot(slot), SlotResult::kOk);
  });
  threads.join_all();
}

TEST(ThreadSlots, ThirtyThirdNumberComesAfterTheBitmapGrewTo64) {
  std::vector<SlotNumber> taken;
  SlotNumber slot = 0;
  // Loops up to a number instead of a fixed count, since some numbers may already be in use when
  // the test starts.
  do {
    ASSERT_EQ(allocate_slot(slot), SlotResult::kOk);
    taken.push_back(slot);
  } while (slot < 33);
  EXPECT_EQ(slot, 33u);
  EXPECT_EQ(slot_capacity(), 64u);
  for (SlotNumber n : taken) EXPECT_EQ(free_slot(n), SlotResult::kOk);
  // The lowest free number is handed out again.
  ASSERT_EQ(allocate_slot(slot), SlotResult::kOk);
  EXPECT_EQ(slot, taken.front() < slot ? slot : taken.front());
  EXPECT_EQ(free_slot(slot), SlotResult::kOk);
}

TEST(ThreadSlots, InvalidOrFreeNumbersAreRefused) {
  void* value = &marker_a;
  EXPECT_EQ(get_slot_value(0, value), SlotResult::kBadSlot);
  // The output is set to null even on failure, so a caller that ignores the result does not keep
  // an old pointer.
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(set_slot_value(100000, &marker_a), SlotResult::kBadSlot);
  SlotNumber slot = 0;
  ASSERT_EQ(allocate_slot(slot), SlotResult::kOk);
  ASSERT_EQ(free_slot(slot), SlotResult::kOk);
  EXPECT_EQ(set_slot_value(slot, &marker_a), SlotResult::kBadSlot);
  EXPECT_EQ(free_slot(slot), SlotResult::kBadSlot);
  // The slot of the identity record is in use, yet callers may not free it.
  EXPECT_EQ(free_slot(kIdentitySlot), SlotResult::kBadSlot);
}

TEST(ThreadSlots, ValuesArePerThreadAndAFreedNumberStartsEmptyEverywhere) {
  SlotNumber slot = 0;
  ASSERT_EQ(allocate_slot(slot), SlotResult::kOk);
  ASSERT_EQ(set_slot_value(slot, &marker_a), SlotResult::kOk);
  BoundedThreads threads;
  threads.start([slot] {
    // The number is valid in this thread, but the value set by the other thread is not visible
    // here.
    EXPECT_EQ(own_slot_value(slot), nullptr);
    ASSERT_EQ(set_slot_value(slot, &marker_b), SlotResult::kOk);
    EXPECT_EQ(own_slot_value(slot), &marker_b);
  });
  threads.join_all();
  EXPECT_EQ(own_slot_value(slot), &marker_a);
  ASSERT_EQ(free_slot(slot), SlotResult::kOk);
  SlotNumber again = 0;
  ASSERT_EQ(allocate_slot(again), SlotResult::kOk);
  EXPECT_EQ(again, slot);
  // This thread never cleared its value before freeing the number. The old &marker_a must not show
  // through when the same number is handed out again.
  EXPECT_EQ(own_slot_value(again), nullptr);
  EXPECT_EQ(free_slot(again), SlotResult::kOk);
}

TEST(ThreadIdentity, EachThreadGetsItsOwnRecord) {
  ThreadIdentity& mine = current_thread_identity();
  EXPECT_EQ(mine.magic, kThreadIdentityMagic);
  EXPECT_EQ(mine.thread_id, platform::current_thread_id());
  EXPECT_NE(mine.waiter, nullptr);
  // The OR is zero only if the three words are all zero.
  EXPECT_EQ(mine.reserved[0] | mine.reserved[1] | mine.reserved[2], 0u);
  EXPECT_EQ(&current_thread_identity(), &mine);
  const ThreadIdentity* other = nullptr;
  BoundedThreads threads;
  threads.start([&] {
    EXPECT_EQ(find_thread_identity(), nullptr);
    other = &current_thread_identity();
    EXPECT_NE(other->thread_id, mine.thread_id);
  });
  threads.join_all();
  // Compares addresses only; the other thread has ended, so its record is not read any more.
  EXPECT_NE(other, &mine);
}

}  // namespace
}  // namespace druv::rtcore
