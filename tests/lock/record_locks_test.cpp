// The locking interface of the organisations, driven through hand-made
// opens with scripted lock routines: which lock a READ takes or tests,
// begin-operation in single- and multiple-lock modes, the semaphore and its
// repeated release, update checks, release all and one, the skip decision.
#include "xfh/lock/record_locks.h"

#include <gtest/gtest.h>

#include "lock/lock_test_support.h"
#include "xfh/lock/file_lock_state.h"

namespace druv::xfh {
namespace {

using testing::HandMadeOpen;
using testing::kLockedResult;
using testing::LockCall;
using testing::ScriptedLockTest;

constexpr std::uint8_t AUTO = DRUV_LF18_AUTOMATIC_LOCK, MANUAL = DRUV_LF18_MANUAL_LOCK,
                       MULTI = DRUV_LF18_MULTIPLE_LOCKS, WRITES = DRUV_LF18_WRITE_LOCKS;

// --- which lock a READ asks for ---------------------------------------------

struct ReadCase {
  const char* name;
  std::uint8_t lock_type;
  std::uint8_t switches;
  LockChoice choice;
  std::uint8_t config_flags_5d;
  // Apart from "none", the word is also the routine name that is compared with the recorded
  // LockCall.
  const char* expected;  // "none", "test" or "get"
};

// clang-format off
const ReadCase kReadCases[] = {
  {"type 0 takes nothing",              0, AUTO,   LockChoice::kLock,      0,    "none"},
  {"type 1 only tests",                 1, AUTO,   LockChoice::kLock,      0,    "test"},
  {"automatic locking gets",            2, AUTO,   LockChoice::kAutomatic, 0,    "get"},
  {"manual without lock tests",         2, MANUAL, LockChoice::kAutomatic, 0,    "test"},
  {"manual WITH LOCK gets",             2, MANUAL, LockChoice::kLock,      0,    "get"},
  {"explicit no lock tests",            2, AUTO,   LockChoice::kNoLock,    0,    "test"},
  {"legacy keep takes nothing",         2, AUTO,   LockChoice::kKeepLock,  0,    "none"},
  {"type 3 without lock: nothing",      3, MANUAL, LockChoice::kAutomatic, 0,    "none"},
  {"type 3 with lock gets",             3, MANUAL, LockChoice::kLock,      0,    "get"},
  {"type 3 automatic gets",             3, AUTO,   LockChoice::kAutomatic, 0,    "get"},
  {"5d 0x01: reads take no lock",       2, AUTO,   LockChoice::kLock,      0x01, "none"},
};
// clang-format on

class ReadLockChoice : public ScriptedLockTest, public ::testing::WithParamInterface<ReadCase> {};

// Type 2 at least tests the record unless the call keeps locks or the 5d bit turns read locks off;
// type 3 either takes a lock or does nothing. kAutomatic is settled by the open's switches: with
// MANUAL, type 2 tests and type 3 does nothing, while with AUTO both get the lock.
TEST_P(ReadLockChoice, AsksForTheRightLock) {
  const ReadCase& c = GetParam();
  HandMadeOpen open(file_, c.lock_type, c.switches);
  Call call = open.call(c.choice);
  call.fields.config_flags_5d = c.config_flags_5d;
  ReadLock lock(call);
  EXPECT_EQ(lock.lock(640), ReadLockOutcome::kGranted);
  EXPECT_TRUE(call.ok());
  if (std::string(c.expected) == "none") {
    EXPECT_TRUE(routines_.calls.empty());
    EXPECT_EQ(lock.state(), RecordLockState::kNone);
  } else {
    ASSERT_EQ(routines_.calls.size(), 1u);
    EXPECT_EQ(routines_.calls[0], (LockCall{c.expected, 0x1001, 640, 0}));
    // A test that finds the record free is granted too, but leaves the state at kNone, because
    // there is no lock to give back if the read fails later.
    EXPECT_EQ(lock.state(),
              std::string(c.expected) == "get" ? RecordLockState::kTaken : RecordLockState::kNone);
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadLockChoice, ::testing::ValuesIn(kReadCases));

// The open itself asks for full automatic locking, so only the file's scheme or its device flag
// can keep the routines from being called. Every entry point used here must still report success.
TEST_F(ScriptedLockTest, FilesWithoutLockingOrDevicesTakeNoLock) {
  for (int variant = 0; variant < 2; ++variant) {
    FileContext file = file_;
    if (variant == 0) file.lock_scheme = LockScheme::kNone;
    if (variant == 1) file.is_device = true;
    HandMadeOpen open(file, kLockTypeFull, AUTO);
    Call call = open.call();
    ReadLock lock(call);
    EXPECT_EQ(lock.lock(1), ReadLockOutcome::kGranted);
    begin_operation(call, LockedOperation::kWrite);
    EXPECT_EQ(update_check(call, UpdateKind::kDelete, 1), status::kOk);
    EXPECT_EQ(release_all(call), status::kOk);
  }
  EXPECT_TRUE(routines_.calls.empty());
}

TEST_F(ScriptedLockTest, LocksUseTheFilesLengthAndLockHandle) {
  // The attached state redirects the locks: the get goes to the lock file handle 0x3003 with
  // length 1 instead of to the data handle 0x1001 with length 0. Releasing all works on the whole
  // handle, so its position and length stay 0.
  FileLockState* state = attach_file_lock_state(file_);
  ASSERT_NE(state, nullptr);
  state->lock_length = 1;
  state->lock_file_handle = 0x3003;
  HandMadeOpen open(file_, kLockTypeFull, AUTO | MULTI);
  Call call = open.call();
  ReadLock lock(call);
  EXPECT_EQ(lock.lock(77), ReadLockOutcome::kGranted);
  EXPECT_EQ(release_all(call), status::kOk);
  EXPECT_EQ(routines_.calls,
            (std::vector<LockCall>{{"get", 0x3003, 77, 1}, {"unlock", 0x3003, 0, 0}}));
  drop_file_lock_state(file_);
  // Without the state, record locks fall back to the file's own handle.
  EXPECT_EQ(record_lock_handle(file_), 0x1001u);
}

// --- outcomes of one attempt --------------------------------------------------

TEST_F(ScriptedLockTest, ReadLockOutcomes) {
  // The routine's result decides the outcome: 0 is a new lock, 1 is one the handle already had,
  // kLockedResult is a conflict, and another error is a failure carrying its own status, here
  // 0x3907 as disk full.
  struct Case {
    std::uint32_t result;
    ReadLockOutcome outcome;
    RecordLockState state;
    FileStatus status;
  };
  for (const Case c :
       {Case{0, ReadLockOutcome::kGranted, RecordLockState::kTaken, status::kOk},
        Case{1, ReadLockOutcome::kGranted, RecordLockState::kAlreadyHeld, status::kOk},
        Case{kLockedResult, ReadLockOutcome::kConflict, RecordLockState::kNone,
             status::kRecordLocked},
        Case{0x3907, ReadLockOutcome::kFailed, RecordLockState::kNone, status::kDiskFull}}) {
    // The result is captured by value, because the script is stored in the fixture and outlives
    // the loop variable c.
    routines_.get_result = [r = c.result](StripeHandle, std::uint64_t, std::uint32_t) { return r; };
    HandMadeOpen open(file_, kLockTypeFull, AUTO);
    Call call = open.call();
    ReadLock lock(call);
    EXPECT_EQ(lock.lock(5), c.outcome);
    EXPECT_EQ(lock.state(), c.state);
    EXPECT_EQ(call.status(), c.status);
  }
}

TEST_F(ScriptedLockTest, AFailedReadGivesBackOnlyTheLockItTook) {
  HandMadeOpen open(file_, kLockTypeFull, AUTO);
  {
    Call call = open.call();
    ReadLock lock(call);
    ASSERT_EQ(lock.lock(300), ReadLockOutcome::kGranted);
    // The get returned 0, so this READ took the lock and has to give it back, at the same position
    // and length.
    lock.read_failed();
    EXPECT_EQ(routines_.calls.back(), (LockCall{"free", 0x1001, 300, 0}));
  }
  routines_.calls.clear();
  // A result of 1 means that the handle held the record before this READ. Freeing it would drop a
  // lock that an earlier operation still relies on.
  routines_.get_result = [](StripeHandle, std::uint64_t, std::uint32_t) { return 1u; };
  Call call = open.call();
  ReadLock lock(call);
  ASSERT_EQ(lock.lock(300), ReadLockOutcome::kGranted);
  lock.read_failed();  // held before this call: kept
  EXPECT_EQ(routines_.count("free"), 0u);
}

// --- retries ------------------------------------------------------------------

// Runs a READ's lock loop as an organisation does; the number of attempts.
int attempts_until_done(Call& call, ReadLockOutcome& last, int limit = 100000) {
  // The limit ends a run that would otherwise never finish, such as an unlimited retry against a
  // lock that stays held.
  ReadLock lock(call);
  int attempts = 0;
  do {
    ++attempts;
    last = lock.lock(10);
  } while (last == ReadLockOutcome::kRetry && attempts < limit);
  return attempts;
}

class RetryTest : public ScriptedLockTest {
 protected:
  void SetUp() override {
    ScriptedLockTest::SetUp();
    // Every get conflicts unless a test installs its own script, so the number of attempts depends
    // on the retry settings alone.
    routines_.get_result = [](StripeHandle, std::uint64_t, std::uint32_t) { return kLockedResult; };
  }
  // The budget goes into one field with two meanings: a number of retries, or a number of seconds
  // when the flag in other_flags_17 is set.
  Call retrying_call(HandMadeOpen& open, std::uint16_t budget, bool seconds) {
    Call call = open.call();
    call.fields.lock_flags_18 = DRUV_LF18_RETRY_RECORD_LOCK;
    call.fields.retry = budget;
    if (seconds) call.fields.other_flags_17 = DRUV_OF17_RETRY_IN_SECONDS;
    return call;
  }
};

TEST_F(RetryTest, WithoutTheRetryBitAConflictIsFinal) {
  HandMadeOpen open(file_, kLockTypeFull, AUTO);
  Call call = open.call();
  // A count without the retry bit in lock_flags_18 is ignored: one attempt, no yield.
  call.fields.retry = 5;
  ReadLockOutcome last;
  EXPECT_EQ(attempts_until_done(call, last), 1);
  EXPECT_EQ(last, ReadLockOutcome::kConflict);
  EXPECT_EQ(routines_.yields, 0u);
}

TEST_F(RetryTest, ACountOfNGivesNFurtherAttempts) {
  for (std::uint16_t budget : {1, 3, 7}) {
    SCOPED_TRACE(budget);
    // The counter is kept by the fixture and would otherwise add up over the three budgets.
    routines_.yields = 0;
    HandMadeOpen open(file_, kLockTypeFull, AUTO);
    Call call = retrying_call(open, budget, false);
    ReadLockOutcome last;
    EXPECT_EQ(attempts_until_done(call, last), budget + 1);
    EXPECT_EQ(last, ReadLockOutcome::kConflict);
    EXPECT_EQ(call.status(), status::kRecordLocked);
    // A yield comes only between attempts, not after the last one. A budget of 3 gives four
    // attempts and three yields.
    EXPECT_EQ(routines_.yields, budget);
  }
}

TEST_F(RetryTest, ACountOfZeroRetriesUntilTheLockIsFree) {
  int conflicts_left = 250;
  routines_.get_result = [&](StripeHandle, std::uint64_t, std::uint32_t) {
    // The first 250 calls see a count from 250 down to 1 and conflict; the 251st sees 0 and
    // succeeds. The earlier conflicts must leave no error status in the call.
    return conflicts_left-- > 0 ? kLockedResult : 0u;
  };
  HandMadeOpen open(file_, kLockTypeFull, AUTO);
  Call call = retrying_call(open, 0, false);
  ReadLockOutcome last;
  EXPECT_EQ(attempts_until_done(call, last), 251);
  EXPECT_EQ(last, ReadLockOutcome::kGranted);
  EXPECT_TRUE(call.ok());
}

TEST_F(RetryTest, ARetryReleasesTheSemaphoreYieldsAndTakesItAgain) {
  HandMadeOpen open(file_, kLockTypeFull, AUTO | MULTI);
  Call call = retrying_call(open, 1, false);
  begin_operation(call, LockedOperation::kRead);
  ReadLockOutcome last;
  // The semaphore is given up during the wait so that the lock's holder can get in and release the
  // record, and is taken again before the next get. After the final conflict it is still held,
  // with the same kind as before; releasing it is left to the end of the call.
  EXPECT_EQ(attempts_until_done(call, last), 2);
  EXPECT_EQ(routines_.routines(),
            (std::vector<std::string>{"setsema", "get", "relsema", "setsema", "get"}));
  EXPECT_EQ(routines_.yields, 1u);
  EXPECT_EQ(held_semaphore().handle, 0x1001u);
  EXPECT_EQ(held_semaphore().kind, kSemaphoreRead);
}

TEST_F(RetryTest, SecondsAreMeasuredWithTheTimeOfDay) {
  using testing::hundredths;
  // One reading per attempt, the first being the start. The attempt at 1.99 seconds still returns
  // kRetry, and the fourth, at exactly 2.00 seconds, uses up the budget.
  routines_.clock = {hundredths(10, 0, 0), hundredths(10, 0, 1), hundredths(10, 0, 1, 99),
                     hundredths(10, 0, 2)};
  HandMadeOpen open(file_, kLockTypeFull, AUTO);
  Call call = retrying_call(open, 2, true);
  ReadLockOutcome last;
  EXPECT_EQ(attempts_until_done(call, last), 4);
  EXPECT_EQ(last, ReadLockOutcome::kConflict);
}

TEST_F(RetryTest, AClockThatPassedMidnightCountsOn) {
  using testing::hundredths;
  // Started one second before midnight with a budget of two seconds.
  routines_.clock = {hundredths(23, 59, 59), hundredths(0, 0, 0, 50), hundredths(0, 0, 0, 99),
                     hundredths(0, 0, 1)};
  HandMadeOpen open(file_, kLockTypeFull, AUTO);
  Call call = retrying_call(open, 2, true);
  ReadLockOutcome last;
  // The limit of 50 makes a clock that seems never to run out show up as a wrong count instead of
  // an endless loop.
  EXPECT_EQ(attempts_until_done(call, last, 50), 4);
  EXPECT_EQ(last, ReadLockOutcome::kConflict);
}

// --- begin-operation ------------------------------------------------------------

struct BeginCase {
  const char* name;
  LockedOperation operation;
  std::uint8_t lock_type;
  std::uint8_t switches;
  std::uint8_t other_flags_17;
  bool read_semaphore;
  // Compared as a whole and in order: where both calls occur, the semaphore comes before the
  // release of the locks.
  std::vector<LockCall> expected;
};

// For semaphore calls the third value is the semaphore kind, where lock calls have the record
// position.
const LockCall kReadSema{"setsema", 0x1001, kSemaphoreRead, 0};
const LockCall kUpdateSema{"setsema", 0x1001, kSemaphoreUpdate, 0};
const LockCall kUnlock{"unlock", 0x1001, 0, 0};

// clang-format off
const BeginCase kBeginCases[] = {
  {"read, single-lock: releases all",    LockedOperation::kRead,    2, AUTO,          0,    true,  {kReadSema, kUnlock}},
  {"read, multiple-lock: keeps locks",   LockedOperation::kRead,    2, AUTO | MULTI,  0,    true,  {kReadSema}},
  {"read, test-only open: nothing held", LockedOperation::kRead,    1, 0,             0,    true,  {kReadSema}},
  {"read, type 3 releases",              LockedOperation::kRead,    3, MANUAL,        0,    true,  {kReadSema, kUnlock}},
  {"read without the read semaphore",    LockedOperation::kRead,    2, AUTO,          0,    false, {kUnlock}},
  {"start keeps locks",                  LockedOperation::kStart,   2, AUTO,          0,    true,  {kReadSema}},
  {"start with 17 0x01 releases",        LockedOperation::kStart,   2, AUTO,          0x01, true,  {kReadSema, kUnlock}},
  {"write: update semaphore",            LockedOperation::kWrite,   2, AUTO,          0,    false, {kUpdateSema, kUnlock}},
  {"rewrite, multiple-lock",             LockedOperation::kRewrite, 2, MANUAL | MULTI,0,    true,  {kUpdateSema}},
  {"delete, single-lock",                LockedOperation::kDelete,  2, MANUAL,        0,    true,  {kUpdateSema, kUnlock}},
};
// clang-format on

class BeginOperation : public ScriptedLockTest, public ::testing::WithParamInterface<BeginCase> {};

// READ and START take the read semaphore only if the file asks for it, while the changing
// operations take the update semaphore even when it does not. Locks are released for types 2 and 3
// without the multiple-lock switch. START keeps them unless other_flags_17 has 0x01, and a type 1
// open holds none to release.
TEST_P(BeginOperation, TakesTheSemaphoreAndReleasesInSingleLockMode) {
  const BeginCase& c = GetParam();
  file_.read_semaphore = c.read_semaphore;
  HandMadeOpen open(file_, c.lock_type, c.switches);
  Call call = open.call();
  call.fields.other_flags_17 = c.other_flags_17;
  begin_operation(call, c.operation);
  EXPECT_EQ(routines_.calls, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Operations, BeginOperation, ::testing::ValuesIn(kBeginCases));

// The release comes at the start of each operation, not at the end of the one before. Record 100
// therefore stays locked between the two reads and is given up by the second unlock, just before
// 200 is taken.
TEST_F(ScriptedLockTest, SingleLockModeKeepsOnlyTheLastRecordLocked) {
  HandMadeOpen open(file_, kLockTypeFull, AUTO);
  for (std::uint64_t record : {100u, 200u}) {
    Call call = open.call();
    begin_operation(call, LockedOperation::kRead);
    ReadLock lock(call);
    ASSERT_EQ(lock.lock(record), ReadLockOutcome::kGranted);
    release_held_semaphore();  // the end of the call
  }
  EXPECT_EQ(routines_.routines(),
            (std::vector<std::string>{"setsema", "unlock", "get", "relsema", "setsema", "unlock",
                                      "get", "relsema"}));
}

// --- the semaphore ---------------------------------------------------------------

TEST_F(ScriptedLockTest, TheSemaphoreIsTakenOncePerHandle) {
  // Multiple-lock mode keeps begin_operation from adding an unlock, so the list of calls shows
  // semaphore activity only.
  HandMadeOpen open(file_, kLockTypeFull, AUTO | MULTI);
  Call call = open.call();
  take_file_semaphore(call, kSemaphoreUpdate);
  begin_operation(call, LockedOperation::kWrite);
  take_file_semaphore(call, kSemaphoreRead);
  // Later requests on the same handle are met by the semaphore already held. A request for the
  // read kind does not weaken the update semaphore, and kind 0 asks for nothing.
  EXPECT_EQ(routines_.calls, (std::vector<LockCall>{kUpdateSema}));
  take_file_semaphore(call, 0);
  EXPECT_EQ(routines_.calls.size(), 1u);
}

TEST_F(ScriptedLockTest, ASemaphoreOnAnotherHandleIsReleasedFirst) {
  FileContext other = file_;
  other.data_handle = other.index_handle = 0x2002;
  HandMadeOpen a(file_, kLockTypeFull, AUTO);
  HandMadeOpen b(other, kLockTypeFull, AUTO);
  Call first = a.call();
  Call second = b.call();
  take_file_semaphore(first, kSemaphoreUpdate);
  take_file_semaphore(second, kSemaphoreRead);
  // At most one semaphore is noted as held. The old one is released on its own handle and with its
  // own kind before the new one is taken, so the process does not wait for one while holding
  // another.
  EXPECT_EQ(routines_.calls, (std::vector<LockCall>{kUpdateSema,
                                                    {"relsema", 0x1001, kSemaphoreUpdate, 0},
                                                    {"setsema", 0x2002, kSemaphoreRead, 0}}));
  EXPECT_EQ(held_semaphore().handle, 0x2002u);
}

TEST_F(ScriptedLockTest, IndexedFilesTakeTheSemaphoreOnTheIndexFile) {
  file_.organization = DRUV_ORG_INDEXED;
  // Different from the data handle 0x1001, so the recorded call shows which of the two was used.
  file_.index_handle = 0x4004;
  HandMadeOpen open(file_, kLockTypeFull, AUTO | MULTI);
  Call call = open.call();
  begin_operation(call, LockedOperation::kDelete);
  EXPECT_EQ(routines_.calls, (std::vector<LockCall>{{"setsema", 0x4004, kSemaphoreUpdate, 0}}));
}

// The scheme must be operating-system locking and the file must not be a device. Either condition
// alone is enough to turn the request into a no-op without an error.
TEST_F(ScriptedLockTest, InProcessAndDeviceFilesTakeNoSemaphore) {
  for (int variant = 0; variant < 2; ++variant) {
    FileContext file = file_;
    if (variant == 0) file.lock_scheme = LockScheme::kInProcess;
    if (variant == 1) file.is_device = true;
    HandMadeOpen open(file, kLockTypeFull, AUTO | MULTI);
    Call call = open.call();
    take_file_semaphore(call, kSemaphoreUpdate);
  }
  EXPECT_TRUE(routines_.calls.empty());
}

TEST_F(ScriptedLockTest, ReleaseIsRepeatedUntilItSucceeds) {
  HandMadeOpen open(file_, kLockTypeFull, AUTO);
  Call call = open.call();
  take_file_semaphore(call, kSemaphoreUpdate);
  // One result is used up per release call: two failures, each followed by a yield, then success.
  // Only after that is the handle no longer noted as held.
  routines_.release_results = {0x3907, 0x39C7, 0};
  release_file_semaphore(call);
  EXPECT_EQ(routines_.count("relsema"), 3u);
  EXPECT_EQ(routines_.yields, 2u);
  EXPECT_EQ(held_semaphore().handle, kNoStripeHandle);
  release_file_semaphore(call);  // none held: nothing
  EXPECT_EQ(routines_.count("relsema"), 3u);
}

TEST_F(ScriptedLockTest, ReleaseStopsAtAClosedHandleAndIsBounded) {
  HandMadeOpen open(file_, kLockTypeFull, AUTO);
  Call call = open.call();
  take_file_semaphore(call, kSemaphoreUpdate);
  // 0x3902 ends the loop at once, because repeating the release cannot help when the handle is
  // closed. The second result would be used only if the loop went on.
  routines_.release_results = {0x3902, 0x3907};
  release_file_semaphore(call);
  EXPECT_EQ(routines_.count("relsema"), 1u);

  routines_.calls.clear();
  take_file_semaphore(call, kSemaphoreUpdate);
  // Stands for a release that keeps failing. The loop gives up after kSemaphoreReleaseAttempts
  // calls and still clears the held handle, so the program neither hangs nor tries the same
  // semaphore again later.
  routines_.release_results.assign(1000, 0x3907);
  release_file_semaphore(call);
  EXPECT_EQ(routines_.count("relsema"), kSemaphoreReleaseAttempts);
  EXPECT_EQ(held_semaphore().handle, kNoStripeHandle);
}

// --- update checks --------------------------------------------------------------

struct UpdateCase {
  const char* name;
  UpdateKind kind;
  std::uint8_t switches;
  const char* expected;
};

// clang-format off
const UpdateCase kUpdateCases[] = {
  {"write, single-lock: nothing",         UpdateKind::kWrite,   MANUAL,                  "none"},
  {"write, multiple without 0x40",        UpdateKind::kWrite,   MANUAL | MULTI,          "none"},
  {"write, multiple with 0x40: get",      UpdateKind::kWrite,   MANUAL | MULTI | WRITES, "get"},
  {"write, 0x40 without multiple",        UpdateKind::kWrite,   MANUAL | WRITES,         "none"},
  {"rewrite tests",                       UpdateKind::kRewrite, MANUAL,                  "test"},
  {"rewrite, multiple with 0x40: get",    UpdateKind::kRewrite, MANUAL | MULTI | WRITES, "get"},
  {"delete tests",                        UpdateKind::kDelete,  MANUAL,                  "test"},
  {"delete, multiple with 0x40: tests",   UpdateKind::kDelete,  MANUAL | MULTI | WRITES, "test"},
};
// clang-format on

class UpdateCheck : public ScriptedLockTest, public ::testing::WithParamInterface<UpdateCase> {};

// WRITE and REWRITE take a lock only when MULTI and WRITES are both set. Otherwise REWRITE merely
// tests and WRITE does nothing, while DELETE tests in either case. The second half repeats the
// check against a held record: the operation must be refused, with the status both returned and
// stored in the call.
TEST_P(UpdateCheck, ChecksTheRecordBeforeItChanges) {
  const UpdateCase& c = GetParam();
  HandMadeOpen open(file_, kLockTypeFull, c.switches);
  {
    Call call = open.call();
    EXPECT_EQ(update_check(call, c.kind, 512), status::kOk);
    if (std::string(c.expected) == "none") {
      EXPECT_TRUE(routines_.calls.empty());
    } else {
      EXPECT_EQ(routines_.calls, (std::vector<LockCall>{{c.expected, 0x1001, 512, 0}}));
    }
  }
  // These cases call no lock routine, so a scripted conflict could not reach them.
  if (std::string(c.expected) == "none") return;
  // Both scripts are set because, depending on the case, the check goes through either get or
  // test.
  routines_.get_result = routines_.test_result = [](StripeHandle, std::uint64_t, std::uint32_t) {
    return kLockedResult;
  };
  Call call = open.call();
  EXPECT_EQ(update_check(call, c.kind, 512), status::kRecordLocked);
  EXPECT_EQ(call.status(), status::kRecordLocked);
}

INSTANTIATE_TEST_SUITE_P(Updates, UpdateCheck, ::testing::ValuesIn(kUpdateCases));

// --- release all and one --------------------------------------------------------

TEST_F(ScriptedLockTest, ReleaseAllOnlyForLockTypesTwoAndThree) {
  // Types 0 and 1 take no record locks, so there is nothing to release and the call succeeds
  // without reaching the routine.
  for (std::uint8_t type : {0, 1, 2, 3}) {
    routines_.calls.clear();
    HandMadeOpen open(file_, type, MANUAL | MULTI);
    Call call = open.call();
    EXPECT_EQ(release_all(call), status::kOk);
    EXPECT_EQ(routines_.count("unlock"), type >= 2 ? 1u : 0u) << int{type};
  }
}

TEST_F(ScriptedLockTest, ReleaseOneFreesOnlyALockThisOpenHolds) {
  struct Case {
    std::uint32_t test_result;
    bool freed;
  };
  // The record is tested first, and only a result of 1, held by this handle, leads to a free. A
  // free record or one locked by somebody else is left alone, and neither counts as an error.
  for (const Case c : {Case{1, true}, Case{0, false}, Case{kLockedResult, false}}) {
    routines_.calls.clear();
    routines_.test_result = [r = c.test_result](StripeHandle, std::uint64_t, std::uint32_t) {
      return r;
    };
    HandMadeOpen open(file_, kLockTypeFull, MANUAL | MULTI, 42);
    Call call = open.call();
    release_one(call, 900);
    EXPECT_TRUE(call.ok());
    // The owner number given to the open as 42 must still be in the call after the release.
    EXPECT_EQ(call.fields.lock_owner_id, 42u);
    EXPECT_EQ(routines_.calls.front(), (LockCall{"test", 0x1001, 900, 0}));
    EXPECT_EQ(routines_.count("free"), c.freed ? 1u : 0u);
  }
}

TEST_F(ScriptedLockTest, ReleaseOneUsesTheRecordAddressWhenPositionedByIt) {
  routines_.test_result = [](StripeHandle, std::uint64_t, std::uint32_t) { return 1u; };
  HandMadeOpen open(file_, kLockTypeFull, MANUAL | MULTI);
  Call call = open.call();
  // With this flag the address in the call replaces the position argument for both the test and
  // the free. If the two used different positions, the wrong record would be tested or freed.
  call.fields.config_flags_5d = DRUV_CF5D_POSITION_BY_ADDRESS;
  call.fields.record_address = 4242;
  release_one(call, 900);
  EXPECT_EQ(routines_.calls,
            (std::vector<LockCall>{{"test", 0x1001, 4242, 0}, {"free", 0x1001, 4242, 0}}));
}

// --- skipping -------------------------------------------------------------------

TEST(SkipDecision, AsTheFlagsSay) {
  // Bit 0x01 in the 5f flags forbids skipping whatever else is set. Without it, either the flag of
  // the single call or the setting of the open is enough.
  struct Case {
    std::uint8_t flags_5f;
    std::uint8_t lock_flags_18;
    bool open_skip_locked;
    bool skip;
  };
  // clang-format off
  const Case cases[] = {
    {0,    0,                     false, false},
    {0,    DRUV_LF18_SKIP_LOCKED, false, true},
    {0,    0,                     true,  true},
    {0x01, DRUV_LF18_SKIP_LOCKED, true,  false},
    {0x01, 0,                     false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    FileContext file{};
    file.skip_locked = c.open_skip_locked;
    HandMadeOpen open(file, kLockTypeFull, AUTO);
    // This flag is kept in the open's record, while the 18 flags below belong to the single call.
    open.record[DRUV_FC_FLAGS_5F] = c.flags_5f;
    Call call = open.call();
    call.fields.lock_flags_18 = c.lock_flags_18;
    EXPECT_EQ(skip_locked_record(call), c.skip)
        << int{c.flags_5f} << " " << int{c.lock_flags_18} << " " << c.open_skip_locked;
  }
}

TEST(Format9Position, IsTheElevenfoldHashOfThePrimeKey) {
  const std::uint8_t key[] = {'A', 'B', 'C'};
  // The hash starts at 0 and does h * 11 + byte for each key byte: 65, then 781, then 8658 for
  // "ABC". Different keys can share a position, as the bytes 1, 0 and 0, 11 both give 11, and
  // would then share a lock.
  EXPECT_EQ(format9_lock_position(key), std::uint64_t{(65u * 11 + 66) * 11 + 67});
  // With an empty key no step runs and the position stays at 0.
  EXPECT_EQ(format9_lock_position({}), 0u);
  std::vector<std::uint8_t> long_key(40, 0xFF);
  std::uint32_t h = 0xFF;
  // Forty bytes of 0xFF overflow 32 bits many times over. The unsigned sum wraps, and only the
  // final value is widened to 64 bits, so positions stay below 2^32. Calculating in 64 bits would
  // give a different position for long keys.
  for (int i = 1; i < 40; ++i) h = h * 11 + 0xFF;
  EXPECT_EQ(format9_lock_position(long_key), std::uint64_t{h});
}

}  // namespace
}  // namespace druv::xfh
