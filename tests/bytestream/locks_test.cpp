// Byte-range locks, the semaphore and deny modes through the exported
// routines: between two handles of one process, between two processes, and
// between threads, with every wait bounded in time.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bytestream_test_support.h"
#include "routine_calls.h"
#include "rtfile/bytestream/lock_placement.h"

namespace druv::testing {
namespace {

// Checks which requests are granted or refused when handles compete for byte ranges, the semaphore
// or the whole file. Most tests open two handles on one ten-byte file and let them ask in turn;
// the ranges may lie far beyond its end. A lock request answers 0 when newly granted, 1 when the
// handle already holds it and kRecordLocked on a conflict, while freeing a lock that is not held
// answers 2. Child processes are kept in step by one-letter messages, and the tests of waiting
// threads watch an atomic result until a deadline.
constexpr std::uint16_t kWaitFlag = 4;
// The flags combine: the placement table uses 12 for a semaphore request that also waits.
constexpr std::uint16_t kSemaphoreFlag = 8;

class LocksTest : public ::testing::Test {
 protected:
  // The deny-mode tests rely on this length of ten to see whether a create emptied the file.
  void SetUp() override { write_file_contents(file(), "0123456789"); }

  std::string file() const { return dir_.path("f"); }

  // Opens with kDenyNone so that several handles can be open at once and the locks alone decide
  // the outcome.
  std::uint32_t open_handle(std::uint8_t access = kBoth) {
    Opened opened = open_named(file(), access, kDenyNone);
    EXPECT_EQ(opened.status, 0u);
    return opened.handle;
  }

  TempDir dir_;
};

TEST_F(LocksTest, SecondLockThroughOneHandleAndThroughAnother) {
  std::uint32_t first = open_handle();
  std::uint32_t second = open_handle();
  EXPECT_EQ(get_lock(first, 100, 10), 0u);
  // Asking again for a held range is no conflict: the handle gets 1, and no second lock needs
  // freeing.
  EXPECT_EQ(get_lock(first, 100, 10), 1u);
  EXPECT_EQ(get_lock(first, 105, 1), 1u);  // an offset inside a held lock
  EXPECT_EQ(get_lock(second, 100, 10), kRecordLocked);
  // The held range is 100 to 109, so a lock from 109 shares its last byte, while one from 110 just
  // misses it.
  EXPECT_EQ(get_lock(second, 109, 5), kRecordLocked);
  EXPECT_EQ(get_lock(second, 110, 5), 0u);
  EXPECT_EQ(close_handle(first), 0u);  // closing releases its locks
  EXPECT_EQ(get_lock(second, 100, 10), 0u);
  EXPECT_EQ(close_handle(second), 0u);
}

TEST_F(LocksTest, AHandleCannotLockOverItsOwnLocks) {
  std::uint32_t h = open_handle();
  EXPECT_EQ(get_lock(h, 100, 10), 0u);
  // 95 to 104 overlaps the held 100 to 109 without lying inside it, so it is refused even to the
  // same handle. Once the old lock is freed the same request succeeds.
  EXPECT_EQ(get_lock(h, 95, 10), kRecordLocked);
  EXPECT_EQ(free_lock(h, 100, 10), 0u);
  EXPECT_EQ(get_lock(h, 95, 10), 0u);
  EXPECT_EQ(close_handle(h), 0u);
}

TEST_F(LocksTest, TestLockLeavesTheRangeFree) {
  std::uint32_t first = open_handle();
  std::uint32_t second = open_handle();
  // test_lock gives the answer a lock request would get but keeps nothing, which is why the other
  // handle can take the range next.
  EXPECT_EQ(test_lock(first, 40, 4), 0u);
  EXPECT_EQ(get_lock(second, 40, 4), 0u);
  EXPECT_EQ(test_lock(first, 41, 1), kRecordLocked);
  EXPECT_EQ(test_lock(second, 40, 4), 1u);
  EXPECT_EQ(close_handle(first), 0u);
  EXPECT_EQ(close_handle(second), 0u);
}

TEST_F(LocksTest, FreeLockNamesTheRangeExactly) {
  std::uint32_t first = open_handle();
  std::uint32_t second = open_handle();
  EXPECT_EQ(get_lock(first, 10, 4), 0u);
  // The start matches but the length does not, so nothing is freed. The conflict seen below by the
  // second handle proves that the whole lock is still there.
  EXPECT_EQ(free_lock(first, 10, 2), 2u);
  EXPECT_EQ(free_lock(second, 10, 4), 2u);  // not its lock
  EXPECT_EQ(get_lock(second, 10, 1), kRecordLocked);
  EXPECT_EQ(free_lock(first, 10, 4), 0u);
  EXPECT_EQ(free_lock(first, 10, 4), 2u);
  EXPECT_EQ(get_lock(second, 10, 1), 0u);
  EXPECT_EQ(close_handle(first), 0u);
  EXPECT_EQ(close_handle(second), 0u);
}

TEST_F(LocksTest, UnlockReleasesEveryRecordLockOfTheHandle) {
  std::uint32_t first = open_handle();
  std::uint32_t second = open_handle();
  // The ranges are 15 bytes apart, so each is a separate lock and none is answered with 1.
  for (std::uint64_t offset = 0; offset < 40 * 20; offset += 20) {
    ASSERT_EQ(get_lock(first, offset, 5), 0u);  // more than one table growth
  }
  EXPECT_EQ(get_lock(second, 400, 1), kRecordLocked);
  EXPECT_EQ(CBL_UNLOCK(&first), 0u);
  EXPECT_EQ(get_lock(second, 400, 1), 0u);
  // An answer of 0 and not 1 shows that the handle's own record of the lock is gone as well.
  EXPECT_EQ(get_lock(first, 0, 5), 0u);
  EXPECT_EQ(close_handle(first), 0u);
  EXPECT_EQ(close_handle(second), 0u);
}

TEST(LockPlacementTest, ByLockModeAndLargeFileSupport) {
  using rtfile::PlacedRange;
  // Without the semaphore flag, a lock with a length stays where it is. One of zero length becomes
  // a single byte moved up by 0x40000000, or by 0x4000000000000000 for large files, in modes 0 and
  // 1: 10 + 1073741824 = 1073741834. Mode 2 leaves it alone. With flag 8 the offset and length are
  // ignored: the semaphore is the top byte, except in mode 0 without large files, where it covers
  // 0x3FFFFFFF bytes from 0.
  struct Case {
    std::uint64_t offset, length;
    std::uint16_t flags;
    bool large;
    std::int32_t mode;
    PlacedRange placed;
  } cases[] = {
      {10, 0, 0, false, 1, {1073741834ull, 1}},
      {10, 0, 0, false, 0, {1073741834ull, 1}},
      {10, 0, 0, true, 1, {0x400000000000000Aull, 1}},
      {10, 0, 0, false, 2, {10, 0}},
      {10, 5, 0, false, 1, {10, 5}},
      {10, 5, 0, true, 0, {10, 5}},
      {10, 5, 8, false, 0, {0, 0x3FFFFFFF}},
      {10, 5, 8, false, 1, {0x7FFFFFFF, 1}},
      {10, 5, 8, false, 2, {0x7FFFFFFF, 1}},
      {10, 5, 8, true, 0, {0x7FFFFFFFFFFFFFFFull, 1}},
      {10, 5, 12, true, 2, {0x7FFFFFFFFFFFFFFFull, 1}},
  };
  for (const Case& c : cases) {
    // Packs the fields into one number that differs for each row: the last row gives 10 + 500 +
    // 12000 + 20000 + 1 = 32511.
    SCOPED_TRACE(c.offset + c.length * 100 + c.flags * 1000 + c.mode * 10000 + c.large);
    EXPECT_EQ(rtfile::place_lock(c.offset, c.length, c.flags, c.large, c.mode), c.placed);
  }
}

TEST_F(LocksTest, ZeroLengthLocksAreMovedByLockMode) {
  {
    // Each mode has its own block, so the handles of one are closed before the next mode is set.
    LockModeScope mode(1);
    std::uint32_t first = open_handle();
    std::uint32_t second = open_handle();
    EXPECT_EQ(get_lock(first, 10, 0), 0u);
    EXPECT_EQ(test_lock(second, 1073741834ull, 1), kRecordLocked);
    EXPECT_EQ(test_lock(second, 10, 1), 0u);
    EXPECT_EQ(get_lock(second, 10, 0), kRecordLocked);
    EXPECT_EQ(get_lock(first, 10, 0), 1u);
    // The caller frees with the numbers it locked with, 10 and 0; moving the range is left to the
    // routines.
    EXPECT_EQ(free_lock(first, 10, 0), 0u);
    EXPECT_EQ(get_lock(second, 10, 0), 0u);
    EXPECT_EQ(close_handle(first), 0u);
    EXPECT_EQ(close_handle(second), 0u);
  }
  {
    LockModeScope mode(2);
    std::uint32_t first = open_handle();
    std::uint32_t second = open_handle();
    EXPECT_EQ(get_lock(first, 10, 0), 0u);  // a zero-length lock: excludes nothing
    EXPECT_EQ(test_lock(second, 10, 1), 0u);
    EXPECT_EQ(test_lock(second, 1073741834ull, 1), 0u);
    // Although it excludes nobody, the lock is still recorded, so freeing it answers 0 and not 2.
    EXPECT_EQ(free_lock(first, 10, 0), 0u);
    EXPECT_EQ(close_handle(first), 0u);
    EXPECT_EQ(close_handle(second), 0u);
  }
}

TEST_F(LocksTest, SemaphoreExcludesOtherHandlesUntilFreed) {
  // The mode may change which bytes stand for the semaphore, but callers must see the same
  // behaviour in all of them.
  for (std::int32_t lock_mode : {0, 1, 2}) {
    SCOPED_TRACE(lock_mode);
    LockModeScope mode(lock_mode);
    std::uint32_t first = open_handle();
    std::uint32_t second = open_handle();
    std::uint8_t number = 1;
    EXPECT_EQ(CBL_SET_SEMAPHORE(&first, &number), 0u);
    // Setting a semaphore waits while another handle holds it, so the test probes with test_lock,
    // which answers at once. The flag decides the place, so the offset and length are just zeros.
    EXPECT_EQ(test_lock(second, 0, 0, kSemaphoreFlag), kRecordLocked);
    EXPECT_EQ(CBL_SET_SEMAPHORE(&first, &number), 0u);  // already held: at once
    EXPECT_EQ(CBL_FREE_SEMAPHORE(&first, &number), 0u);
    EXPECT_EQ(test_lock(second, 0, 0, kSemaphoreFlag), 0u);
    EXPECT_EQ(CBL_FREE_SEMAPHORE(&first, &number), 0u);  // not held: still 0
    EXPECT_EQ(close_handle(first), 0u);
    EXPECT_EQ(close_handle(second), 0u);
  }
}

TEST_F(LocksTest, SemaphoreOfALargeFileSitsOnTheTopByte) {
  Opened large = open_named(file(), kBoth | kLarge);
  Opened other_large = open_named(file(), kBoth | kLarge);
  ASSERT_EQ(large.status, 0u);
  ASSERT_EQ(other_large.status, 0u);
  std::uint32_t small = open_handle();
  std::uint8_t number = 0;
  EXPECT_EQ(CBL_SET_SEMAPHORE(&large.handle, &number), 0u);
  EXPECT_EQ(test_lock(other_large.handle, 0, 0, kSemaphoreFlag), kRecordLocked);
  // Handles with and without kLarge put the semaphore on different bytes, 0x7FFFFFFFFFFFFFFF and
  // 0x7FFFFFFF, and so do not exclude each other.
  EXPECT_EQ(test_lock(small, 0, 0, kSemaphoreFlag), 0u);  // 0x7FFFFFFF is free
  EXPECT_EQ(test_lock(small, 0x7FFFFFFF, 1), 0u);
  EXPECT_EQ(close_handle(large.handle), 0u);  // closing frees the semaphore
  EXPECT_EQ(test_lock(other_large.handle, 0, 0, kSemaphoreFlag), 0u);
  EXPECT_EQ(close_handle(other_large.handle), 0u);
  EXPECT_EQ(close_handle(small), 0u);
}

TEST_F(LocksTest, RecordLocksMayNotReachTheReservedBytes) {
  std::uint32_t h = open_handle();
  // The reserved bytes begin at this offset. The next request starts below them but runs into
  // them, and 0x8000000000000000 is past the largest signed 64-bit offset.
  EXPECT_EQ(get_lock(h, 0x7FFFFFFFFFFFFFF0ull, 1), kOtherError);
  EXPECT_EQ(get_lock(h, 0x7FFFFFFFFFFFFFE0ull, 0x20), kOtherError);
  EXPECT_EQ(get_lock(h, 0x8000000000000000ull, 1), kOtherError);
  // 0x10 bytes from here end at 0x7FFFFFFFFFFFFFEF, the last byte that may be locked.
  EXPECT_EQ(get_lock(h, 0x7FFFFFFFFFFFFFE0ull, 0x10), 0u);
  EXPECT_EQ(close_handle(h), 0u);
}

TEST_F(LocksTest, ReadOnlyHandlesLockToo) {
  // The access mode limits reading and writing, not locking: a reader can shut out a writer.
  std::uint32_t reader = open_handle(kRead);
  std::uint32_t writer = open_handle(kWrite);
  EXPECT_EQ(get_lock(reader, 5, 1), 0u);
  EXPECT_EQ(get_lock(writer, 5, 1), kRecordLocked);
  EXPECT_EQ(close_handle(reader), 0u);
  EXPECT_EQ(get_lock(writer, 5, 1), 0u);
  EXPECT_EQ(close_handle(writer), 0u);
}

// A file the system lets nobody write (immutable), so that the handles get
// read-only descriptors: exclusive locks and deny modes still work.
class ImmutableFile {
 public:
  // Setting the flag needs a privilege and a file system that knows it. If either is lacking,
  // set() stays false and the test is skipped.
  explicit ImmutableFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    int flags = 0;
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      // The current flags are read first so that no other flag of the file is changed.
      flags |= FS_IMMUTABLE_FL;
      set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  // An immutable file cannot be deleted, so the flag has to go before the temporary directory
  // does. As a local of the test body, this object is destroyed before the fixture's members.
  ~ImmutableFile() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      (void)::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool set() const { return set_; }

 private:
  // Kept open for the object's whole life, because the destructor clears the flag through it.
  int fd_;
  bool set_ = false;
};

TEST_F(LocksTest, HandlesOnReadOnlyDescriptors) {
  ImmutableFile immutable(file());
  if (!immutable.set()) GTEST_SKIP() << "the file system cannot make the file immutable";
  EXPECT_EQ(open_named(file(), kBoth).status, 0x3925u);  // nobody may write it
  Opened first = open_named(file(), kRead, kDenyWrite);
  Opened second = open_named(file(), kRead, kDenyNone);
  ASSERT_EQ(first.status, 0u);
  ASSERT_EQ(second.status, 0u);
  // Refused because readers already have the file open, which a deny-read open cannot accept.
  EXPECT_EQ(open_named(file(), kRead, kDenyRead).status, kFileLocked);
  EXPECT_EQ(read_at(first.handle, 0, 4).data, "0123");
  EXPECT_EQ(get_lock(first.handle, 3, 2), 0u);
  EXPECT_EQ(get_lock(second.handle, 4, 1), kRecordLocked);
  std::uint8_t number = 0;
  EXPECT_EQ(CBL_SET_SEMAPHORE(&second.handle, &number), 0u);
  EXPECT_EQ(test_lock(first.handle, 0, 0, kSemaphoreFlag), kRecordLocked);
  EXPECT_EQ(CBL_FREE_SEMAPHORE(&second.handle, &number), 0u);
  EXPECT_EQ(test_lock(first.handle, 0, 0, kSemaphoreFlag), 0u);
  EXPECT_EQ(free_lock(first.handle, 3, 2), 0u);
  EXPECT_EQ(get_lock(second.handle, 4, 1), 0u);
  EXPECT_EQ(close_handle(first.handle), 0u);
  EXPECT_EQ(close_handle(second.handle), 0u);
}

TEST_F(LocksTest, LocksConflictBetweenProcesses) {
  std::string name = file();
  // 'L' tells the parent that the range and the semaphore are held, 'S' that the semaphore is free
  // again. Between them the child blocks in receive, so its locks stay in place while the parent
  // probes. The exit code names the step that failed.
  ChildProcess child([&](const ChildChannel& channel) {
    Opened theirs = open_named(name);
    if (theirs.status != 0 || get_lock(theirs.handle, 100, 10) != 0) return 1;
    std::uint8_t number = 0;
    if (CBL_SET_SEMAPHORE(&theirs.handle, &number) != 0) return 2;
    channel.send('L');
    channel.receive();
    if (CBL_FREE_SEMAPHORE(&theirs.handle, &number) != 0) return 3;
    channel.send('S');
    channel.receive();
    return close_handle(theirs.handle) == 0 ? 0 : 4;
  });
  ASSERT_EQ(child.receive(), 'L');
  std::uint32_t mine = open_handle();
  EXPECT_EQ(get_lock(mine, 105, 1), kRecordLocked);
  EXPECT_EQ(test_lock(mine, 100, 10), kRecordLocked);
  EXPECT_EQ(test_lock(mine, 0, 0, kSemaphoreFlag), kRecordLocked);
  // Byte 110 lies just after the child's range. This lock stays held and does not get in the way
  // of the later request for 100 to 109.
  EXPECT_EQ(get_lock(mine, 110, 1), 0u);
  child.send('s');
  // Without this message the semaphore might still be held, and the next call would wait for it.
  ASSERT_EQ(child.receive(), 'S');
  std::uint8_t number = 0;
  EXPECT_EQ(CBL_SET_SEMAPHORE(&mine, &number), 0u);  // free now: no wait
  EXPECT_EQ(CBL_FREE_SEMAPHORE(&mine, &number), 0u);
  // Must come before the waiting lock: the child gives up its range by closing, and it closes
  // after this letter.
  child.send('c');
  EXPECT_EQ(get_lock(mine, 100, 10, kWaitFlag), 0u);  // waits for the child's close
  EXPECT_EQ(child.join(), 0);
  EXPECT_EQ(close_handle(mine), 0u);
}

TEST_F(LocksTest, AWaitingThreadLetsTheHolderFreeTheLock) {
  std::uint32_t holder = open_handle();
  std::uint32_t waiter = open_handle();
  ASSERT_EQ(get_lock(holder, 7, 1), 0u);
  // The start value means that the call has not returned yet; the loops below watch for it to
  // change.
  std::atomic<std::uint32_t> waited{0xFFFFFFFF};
  std::thread thread([&] { waited = get_lock(waiter, 7, 1, kWaitFlag); });
  // Gives the thread time to begin waiting. If it starts later the test still passes, but then the
  // wait itself is not exercised.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(waited.load(), 0xFFFFFFFFu);  // still waiting
  // Needs the handle lock, which the waiting thread gives up between tries.
  EXPECT_EQ(free_lock(holder, 7, 1), 0u);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waited.load() == 0xFFFFFFFFu && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Reached with the marker still set only after ten seconds. The close makes the waiting call
  // return, so that join cannot hang and the failure is reported.
  if (waited.load() == 0xFFFFFFFFu) (void)close_handle(waiter);  // ends the wait
  thread.join();
  EXPECT_EQ(waited.load(), 0u);
  // The waiter now really owns the byte, so the former holder is the one refused.
  EXPECT_EQ(get_lock(holder, 7, 1), kRecordLocked);
  EXPECT_EQ(close_handle(holder), 0u);
  EXPECT_EQ(close_handle(waiter), 0u);
}

TEST_F(LocksTest, AWaitEndsWhenItsHandleIsClosed) {
  std::uint32_t holder = open_handle();
  std::uint32_t waiter = open_handle();
  ASSERT_EQ(get_lock(holder, 7, 1), 0u);
  std::atomic<std::uint32_t> waited{0xFFFFFFFF};
  std::thread thread([&] { waited = get_lock(waiter, 7, 1, kWaitFlag); });
  // If the thread is slower than this, it asks with a handle already closed and gets kBadHandle
  // just the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(close_handle(waiter), 0u);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waited.load() == 0xFFFFFFFFu && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // If the close did not end the wait, freeing the lock lets the waiter have it, so that join
  // returns and the check below fails.
  if (waited.load() == 0xFFFFFFFFu) (void)free_lock(holder, 7, 1);
  thread.join();
  EXPECT_EQ(waited.load(), kBadHandle);
  EXPECT_EQ(close_handle(holder), 0u);
}

TEST_F(LocksTest, WaitingLocksSerialiseThreadsWithTheirOwnHandles) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  std::uint32_t setup = open_handle();
  // The shared counter lies in bytes 16 to 23, and eight zero bytes are a big-endian 0.
  ASSERT_EQ(write_at(setup, 16, std::string(8, '\0')), 0u);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread needs a handle of its own: on a shared one a second request would be answered
      // with 1 and would not keep the threads apart.
      std::uint32_t h = open_handle();
      for (int round = 0; round < kRounds; ++round) {
        // The lock covers reading, adding and writing back. Without it two threads could read the
        // same value, and one of the increments would be lost.
        if (get_lock(h, 16, 8, kWaitFlag) != 0) ++failures;
        ReadResult counter = read_at(h, 16, 8);
        std::uint64_t value = platform::load_be64(counter.data.data());
        std::string next(8, '\0');
        platform::store_be64(next.data(), value + 1);
        if (write_at(h, 16, next) != 0) ++failures;
        if (free_lock(h, 16, 8) != 0) ++failures;
      }
      if (close_handle(h) != 0) ++failures;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  ReadResult counter = read_at(setup, 16, 8);
  // 4 threads of 150 rounds make 600; a smaller number would mean lost increments.
  EXPECT_EQ(platform::load_be64(counter.data.data()), std::uint64_t{kThreads * kRounds});
  EXPECT_EQ(close_handle(setup), 0u);
}

// One row is two opens of the same file: the second is tried while the first is still open and
// must give second_status. The check works both ways, since the second open's deny mode is also
// held against the access the first already has.
struct DenyCase {
  const char* name;
  std::uint8_t first_access, first_deny;
  std::uint8_t second_access, second_deny;
  bool second_create;
  std::uint32_t second_status;
};

// The create row asks for read access alone and is still refused by deny-write, because creating
// would empty the file.
const DenyCase kDenyCases[] = {
    {"deny none both ways", kBoth, kDenyNone, kBoth, kDenyNone, false, 0},
    {"exclusive keeps readers out", kBoth, kDenyBoth, kRead, kDenyNone, false, kFileLocked},
    {"deny write keeps writers out", kRead, kDenyWrite, kWrite, kDenyNone, false, kFileLocked},
    {"deny write lets readers in", kRead, kDenyWrite, kRead, kDenyNone, false, 0},
    {"a writer keeps deny-write out", kWrite, kDenyNone, kRead, kDenyWrite, false, kFileLocked},
    {"deny read keeps readers out", kWrite, kDenyRead, kRead, kDenyNone, false, kFileLocked},
    {"deny read lets writers in", kWrite, kDenyRead, kWrite, kDenyNone, false, 0},
    {"a reader keeps exclusive out", kRead, kDenyNone, kBoth, kDenyBoth, false, kFileLocked},
    {"deny write keeps create out", kRead, kDenyWrite, kRead, kDenyNone, true, kFileLocked},
};

TEST_F(LocksTest, DenyModesBetweenTwoHandles) {
  for (const DenyCase& c : kDenyCases) {
    SCOPED_TRACE(c.name);
    Opened first = open_named(file(), c.first_access, c.first_deny);
    ASSERT_EQ(first.status, 0u);
    Opened second = open_named(file(), c.second_access, c.second_deny, c.second_create);
    EXPECT_EQ(second.status, c.second_status);
    if (second.status == 0) {
      EXPECT_EQ(close_handle(second.handle), 0u);
    }
    // A refused create must leave the contents alone. The table's one create is refused, so each
    // row expects 10 here.
    EXPECT_EQ(size_of_file(file()), c.second_status == 0 && c.second_create ? 0 : 10);
    write_file_contents(file(), "0123456789");
    EXPECT_EQ(close_handle(first.handle), 0u);
    // The same access and deny mode succeed once the first handle is closed, so the refusal came
    // from that handle and not from the request.
    Opened later = open_named(file(), c.second_access, c.second_deny);
    EXPECT_EQ(later.status, 0u);
    EXPECT_EQ(close_handle(later.handle), 0u);
  }
}

TEST_F(LocksTest, DenyModesBetweenProcesses) {
  std::string name = file();
  for (const DenyCase& c : kDenyCases) {
    SCOPED_TRACE(c.name);
    ChildProcess child([&](const ChildChannel& channel) {
      Opened theirs = open_named(name, c.first_access, c.first_deny);
      if (theirs.status != 0) return 1;
      channel.send('O');
      channel.receive();
      return 0;  // the process ends with the file open
    });
    // Waiting for the letter makes sure the child's open comes first; otherwise the two roles
    // could be swapped.
    ASSERT_EQ(child.receive(), 'O');
    Opened mine = open_named(name, c.second_access, c.second_deny, c.second_create);
    EXPECT_EQ(mine.status, c.second_status);
    if (mine.status == 0) {
      EXPECT_EQ(close_handle(mine.handle), 0u);
    }
    write_file_contents(name, "0123456789");
    child.send('x');
    // Join returns after the process has ended, so the open that follows shows that a deny mode
    // goes away with its process, even without a close.
    EXPECT_EQ(child.join(), 0);
    Opened later = open_named(name, c.second_access, c.second_deny);
    EXPECT_EQ(later.status, 0u);
    EXPECT_EQ(close_handle(later.handle), 0u);
  }
}

}  // namespace
}  // namespace druv::testing
