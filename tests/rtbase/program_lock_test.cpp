/*
 * Checks the lock that belongs to a program and the record of which program a thread is in. A
 * ProgramScope makes its program current for as long as it lives and links its frame to the one
 * before. The lock and unlock entries take no argument and act on the calling thread's current
 * program, so each thread needs a scope of its own before it can compete for the lock.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "bounded_threads.h"
#include "druv/rtcore.h"
#include "rtbase/program.h"

namespace druv::rtcore {
namespace {

using testing::BoundedThreads;
using testing::eventually;

TEST(ProgramChain, EnterAndLeaveFollowTheNesting) {
  ProgramDescriptor outer{"OUTER"};
  ProgramDescriptor inner{"INNER"};
  BoundedThreads threads;
  // A new thread starts with no program entered, which the first check depends on.
  threads.start([&] {
    EXPECT_EQ(current_program(), nullptr);
    {
      ProgramScope a(outer);
      EXPECT_EQ(current_program(), &outer);
      EXPECT_EQ(a.frame().context, &thread_context());
      {
        ProgramScope b(inner);
        EXPECT_EQ(current_program(), &inner);
        EXPECT_EQ(current_frame()->previous, &a.frame());
      }
      EXPECT_EQ(current_program(), &outer);
    }
    EXPECT_EQ(current_program(), nullptr);
  });
  threads.join_all();
}

TEST(ProgramLock, WithoutACurrentProgramTheResultIs1006AndNothingIsLocked) {
  BoundedThreads threads;
  threads.start([] {
    EXPECT_EQ(CBL_THREAD_PROG_LOCK(), DRUV_NO_CURRENT_PROGRAM);
    EXPECT_EQ(CBL_THREAD_PROG_UNLOCK(), DRUV_NO_CURRENT_PROGRAM);
    EXPECT_EQ(find_thread_context(), nullptr);  // the question made no context
  });
  threads.join_all();
}

TEST(ProgramLock, TwoLocksNeedTwoUnlocksBeforeAnotherThreadGetsIt) {
  static ProgramDescriptor program{"DRUVCALL"};
  std::atomic<bool> second_has_it{false};
  std::atomic<bool> second_started{false};
  ProgramScope scope(program);
  ASSERT_EQ(CBL_THREAD_PROG_LOCK(), 0u);
  ASSERT_EQ(CBL_THREAD_PROG_LOCK(), 0u);
  RtLock& lock = program_lock(program);

  BoundedThreads threads;
  threads.start([&] {
    ProgramScope other(program);
    second_started = true;
    EXPECT_EQ(CBL_THREAD_PROG_LOCK(), 0u);
    second_has_it = true;
    EXPECT_EQ(CBL_THREAD_PROG_UNLOCK(), 0u);
  });
  // Waits until the other thread is queued for the lock; its start alone would not prove that it
  // is blocked.
  ASSERT_TRUE(eventually([&] { return lock.writers_waiting() == 1; }));
  EXPECT_EQ(CBL_THREAD_PROG_UNLOCK(), 0u);
  // Gives a thread woken too early the time to show itself.
  platform::sleep_ms(10);
  EXPECT_FALSE(second_has_it);  // still held once
  EXPECT_EQ(lock.writers_waiting(), 1u);
  // This has to come before join_all, since the other thread cannot finish until the second hold
  // is gone.
  EXPECT_EQ(CBL_THREAD_PROG_UNLOCK(), 0u);
  threads.join_all();
  EXPECT_TRUE(second_has_it);
  // A further unlock by a thread that holds nothing changes nothing.
  EXPECT_EQ(CBL_THREAD_PROG_UNLOCK(), 0u);
  EXPECT_EQ(lock.count(), 0);
}

TEST(ProgramLock, YieldAndTheMarkerEntriesReturnAtOnce) {
  EXPECT_EQ(_COYIELD(), 0u);
  I_CBL_THREAD();
  EXPECT_EQ(I_SHAREDMEM(), 0u);
}

}  // namespace
}  // namespace druv::rtcore
