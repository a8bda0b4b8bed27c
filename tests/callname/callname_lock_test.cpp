// The readers-writer lock of the call-by-name service: re-entrance of the
// exclusive owner, shared holds of the owner, upgrade, and exclusion of
// other threads (bounded waits only).
#include "rtcore/callname_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace druv::rtcore {
namespace {

TEST(CallNameLock, TheExclusiveOwnerMayEnterAgainAndTakeItShared) {
  CallNameLock lock;
  lock.lock();
  lock.lock();
  lock.lock_shared();
  lock.unlock_shared();
  lock.unlock();
  lock.unlock();
  lock.lock_shared();  // free again
  lock.unlock_shared();
}

TEST(CallNameLock, AWriterWaitsForReadersAndReadersForTheWriter) {
  CallNameLock lock;
  std::atomic<bool> writer_in{false};
  lock.lock_shared();
  std::thread writer([&] {
    ExclusiveHold hold(lock);
    writer_in = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(writer_in.load());
  lock.unlock_shared();
  while (!writer_in.load()) std::this_thread::yield();
  {
    SharedHold hold(lock);  // waits until the writer has left
  }
  writer.join();
}

TEST(CallNameLock, AnUncontendedUpgradeReportsNoIntervention) {
  CallNameLock lock;
  lock.lock_shared();
  EXPECT_FALSE(lock.upgrade());
  lock.unlock();
}

TEST(CallNameLock, AnUpgradeWaitsUntilTheOtherReadersHaveLeft) {
  CallNameLock lock;
  std::atomic<bool> reader_in{false};
  std::atomic<bool> reader_left{false};
  std::thread reader([&] {
    lock.lock_shared();
    reader_in = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    reader_left = true;
    lock.unlock_shared();
  });
  while (!reader_in.load()) std::this_thread::yield();
  lock.lock_shared();
  EXPECT_FALSE(lock.upgrade());
  EXPECT_TRUE(reader_left.load());
  lock.unlock();
  reader.join();
}

}  // namespace
}  // namespace druv::rtcore
