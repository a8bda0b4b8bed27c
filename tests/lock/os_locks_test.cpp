// Record locks, the network whole-file lock, lock files and the semaphore
// on real files through the stripe layer: between two opens of one process
// (two handles exclude each other) and between two processes (a forked
// child that talks over pipes; every wait is bounded).
#include <gtest/gtest.h>

#include <string>

#include "bytestream/bytestream_test_support.h"
#include "lock/lock_test_support.h"
#include "xfh/lock/file_lock_state.h"
#include "xfh/lock/lock_file.h"
#include "xfh/lock/lock_routines.h"
#include "xfh/lock/network_lock.h"
#include "xfh/lock/record_locks.h"
#include "xfh/locking.h"
#include "xfh/physical_files.h"

namespace druv::xfh {
namespace {

using testing::ChildChannel;
using testing::ChildProcess;
using testing::HandMadeOpen;
using testing::TempDir;

constexpr std::uint8_t AUTO = DRUV_LF18_AUTOMATIC_LOCK, MULTI = DRUV_LF18_MULTIPLE_LOCKS;
constexpr std::uint8_t kAccess = kAccessReadWrite | kAccessExactName | kAccessLargeFile;

// Each call makes a physical open of its own, so two calls with the same name give two handles
// that can lock against each other. A failed open comes back as kNoStripeHandle, which callers
// must check themselves.
StripeHandle open_handle(const std::string& name, std::uint8_t deny = kDenyNone) {
  PhysicalOpen r;
  r.name = name;
  r.access = kAccess;
  r.deny = deny;
  StripeHandle h = kNoStripeHandle;
  return physical_files().open_file(r, h) == 0 ? h : kNoStripeHandle;
}

// The contents do not matter to the locks. Some tests lock bytes past these 4096, such as position
// 4097 or those near 0x7FFFFFFD.
void make_file(const std::string& name) {
  testing::write_file_contents(name, std::string(4096, 'x'));
}

// A physical file of this process opened with its own handle.
struct SharedFile {
  FileContext file{};
  // Takes over the handle and uses it for both data and index. A test that wants two opens to
  // share ownership of locks builds both on one SharedFile; one that wants them to collide builds
  // two.
  explicit SharedFile(StripeHandle handle) {
    file.lock_scheme = LockScheme::kOperatingSystem;
    file.data_handle = file.index_handle = handle;
    file.read_semaphore = true;
  }
  // Closing data_handle is enough because index_handle holds the same value; closing both would
  // close one handle twice.
  ~SharedFile() {
    if (file.data_handle != kNoStripeHandle) (void)physical_files().close_file(file.data_handle);
  }
};

// Makes a single attempt and gives the status out through the pointer, since the Call ends with
// this function. A granted lock outlives the local ReadLock: it stays with the handle until it is
// released, and the conflict checks below depend on that.
ReadLockOutcome lock_record(HandMadeOpen& open, std::uint64_t position,
                            FileStatus* status = nullptr) {
  Call call = open.call(LockChoice::kLock);
  ReadLock lock(call);
  const ReadLockOutcome outcome = lock.lock(position);
  if (status != nullptr) *status = call.status();
  return outcome;
}

class OsLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_.path("data.dat");
    make_file(data_);
  }
  // The held semaphore is recorded outside any single open, so one left over from a failed test
  // would otherwise still be noted as held when the next test starts.
  void TearDown() override { release_held_semaphore(); }

  TempDir dir_;
  std::string data_;
};

TEST_F(OsLocks, TwoHandlesInOneProcessExcludeEachOther) {
  SharedFile one(open_handle(data_)), two(open_handle(data_));
  ASSERT_NE(one.file.data_handle, kNoStripeHandle);
  ASSERT_NE(two.file.data_handle, kNoStripeHandle);
  HandMadeOpen a(one.file, kLockTypeFull, AUTO | MULTI), b(two.file, kLockTypeFull, AUTO | MULTI);
  EXPECT_EQ(lock_record(a, 128), ReadLockOutcome::kGranted);
  FileStatus s;
  EXPECT_EQ(lock_record(b, 128, &s), ReadLockOutcome::kConflict);
  EXPECT_EQ(s, status::kRecordLocked);
  // Neighbouring positions are separate records: with 128 held by the other handle, 129 must still
  // be free.
  EXPECT_EQ(lock_record(b, 129), ReadLockOutcome::kGranted);
  // Testing through the holding handle finds the lock held and keeps it.
  Call a_test = a.call();
  bool held = false;
  EXPECT_EQ(test_record_lock(a_test, 128, &held), status::kOk);
  EXPECT_TRUE(held);
  EXPECT_EQ(lock_record(b, 128), ReadLockOutcome::kConflict);
  Call unlock = a.call();
  // Releasing through a fresh Call works because the lock belongs to the open's handle and not to
  // the Call that took it.
  EXPECT_EQ(release_all(unlock), status::kOk);
  EXPECT_EQ(lock_record(b, 128), ReadLockOutcome::kGranted);
}

// Ownership follows the handle, not the open. The second open asks for a position its handle
// already holds, so it is granted at once, but with kAlreadyHeld instead of kTaken, which tells
// the caller that this READ did not take the lock.
TEST_F(OsLocks, OpensSharingOneHandleDoNotBlockEachOther) {
  SharedFile one(open_handle(data_));
  HandMadeOpen a(one.file, kLockTypeFull, AUTO | MULTI), b(one.file, kLockTypeFull, AUTO | MULTI);
  EXPECT_EQ(lock_record(a, 256), ReadLockOutcome::kGranted);
  Call call = b.call(LockChoice::kLock);
  ReadLock lock(call);
  EXPECT_EQ(lock.lock(256), ReadLockOutcome::kGranted);
  EXPECT_EQ(lock.state(), RecordLockState::kAlreadyHeld);
}

TEST_F(OsLocks, ReleaseOneGivesTheRecordBack) {
  SharedFile one(open_handle(data_)), two(open_handle(data_));
  HandMadeOpen a(one.file, kLockTypeFull, AUTO | MULTI), b(two.file, kLockTypeFull, AUTO | MULTI);
  // Multiple-lock mode lets one open hold 10 and 20 together, so the test can show that giving
  // back 10 leaves 20 locked.
  ASSERT_EQ(lock_record(a, 10), ReadLockOutcome::kGranted);
  ASSERT_EQ(lock_record(a, 20), ReadLockOutcome::kGranted);
  Call b_release = b.call();
  release_one(b_release, 10);  // not b's
  // Releasing a record that the handle does not hold is no error, and it must not free the other
  // handle's lock.
  EXPECT_TRUE(b_release.ok());
  EXPECT_EQ(lock_record(b, 10), ReadLockOutcome::kConflict);
  Call a_release = a.call();
  release_one(a_release, 10);
  EXPECT_EQ(lock_record(b, 10), ReadLockOutcome::kGranted);
  EXPECT_EQ(lock_record(b, 20), ReadLockOutcome::kConflict);
}

// A child that opens the file itself and answers what a lock at `position` gives.
int child_lock_probe(const std::string& name, const ChildChannel& channel) {
  // The child opens the file after the fork, so its locks are set through a handle of its own and
  // not through one inherited from the parent.
  SharedFile mine(open_handle(name));
  if (mine.file.data_handle == kNoStripeHandle) return 2;
  HandMadeOpen open(mine.file, kLockTypeFull, AUTO | MULTI);
  // Each byte received is one question. A zero byte or 'q' ends the loop, so zero cannot be used
  // as an offset.
  for (char c; (c = channel.receive()) != 0 && c != 'q';) {
    // The byte is an offset from 4096, so send(1) asks about 4097. The cast keeps values above 127
    // from turning negative.
    const ReadLockOutcome outcome = lock_record(open, 4096 + static_cast<std::uint8_t>(c));
    channel.send(outcome == ReadLockOutcome::kGranted    ? 'G'
                 : outcome == ReadLockOutcome::kConflict ? 'L'
                                                         : 'F');
    // Gives back whatever the probe was granted, so that each answer depends only on what the
    // parent holds at that moment.
    Call release = open.call();
    (void)release_all(release);
  }
  return 0;
}

TEST_F(OsLocks, RecordLocksBetweenTwoProcesses) {
  SharedFile one(open_handle(data_));
  HandMadeOpen a(one.file, kLockTypeFull, AUTO | MULTI);
  // Taken before the child starts, so that the first question is bound to meet the lock.
  ASSERT_EQ(lock_record(a, 4096 + 1), ReadLockOutcome::kGranted);
  ChildProcess child([&](const ChildChannel& ch) { return child_lock_probe(data_, ch); });
  ASSERT_TRUE(child.started());
  child.send(1);
  EXPECT_EQ(child.receive(), 'L');
  child.send(2);
  EXPECT_EQ(child.receive(), 'G');
  Call unlock = a.call();
  ASSERT_EQ(release_all(unlock), status::kOk);
  // The same question as the first one. Only the parent's release lies between them, so the change
  // from 'L' to 'G' shows that the release reached the other process.
  child.send(1);
  EXPECT_EQ(child.receive(), 'G');
  child.send('q');
  EXPECT_EQ(child.join(), 0);
}

// A child that holds record 77 until told, then releases it.
int child_holder(const std::string& name, const ChildChannel& channel) {
  // The exchange is 'H' for held, wait for 'r', release, 'R' for released, then wait for one more
  // byte. That last wait keeps the process and its handle open, so the parent sees the effect of
  // the release and not of the child's exit. Codes 3 and 4 tell which step failed.
  SharedFile mine(open_handle(name));
  HandMadeOpen open(mine.file, kLockTypeFull, AUTO | MULTI);
  if (lock_record(open, 77) != ReadLockOutcome::kGranted) return 3;
  channel.send('H');
  if (channel.receive() != 'r') return 4;
  Call release = open.call();
  (void)release_all(release);
  channel.send('R');
  (void)channel.receive();
  return 0;
}

TEST_F(OsLocks, ACountedRetryAgainstAnotherProcessEndsWith9068AfterFourAttempts) {
  ChildProcess child([&](const ChildChannel& ch) { return child_holder(data_, ch); });
  ASSERT_EQ(child.receive(), 'H');
  SharedFile one(open_handle(data_));
  HandMadeOpen a(one.file, kLockTypeFull, AUTO | MULTI);
  Call call = a.call(LockChoice::kLock);
  call.fields.lock_flags_18 = DRUV_LF18_RETRY_RECORD_LOCK;
  // Three retries come on top of the first attempt: attempts 1 to 3 return kRetry and the fourth
  // returns kConflict with the record-locked status. The limit of 100 in the loop only keeps a
  // broken count from running forever.
  call.fields.retry = 3;
  ReadLock lock(call);
  int attempts = 0;
  ReadLockOutcome outcome;
  do {
    ++attempts;
    outcome = lock.lock(77);
  } while (outcome == ReadLockOutcome::kRetry && attempts < 100);
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(outcome, ReadLockOutcome::kConflict);
  EXPECT_EQ(call.status(), status::kRecordLocked);
  child.send('r');
  EXPECT_EQ(child.receive(), 'R');
  child.send('q');
  EXPECT_EQ(child.join(), 0);
}

// Releases the child's lock from within the retry loop, at the fifth yield.
class ReleasingYield : public LockRoutines {
 public:
  explicit ReleasingYield(ChildProcess& child) : child_(child) {}
  // One yield falls between two attempts. The fifth asks the child to release and waits for its
  // 'R', so the lock is surely gone before the next attempt begins. The other routines are
  // inherited, so locking still works on the real file.
  void yield() override {
    if (++yields_ == 5) {
      child_.send('r');
      released_ = child_.receive() == 'R';
    }
    LockRoutines::yield();
  }
  int yields_ = 0;
  bool released_ = false;

 private:
  ChildProcess& child_;
};

TEST_F(OsLocks, AnUnlimitedRetryWaitsUntilTheOtherProcessReleases) {
  ChildProcess child([&](const ChildChannel& ch) { return child_holder(data_, ch); });
  ASSERT_EQ(child.receive(), 'H');
  ReleasingYield routines(child);
  // The replacement lives on this stack frame, so the previous routines are put back right after
  // the loop, before any check can end the test.
  LockRoutines* before = replace_lock_routines(&routines);
  SharedFile one(open_handle(data_));
  HandMadeOpen a(one.file, kLockTypeFull, AUTO | MULTI);
  Call call = a.call(LockChoice::kLock);
  call.fields.lock_flags_18 = DRUV_LF18_RETRY_RECORD_LOCK;
  // Zero means no limit on retries, not that there are none.
  call.fields.retry = 0;
  ReadLock lock(call);
  int attempts = 0;
  ReadLockOutcome outcome;
  do {
    ++attempts;
    outcome = lock.lock(77);
  } while (outcome == ReadLockOutcome::kRetry && attempts < 1000);
  (void)replace_lock_routines(before);
  EXPECT_TRUE(routines.released_);
  EXPECT_EQ(outcome, ReadLockOutcome::kGranted);
  // Five conflicts, each followed by a yield, and then the attempt after the release, which is
  // granted.
  EXPECT_EQ(attempts, 6);
  EXPECT_TRUE(call.ok());
  child.send('q');
  EXPECT_EQ(child.join(), 0);
}

TEST_F(OsLocks, TheSemaphoreIsHeldUntilReleased) {
  SharedFile one(open_handle(data_));
  HandMadeOpen a(one.file, kLockTypeFull, AUTO);
  Call call = a.call();
  take_file_semaphore(call, kSemaphoreUpdate);
  ASSERT_EQ(held_semaphore().handle, one.file.data_handle);
  ChildProcess child([&](const ChildChannel& ch) {
    SharedFile mine(open_handle(data_));
    HandMadeOpen open(mine.file, kLockTypeFull, AUTO);
    Call c = open.call();
    // Sent before the blocking call, because the child cannot report anything while it waits for
    // the semaphore.
    ch.send('W');
    take_file_semaphore(c, kSemaphoreUpdate);  // waits for the parent
    ch.send('S');
    release_file_semaphore(c);
    // After the release the process must no longer note any handle as holding the semaphore;
    // otherwise the child ends with 5 and the join check fails.
    return held_semaphore().handle == kNoStripeHandle ? 0 : 5;
  });
  ASSERT_EQ(child.receive(), 'W');
  release_file_semaphore(call);
  EXPECT_EQ(child.receive(), 'S');
  EXPECT_EQ(child.join(), 0);
}

// --- network whole-file lock ------------------------------------------------------

TEST_F(OsLocks, AnExclusiveNetworkLockKeepsEveryOtherOpenOut) {
  const StripeHandle exclusive = open_handle(data_), other = open_handle(data_);
  // The second argument picks the lock base and the third asks for exclusive use. An exclusive
  // holder refuses both shared and exclusive requests on the same base.
  EXPECT_EQ(take_network_lock(exclusive, 1, true), status::kOk);
  EXPECT_EQ(take_network_lock(other, 1, false), status::kFileLocked);
  EXPECT_EQ(take_network_lock(other, 1, true), status::kFileLocked);
  EXPECT_EQ(take_network_lock(other, 2, false), status::kOk);  // the other base is free
  (void)physical_files().close_file(exclusive);
  (void)physical_files().close_file(other);
}

TEST_F(OsLocks, SharedNetworkOpenersTakeTheBytesBelowTheBase) {
  const StripeHandle first = open_handle(data_), second = open_handle(data_),
                     probe = open_handle(data_);
  ASSERT_EQ(take_network_lock(first, 1, false), status::kOk);
  ASSERT_EQ(take_network_lock(second, 1, false), status::kOk);
  LockRoutines& r = lock_routines();
  // A third handle does the testing, so a nonzero result means that another handle holds the byte.
  // The two shared openers occupy 0x7FFFFFFD and 0x7FFFFFFC, one byte each; the next byte down and
  // 0x7FFFFFFE above them stay free.
  EXPECT_NE(r.test_record_lock(probe, 0x7FFFFFFD, 1), 0u);
  EXPECT_NE(r.test_record_lock(probe, 0x7FFFFFFC, 1), 0u);
  EXPECT_EQ(r.test_record_lock(probe, 0x7FFFFFFB, 1), 0u);
  EXPECT_EQ(r.test_record_lock(probe, 0x7FFFFFFE, 1), 0u);
  // An exclusive opener cannot join them.
  EXPECT_EQ(take_network_lock(probe, 1, true), status::kFileLocked);
  for (StripeHandle h : {first, second, probe}) (void)physical_files().close_file(h);
}

TEST_F(OsLocks, TheProbeBeforeACreateStopsAtAHeldLock) {
  const StripeHandle holder = open_handle(data_);
  ASSERT_EQ(take_network_lock(holder, 1, true), status::kOk);
  FileContext file{};
  // The call has no caller's record behind it. The file pointer and the sharing decision filled in
  // below are all that this test gives the probe.
  Call call(nullptr);
  call.file = &file;
  call.progress.sharing.scheme = LockScheme::kOperatingSystem;
  call.progress.sharing.network_lock_kind = 1;
  call.progress.sharing.access = kAccessReadWrite;
  call.progress.sharing.deny = kDenyNone;
  EXPECT_EQ(probe_network_lock_before_create(call, data_), status::kFileLocked);
  // A missing file is no obstacle.
  EXPECT_EQ(probe_network_lock_before_create(call, dir_.path("missing.dat")), status::kOk);
  (void)physical_files().close_file(holder);
  // Nothing held elsewhere: the probe passes and leaves no lock behind.
  EXPECT_EQ(probe_network_lock_before_create(call, data_), status::kOk);
  const StripeHandle after = open_handle(data_);
  // An exclusive lock from a new handle would be refused if the probe had left even a shared lock
  // behind.
  EXPECT_EQ(take_network_lock(after, 1, true), status::kOk);
  (void)physical_files().close_file(after);
  // Without a network lock kind there is no probe.
  call.progress.sharing.network_lock_kind = 0;
  EXPECT_EQ(probe_network_lock_before_create(call, data_), status::kOk);
}

// --- the locking module at OPEN and CLOSE -----------------------------------------

// An open in progress of `name` with the given placement.
struct OpenInProgress {
  FileContext file{};
  Call call{nullptr};

  // Stops at the point where the physical open is done and the locking module has not yet run; the
  // tests call after_physical_open themselves.
  OpenInProgress(const std::string& name, bool lock_file, std::uint8_t network_kind,
                 std::uint8_t deny = kDenyNone) {
    file.lock_scheme = LockScheme::kOperatingSystem;
    file.read_semaphore = true;
    file.name_length = static_cast<std::uint16_t>(name.size());
    name.copy(file.name, name.size());
    // The call points into this same object, so an OpenInProgress must not be copied or moved.
    call.file = &file;
    SharingDecision& d = call.progress.sharing;
    d.scheme = LockScheme::kOperatingSystem;
    d.access = kAccessReadWrite;
    d.deny = deny;
    d.lock_file = lock_file;
    d.lock_length = lock_file || network_kind != 0 ? 1 : 0;
    d.network_lock_kind = network_kind;
    file.data_handle = file.index_handle = open_handle(name, deny);
  }
  // Leaving the scope plays the part of CLOSE: first the lock file through the locking module,
  // then the data file. It also runs for opens that never got any lock state.
  ~OpenInProgress() {
    locking().close_lock_file(call);
    if (file.data_handle != kNoStripeHandle) (void)physical_files().close_file(file.data_handle);
  }
};

TEST(LockFileName, ReplacesTheExtensionWithLck) {
  struct Case {
    const char* data;
    const char* lock;
  };
  // Only the last extension is replaced, so x.y.z becomes x.y.lck. A name without an extension
  // gets one, and a trailing dot is not doubled.
  for (const Case c : {Case{"/tmp/a/data.dat", "/tmp/a/data.lck"}, Case{"data", "data.lck"},
                       Case{"x.y.z", "x.y.lck"}, Case{"dir/file.", "dir/file.lck"}}) {
    rtfile::FileName out;
    ASSERT_TRUE(lock_file_name(c.data, out)) << c.data;
    EXPECT_EQ(out.view(), c.lock);
  }
}

TEST_F(OsLocks, RecordLocksGoThroughTheLockFileWhichTheLastCloseDeletes) {
  const std::string lck = dir_.path("data.lck");
  {
    OpenInProgress first(data_, true, 0);
    ASSERT_EQ(locking().after_physical_open(first.call), status::kOk);
    // size_of_file gives -1 for a file that does not exist, so any size from zero up proves that
    // the lock file was created.
    EXPECT_GE(testing::size_of_file(lck), 0);
    FileLockState* state = file_lock_state(first.file);
    ASSERT_NE(state, nullptr);
    // Once a lock file is attached, record locks are set on its handle instead of the data handle,
    // with the length of 1 from the sharing decision.
    EXPECT_EQ(record_lock_handle(first.file), state->lock_file_handle);
    EXPECT_EQ(record_lock_length(first.file), 1);

    HandMadeOpen a(first.file, kLockTypeFull, AUTO | MULTI);
    ASSERT_EQ(lock_record(a, 500), ReadLockOutcome::kGranted);
    // The lock sits in the lock file at the record's byte, not in the data file.
    const StripeHandle on_lock_file = open_handle(lck), on_data = open_handle(data_);
    EXPECT_NE(lock_routines().test_record_lock(on_lock_file, 500, 1), 0u);
    EXPECT_EQ(lock_routines().test_record_lock(on_data, 500, 1), 0u);
    (void)physical_files().close_file(on_lock_file);
    (void)physical_files().close_file(on_data);

    {
      // A second user of the file (its own physical open) meets the lock.
      OpenInProgress second(data_, true, 0);
      ASSERT_EQ(locking().after_physical_open(second.call), status::kOk);
      HandMadeOpen b(second.file, kLockTypeFull, AUTO | MULTI);
      // Both users have separate handles on the same data.lck, so the lock on byte 500 is seen by
      // the second one while 501 is free.
      EXPECT_EQ(lock_record(b, 500), ReadLockOutcome::kConflict);
      EXPECT_EQ(lock_record(b, 501), ReadLockOutcome::kGranted);
    }
    // The second close found the lock file still in use: it stays.
    EXPECT_GE(testing::size_of_file(lck), 0);
  }
  // The last close deleted it.
  EXPECT_EQ(testing::size_of_file(lck), -1);
}

TEST_F(OsLocks, TheNetworkLockIsTakenAfterThePhysicalOpen) {
  OpenInProgress shared(data_, false, 1);
  ASSERT_EQ(locking().after_physical_open(shared.call), status::kOk);
  OpenInProgress exclusive(data_, false, 1, kDenyNone);
  // The physical open was made with kDenyNone and only the decision says kDenyAll, so the refusal
  // comes from the network lock and not from the physical open.
  exclusive.call.progress.sharing.deny = kDenyAll;  // as an exclusive open decides
  EXPECT_EQ(locking().after_physical_open(exclusive.call), status::kFileLocked);
  // A refused open must leave no lock state attached to the file.
  EXPECT_EQ(file_lock_state(exclusive.file), nullptr);
}

TEST_F(OsLocks, NoLockStateForFilesWithoutOperatingSystemLocks) {
  OpenInProgress none(data_, true, 1);
  // The sharing decision still asks for a lock file and a network lock under operating-system
  // locking. The scheme in the file itself overrides it, so no state is attached and no data.lck
  // appears.
  none.file.lock_scheme = LockScheme::kNone;
  EXPECT_EQ(locking().after_physical_open(none.call), status::kOk);
  EXPECT_EQ(file_lock_state(none.file), nullptr);
  EXPECT_EQ(testing::size_of_file(dir_.path("data.lck")), -1);
}

}  // namespace
}  // namespace druv::xfh
