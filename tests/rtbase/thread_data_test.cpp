/*
 * Checks data that belongs to a thread: blocks made through a ThreadDataKey, the thread context,
 * and the chain of memory blocks released at thread end. A key makes a thread's block at its first
 * get(), runs the constructor on it, and runs the destructor when the thread ends or the key is
 * destroyed. The tests count these calls and compare memory_in_use() before and after. Worker
 * threads must be joined before the counts are read, since the release happens as they end.
 */
#include "rtbase/thread_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "bounded_threads.h"
#include "platform/thread.h"
#include "rtbase/memory.h"
#include "rtbase/thread_context.h"

namespace druv::rtcore {
namespace {

using testing::BoundedThreads;

// Atomic because four threads may run the constructor at once. The zero flag starts true and is
// only ever cleared, so one bad block is enough to fail the test.
struct Counts {
  std::atomic<int> constructed{0};
  std::atomic<int> destroyed{0};
  std::atomic<bool> zero_before_constructor{true};
};

struct Data {
  std::uint32_t owner_thread;
  std::uint32_t argument_seen;
  char rest[32];
};

void construct(ThreadIdentity& owner, void* data, void* argument) {
  auto* counts = static_cast<Counts*>(argument);
  const char zeros[sizeof(Data)] = {};
  // Must come before the fields are written: it proves that the block arrives zeroed.
  if (std::memcmp(data, zeros, sizeof zeros) != 0) counts->zero_before_constructor = false;
  auto* d = static_cast<Data*>(data);
  d->owner_thread = owner.thread_id;
  d->argument_seen = 1;
  ++counts->constructed;
}

// The destructor receives only the block, so the counters reach it through this global. A test has
// to set it before its key makes a block.
Counts* destroy_counts = nullptr;
void destroy(void*) { ++destroy_counts->destroyed; }

TEST(ThreadDataKey, EachThreadGetsItsBlockMadeOnceAndReleasedWhenItEnds) {
  static Counts counts;
  destroy_counts = &counts;
  auto* key = new ThreadDataKey(sizeof(Data), &construct, &destroy, &counts);
  auto* mine = static_cast<Data*>(key->get());
  EXPECT_EQ(key->get(), mine);
  EXPECT_EQ(mine->owner_thread, platform::current_thread_id());
  EXPECT_EQ(mine->argument_seen, 1u);
  BoundedThreads threads;
  for (int i = 0; i < 4; ++i) {
    threads.start([key] {
      // find() only looks and returns null in a new thread; get() is what makes the block.
      EXPECT_EQ(key->find(), nullptr);
      auto* data = static_cast<Data*>(key->get());
      EXPECT_EQ(data->owner_thread, platform::current_thread_id());
    });
  }
  threads.join_all();
  // One block for the test's own thread and four for the workers. The workers' blocks go at thread
  // end, which leaves one for destroy() to release.
  EXPECT_EQ(counts.constructed, 5);
  EXPECT_EQ(counts.destroyed, 4);  // the four threads ended
  EXPECT_EQ(key->block_count(), 1u);
  EXPECT_TRUE(counts.zero_before_constructor);

  key->destroy();
  EXPECT_EQ(counts.destroyed, 5);
  EXPECT_EQ(key->state(), ThreadDataKey::State::kDestroyed);
  EXPECT_EQ(key->find(), nullptr);
}

// destroy() releases the caller's block at once, so the count is 1, but the worker's block stays
// and the key remains in kDestroying. The worker's end brings the count to 2 and completes the
// destruction.
TEST(ThreadDataKey, DestroyWhileOtherThreadsHoldBlocksWaitsForThemToEnd) {
  static Counts counts;
  destroy_counts = &counts;
  auto* key = new ThreadDataKey(sizeof(Data), &construct, &destroy, &counts);
  std::atomic<bool> have_block{false};
  std::atomic<bool> end_thread{false};
  BoundedThreads threads;
  threads.start([&] {
    (void)key->get();
    // Set after get(), so that the key is not destroyed before the worker owns a block.
    have_block = true;
    while (!end_thread) platform::sleep_ms(1);
    EXPECT_NE(key->find(), nullptr);  // its block stays usable
  });
  ASSERT_TRUE(testing::eventually([&] { return have_block.load(); }));
  (void)key->get();
  key->destroy();
  EXPECT_EQ(key->state(), ThreadDataKey::State::kDestroying);
  EXPECT_EQ(counts.destroyed, 1);
  end_thread = true;
  threads.join_all();
  EXPECT_EQ(counts.destroyed, 2);
  EXPECT_EQ(key->state(), ThreadDataKey::State::kDestroyed);
}

TEST(ThreadDataKey, BlocksAreCountedByTheMemoryManager) {
  auto* key = new ThreadDataKey(1000, nullptr, nullptr);
  const std::uint32_t before = memory_in_use();
  (void)key->get();
  // A block of 1000 bytes is counted as 1020: 16 in addition to the data, and 4 more.
  EXPECT_EQ(memory_in_use(), before + 16 + 1000 + 4);
  key->destroy();
  EXPECT_EQ(memory_in_use(), before);
}

// After destruction find() returns null, but get() ends the process with 198 in its message, hence
// the death test.
TEST(ThreadDataKeyDeathTest, LookupAfterDestructionIsError198) {
  EXPECT_DEATH(
      {
        auto* key = new ThreadDataKey(8, nullptr, nullptr);
        key->destroy();
        (void)key->get();
      },
      "198");
}

TEST(ThreadContext, IsMadeOnFirstUseWithTheForeignCallerMark) {
  BoundedThreads threads;
  // A new thread is needed here, as the test's own thread may already have a context.
  threads.start([] {
    EXPECT_EQ(find_thread_context(), nullptr);
    ThreadContext& context = thread_context();
    EXPECT_TRUE(context.foreign_caller);
    EXPECT_EQ(context.current_program, nullptr);
    EXPECT_EQ(find_thread_context(), &context);
    EXPECT_EQ(thread_record().service_magic, kThreadServiceAlive);
  });
  threads.join_all();
}

TEST(ThreadContext, ThreadChainIsReleasedWhenTheThreadEnds) {
  static std::atomic<int> released{0};
  const std::uint32_t before = memory_in_use();
  BoundedThreads threads;
  threads.start([] {
    void* block = allocate_block(64, &thread_chain(), [](void*) { ++released; });
    ASSERT_NE(block, nullptr);
  });
  threads.join_all();
  EXPECT_EQ(released, 1);
  // Measured from before the thread started, so whatever else the thread allocated must be gone
  // too.
  EXPECT_EQ(memory_in_use(), before);
}

}  // namespace
}  // namespace druv::rtcore
