/*
 * Checks the shared and exclusive lock and the global locks made from it. Its state is read
 * through count(): 0 when free, -1 when held exclusively, otherwise the number of shared holds.
 * Tests with several threads wait for writers_waiting() or readers_waiting() before the next step,
 * so they know that a thread is blocked without guessing at times. A lock lives in a LockWord from
 * create_lock to destroy_lock, and every hold must be left before threads waiting for it can be
 * joined.
 */
#include "rtbase/rt_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "bounded_threads.h"
#include "rtbase/global_locks.h"

namespace druv::rtcore {
namespace {

using testing::BoundedThreads;
using testing::eventually;

// Holds one lock word for the tests. TearDown uses the tolerant kind because a test may leave the
// word empty.
class RtLockTest : public ::testing::Test {
 protected:
  void TearDown() override { destroy_lock(word_, kLockTolerant); }
  RtLock& make(std::uint32_t kind) {
    create_lock(word_, kind);
    return *word_.load();
  }
  LockWord word_{nullptr};
};

TEST_F(RtLockTest, ExclusiveEntriesNestAndEachNeedsItsLeave) {
  RtLock& lock = make(kLockKindDefault);
  lock.enter_exclusive();
  lock.enter_exclusive();
  lock.enter_shared();  // the owner's shared entry is one more exclusive entry
  // The count stays at -1 however deep the nesting is; after three entries it takes three leaves
  // to free the lock.
  EXPECT_EQ(lock.count(), -1);
  lock.leave_shared();
  lock.leave_exclusive();
  EXPECT_TRUE(lock.held_exclusively_by_caller());
  lock.leave_exclusive();
  EXPECT_FALSE(lock.held_exclusively_by_caller());
  EXPECT_EQ(lock.count(), 0);

  std::atomic<bool> taken{false};
  BoundedThreads threads;
  // A second thread proves the lock is really free, since the first could enter again even while
  // holding it.
  threads.start([&] {
    ExclusiveGuard guard(lock);
    taken = true;
  });
  threads.join_all();
  EXPECT_TRUE(taken);
}

TEST_F(RtLockTest, SharedHoldsNestAndCountEachHold) {
  RtLock& lock = make(kLockKindDefault);
  lock.enter_shared();
  lock.enter_shared();
  EXPECT_EQ(lock.count(), 2);
  lock.leave_shared();
  EXPECT_EQ(lock.count(), 1);
  lock.leave_shared();
  EXPECT_EQ(lock.count(), 0);
}

TEST_F(RtLockTest, LeavesByAThreadThatHoldsNothingChangeNothing) {
  RtLock& lock = make(kLockKindDefault);
  lock.leave_exclusive();
  lock.leave_shared();
  EXPECT_EQ(lock.count(), 0);
  lock.enter_shared();
  BoundedThreads threads;
  // None of these leaves may touch the hold of the main thread, so the count stays at 1.
  threads.start([&] {
    lock.leave_shared();
    lock.leave_exclusive();
    lock.leave_owner_shared();
  });
  threads.join_all();
  EXPECT_EQ(lock.count(), 1);
  lock.leave_shared();
}

TEST_F(RtLockTest, NestedSharedEntryDoesNotWaitBehindAWaitingWriter) {
  RtLock& lock = make(kLockKindDefault);
  lock.enter_shared();
  std::atomic<bool> written{false};
  BoundedThreads threads;
  threads.start([&] {
    ExclusiveGuard guard(lock);
    written = true;
  });
  // The nested entry means nothing until the writer is really queued.
  ASSERT_TRUE(eventually([&] { return lock.writers_waiting() == 1; }));
  lock.enter_shared();  // would deadlock if it queued behind the writer
  EXPECT_EQ(lock.count(), 2);
  lock.leave_shared();
  // The inner leave still left one shared hold, so the writer cannot have run yet.
  EXPECT_FALSE(written);
  lock.leave_shared();
  threads.join_all();
  EXPECT_TRUE(written);
}

// Kind 0 gives waiting writers priority over a reader's first attempt; kind 1
// lets the reader in beside the holder.
TEST_F(RtLockTest, NewReaderWaitsBehindWaitingWriterOnlyWithWriterPriority) {
  struct Case {
    std::uint32_t kind;
    bool reader_waits;
  };
  for (const Case c :
       {Case{kLockKindDefault, true}, Case{kLockKindTwo, true}, Case{kLockKindOne, false}}) {
    SCOPED_TRACE(c.kind);
    LockWord word{nullptr};
    create_lock(word, c.kind);
    RtLock& lock = *word.load();
    EXPECT_EQ((lock.flags() & kLockWriterPriority) != 0, c.reader_waits);

    lock.enter_shared();
    std::atomic<int> order{0};
    std::atomic<int> writer_turn{0};
    std::atomic<int> reader_turn{0};
    // Keeps the reader inside until the checks are done, so in the kind 1 case the writer cannot
    // slip in before its turn is read.
    std::atomic<bool> release_reader{false};
    BoundedThreads threads;
    threads.start([&] {
      ExclusiveGuard guard(lock);
      // Each thread takes the next number once inside: with writer priority the writer gets 1 and
      // the reader 2.
      writer_turn = ++order;
    });
    ASSERT_TRUE(eventually([&] { return lock.writers_waiting() == 1; }));
    threads.start([&] {
      SharedGuard guard(lock);
      reader_turn = ++order;
      while (!release_reader) platform::sleep_ms(1);
    });
    if (c.reader_waits) {
      // The reader is blocked although the lock is only held shared, because a writer is waiting
      // ahead of it.
      ASSERT_TRUE(eventually([&] { return lock.readers_waiting() == 1; }));
      lock.leave_shared();
      ASSERT_TRUE(eventually([&] { return reader_turn != 0; }));
      EXPECT_LT(writer_turn, reader_turn);
    } else {
      // Here the reader comes in beside the main thread's hold, while the writer still waits for
      // both.
      ASSERT_TRUE(eventually([&] { return reader_turn != 0; }));
      EXPECT_EQ(writer_turn, 0);
      lock.leave_shared();
    }
    release_reader = true;
    threads.join_all();
    EXPECT_EQ(lock.count(), 0);
    destroy_lock(word, 0);
  }
}

TEST_F(RtLockTest, UpgradeAloneOrAfterOnlyReadersLeftReturnsZero) {
  RtLock& lock = make(kLockKindDefault);
  lock.enter_shared();
  // The shared hold turns into the exclusive one, so a single leave_exclusive later frees the
  // lock.
  EXPECT_EQ(lock.upgrade(), 0);
  EXPECT_TRUE(lock.held_exclusively_by_caller());
  // The repeated call adds no nesting level, and one leave still brings the count to 0.
  EXPECT_EQ(lock.upgrade(), 0);  // already exclusive: nothing changes
  lock.leave_exclusive();
  EXPECT_EQ(lock.count(), 0);

  lock.enter_shared();
  std::atomic<bool> reader_in{false};
  std::atomic<bool> reader_go{false};
  BoundedThreads threads;
  threads.start([&] {
    SharedGuard guard(lock);
    reader_in = true;
    while (!reader_go) platform::sleep_ms(1);
  });
  ASSERT_TRUE(eventually([&] { return reader_in.load(); }));
  std::atomic<int> result{-1};
  // The main thread is about to block in upgrade(), so another thread has to let the reader go.
  threads.start([&] { reader_go = true; });
  result = lock.upgrade();  // waits for the other reader only
  EXPECT_EQ(result, 0);
  lock.leave_exclusive();
  threads.join_all();
}

// Both threads hold the lock shared and both want it exclusively. The first waits in upgrade()
// while the second gets the lock, so its result of 1 tells it that another holder came between and
// that what it read before may be out of date.
TEST_F(RtLockTest, UpgradeReturnsOneWhenAnotherThreadHeldItExclusivelyInBetween) {
  RtLock& lock = make(kLockKindDefault);
  std::atomic<int> first_result{-1};
  std::atomic<int> second_result{-1};
  std::atomic<bool> both_shared{false};
  std::atomic<int> shared_count{0};
  BoundedThreads threads;
  threads.start([&] {
    lock.enter_shared();
    // Neither thread goes on until both have their shared hold; otherwise the first could upgrade
    // alone and return 0.
    ++shared_count;
    while (!both_shared) platform::sleep_ms(1);
    first_result = lock.upgrade();  // waits for the second reader
    lock.leave_exclusive();
  });
  threads.start([&] {
    lock.enter_shared();
    ++shared_count;
    while (!both_shared) platform::sleep_ms(1);
    // Fixes the order: the first thread must already be waiting when the second asks.
    ASSERT_TRUE(eventually([&] { return lock.writers_waiting() == 1; }));
    second_result = lock.upgrade();  // gets it at once, then holds it
    platform::sleep_ms(5);
    lock.leave_exclusive();
  });
  ASSERT_TRUE(eventually([&] { return shared_count == 2; }));
  both_shared = true;
  threads.join_all();
  EXPECT_EQ(second_result, 0);
  EXPECT_EQ(first_result, 1);
  EXPECT_EQ(lock.count(), 0);
}

// Two shared holds are set aside while the count is -1. leave_owner_shared takes one of them away,
// so leaving the exclusive hold brings the count back to 1 and not to 2.
TEST_F(RtLockTest, ExclusiveEntryOfAReaderKeepsItsSharedHoldsForLater) {
  RtLock& lock = make(kLockKindDefault);
  lock.enter_shared();
  lock.enter_shared();
  lock.enter_exclusive();
  EXPECT_EQ(lock.count(), -1);
  lock.leave_owner_shared();  // one of the two earlier shared holds
  lock.leave_exclusive();
  EXPECT_EQ(lock.count(), 1);  // back to the remaining shared hold
  EXPECT_FALSE(lock.held_exclusively_by_caller());
  lock.leave_shared();
  EXPECT_EQ(lock.count(), 0);
}

// Several threads mixing every operation: the exclusive sections never
// overlap, no update is lost and every thread finishes (no lost wake-up).
TEST_F(RtLockTest, ManyThreadsMixingOperationsAllFinishAndExcludeEachOther) {
  for (std::uint32_t kind : {kLockKindDefault, kLockKindOne}) {
    LockWord word{nullptr};
    create_lock(word, kind);
    RtLock& lock = *word.load();
    constexpr int kThreads = 8;
    constexpr int kRounds = 1500;
    std::atomic<int> inside_exclusive{0};
    std::atomic<int> overlaps{0};
    // Deliberately not atomic: only the lock protects it, so a failure to exclude could show up as
    // a wrong sum.
    long long total = 0;
    BoundedThreads threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.start([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          // The offset t starts the threads on different operations. 1500 rounds divide evenly by
          // 4, so each thread does every operation 375 times.
          const int op = (i + t) % 4;
          if (op == 0 || op == 3) {
            lock.enter_exclusive();
            if (op == 3) lock.enter_shared();
            // Anything but 1 after the increment means that another thread is inside an exclusive
            // section too.
            if (++inside_exclusive != 1) ++overlaps;
            ++total;
            --inside_exclusive;
            if (op == 3) lock.leave_shared();
            lock.leave_exclusive();
          } else if (op == 1) {
            SharedGuard guard(lock);
            if (inside_exclusive != 0) ++overlaps;
          } else {
            lock.enter_shared();
            (void)lock.upgrade();
            // Whether upgrade() returned 0 or 1, the lock is now held exclusively, so the result
            // can be ignored.
            if (++inside_exclusive != 1) ++overlaps;
            ++total;
            --inside_exclusive;
            lock.leave_exclusive();
          }
        }
      });
    }
    threads.join_all();
    EXPECT_EQ(overlaps, 0);
    // 8 x 1500 x 3 / 4 = 9000 additions.
    EXPECT_EQ(total, kThreads * kRounds * 3 / 4);  // ops 0, 2 and 3 count
    EXPECT_EQ(lock.count(), 0);
    EXPECT_EQ(lock.writers_waiting(), 0u);
    EXPECT_EQ(lock.readers_waiting(), 0u);
    destroy_lock(word, 0);
  }
}

TEST_F(RtLockTest, CreationKindsGiveTheirFlagsAndTheListedLocksAreCounted) {
  const std::uint32_t listed = listed_lock_count();
  LockWord unlisted{nullptr};
  // Two flags are combined here: the kind, and the bit that keeps the lock out of the listed
  // count.
  create_lock(unlisted, kLockKindOne | kLockUnlisted);
  EXPECT_EQ(listed_lock_count(), listed);
  EXPECT_EQ(unlisted.load()->flags(), kLockKindOne | kLockUnlisted);
  RtLock& lock = make(kLockKindDefault);
  EXPECT_EQ(lock.flags(), kLockWriterPriority);
  EXPECT_EQ(listed_lock_count(), listed + 1);
  // The fixture only clears word_, so this lock has to be destroyed here.
  destroy_lock(unlisted, 0);
}

TEST_F(RtLockTest, TolerantKindsAcceptASetOrEmptyWord) {
  make(kLockKindDefault);
  RtLock* first = word_.load();
  // With the tolerant bit an occupied word keeps its lock; without it the same call ends the
  // program with error 108.
  create_lock(word_, kLockKindDefault | kLockTolerant);
  EXPECT_EQ(word_.load(), first);
  destroy_lock(word_, 0);
  EXPECT_EQ(word_.load(), nullptr);
  destroy_lock(word_, kLockTolerant);
  // The word is empty at this point, so ensure_lock has to make the lock, and it returns the one
  // now stored in the word.
  RtLock* made = &ensure_lock(word_, kLockKindDefault);
  EXPECT_EQ(made, word_.load());
}

TEST(RtLockDeathTest, CreatingInAnOccupiedWordIsError108) {
  EXPECT_DEATH(
      {
        LockWord word{nullptr};
        create_lock(word, kLockKindDefault);
        create_lock(word, kLockKindDefault);
      },
      "108");
}

// The kind passed has no tolerant bit, so an empty word is an error here, unlike in the fixture's
// TearDown.
TEST(RtLockDeathTest, DestroyingAnEmptyWordIsError108) {
  EXPECT_DEATH(
      {
        LockWord word{nullptr};
        destroy_lock(word, kLockKindOne);
      },
      "108");
}

TEST(GlobalLocks, FinalisationWaitReturnsHoldingTheFirstLock) {
  global_locks_initialise();
  // The mask keeps the two kind bits and drops the other flags.
  EXPECT_EQ(global_lock(GlobalLock::kFirst).flags() & 0x3u, kLockKindOne);
  EXPECT_EQ(global_lock(GlobalLock::kSecond).flags() & 0x3u, kLockKindTwo);
  enter_critical_runtime_section();
  EXPECT_EQ(threads_inside_critical_sections(), 1u);
  std::atomic<bool> waited{false};
  BoundedThreads threads;
  threads.start([&] {
    wait_until_no_thread_inside();
    waited = true;
    // The wait returns with the first lock held by this thread, so this thread has to leave it; a
    // leave by another thread would change nothing.
    global_lock(GlobalLock::kFirst).leave_exclusive();
  });
  // Gives the other thread time to return too early, which it must not do while the main thread is
  // inside a critical section.
  platform::sleep_ms(20);
  EXPECT_FALSE(waited);
  leave_critical_runtime_section();
  threads.join_all();
  EXPECT_TRUE(waited);
  global_locks_finalise();
}

}  // namespace
}  // namespace druv::rtcore
