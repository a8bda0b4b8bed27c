// Record locks in the in-process lock table between opens of one process:
// ownership by open and by owner id, the holder's id on a conflict, opens
// whose locks are their own (change logging), release all and one, and the
// close of an open.
#include <gtest/gtest.h>

#include "lock/lock_test_support.h"
#include "xfh/lock/record_locks.h"
#include "xfh/locking.h"

namespace druv::xfh {
namespace {

using testing::HandMadeOpen;

constexpr std::uint8_t AUTO = DRUV_LF18_AUTOMATIC_LOCK, MULTI = DRUV_LF18_MULTIPLE_LOCKS;

class InProcessLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    file_.lock_scheme = LockScheme::kInProcess;
    ASSERT_EQ(transaction_table().make_ready(), status::kOk);
  }
  // Table entries refer to the file and opens of this fixture, which are destroyed after each test
  // while the table lives on.
  void TearDown() override { testing::clear_table_entries({&a_.open, &b_.open}); }

  // The entries of the table that belong to this test's file.
  std::size_t entries_at(std::uint64_t position) const {
    std::size_t n = 0;
    const TransactionTable& t = transaction_table();
    // Passing the entry just found makes the next search continue behind it, so several entries
    // for one position are all counted.
    for (auto* e = t.find(&file_, position); e != nullptr; e = t.find(&file_, position, e)) ++n;
    return n;
  }

  ReadLockOutcome read(HandMadeOpen& open, std::uint64_t position, Call* out = nullptr) {
    // Each read gets a fresh Call, as separate operations would; what lasts between reads is in
    // the open and the table. The copy handed out is made after the lock attempt, so it carries
    // the resulting status and owner id.
    Call call = open.call(LockChoice::kLock);
    ReadLock lock(call);
    const ReadLockOutcome outcome = lock.lock(position);
    if (out != nullptr) *out = call;
    return outcome;
  }

  // Declared before the opens because both store its address when they are built.
  FileContext file_{};
  HandMadeOpen a_{file_, kLockTypeFull, AUTO | MULTI, 1};
  HandMadeOpen b_{file_, kLockTypeFull, AUTO | MULTI, 2};
};

TEST_F(InProcessLocks, AnotherOwnersLockConflictsAndNamesTheHolder) {
  EXPECT_EQ(read(a_, 100), ReadLockOutcome::kGranted);
  EXPECT_EQ(entries_at(100), 1u);
  // A placeholder with no control block; read() overwrites it with the call it made.
  Call call(nullptr);
  EXPECT_EQ(read(b_, 100, &call), ReadLockOutcome::kConflict);
  EXPECT_EQ(call.status(), status::kRecordLocked);
  EXPECT_EQ(call.fields.lock_owner_id, 1u);
  // Testing meets the same conflict; the holder itself finds its lock held.
  Call test_call = b_.call(LockChoice::kNoLock);
  EXPECT_EQ(test_record_lock(test_call, 100), status::kRecordLocked);
  Call again(nullptr);
  EXPECT_EQ(read(a_, 100, &again), ReadLockOutcome::kGranted);
  EXPECT_TRUE(again.ok());
  // Locking a record again adds no second entry, so one release is enough to free it.
  EXPECT_EQ(entries_at(100), 1u);
  // Other records are free.
  EXPECT_EQ(read(b_, 101), ReadLockOutcome::kGranted);
}

TEST_F(InProcessLocks, TheSameOwnerIdSharesLocksUnlessTheyBelongToTheOpen) {
  // Owner id 0 is compared like any other id: two opens that both have 0 share locks just as two
  // with 9 do.
  for (std::uint32_t owner : {0u, 9u}) {
    SCOPED_TRACE(owner);
    a_.open.lock_owner_id = owner;
    b_.open.lock_owner_id = owner;
    ASSERT_EQ(read(a_, 300), ReadLockOutcome::kGranted);
    Call call(nullptr);
    EXPECT_EQ(read(b_, 300, &call), ReadLockOutcome::kGranted);
    EXPECT_EQ(entries_at(300), 1u);  // no second entry
    // From here an equal id is no longer enough and the lock must come from the same open. The
    // conflict then names an id equal to the caller's own.
    b_.open.sharing.locks_belong_to_open = true;
    EXPECT_EQ(read(b_, 300, &call), ReadLockOutcome::kConflict);
    EXPECT_EQ(call.fields.lock_owner_id, owner);
    b_.open.sharing.locks_belong_to_open = false;
    // Without this the entry made under id 0 would still be at position 300 when the second round
    // reads it under id 9.
    testing::clear_table_entries({&a_.open, &b_.open});
  }
}

TEST_F(InProcessLocks, ReadLockStateTellsTakenFromHeld) {
  Call call = a_.call(LockChoice::kLock);
  // One ReadLock serves all three requests; its state describes the latest one, and that state
  // decides what read_failed does.
  ReadLock lock(call);
  ASSERT_EQ(lock.lock(50), ReadLockOutcome::kGranted);
  EXPECT_EQ(lock.state(), RecordLockState::kTaken);
  ASSERT_EQ(lock.lock(50), ReadLockOutcome::kGranted);
  EXPECT_EQ(lock.state(), RecordLockState::kAlreadyHeld);
  lock.read_failed();  // held before: kept
  EXPECT_EQ(entries_at(50), 1u);
  ASSERT_EQ(lock.lock(51), ReadLockOutcome::kGranted);
  lock.read_failed();  // taken by this read: given back
  EXPECT_EQ(entries_at(51), 0u);
}

TEST_F(InProcessLocks, ReleaseAllRemovesOnlyThisOpensPlainLocks) {
  ASSERT_EQ(read(a_, 1), ReadLockOutcome::kGranted);
  ASSERT_EQ(read(a_, 2), ReadLockOutcome::kGranted);
  ASSERT_EQ(read(b_, 3), ReadLockOutcome::kGranted);
  NewEntry written;
  written.file = &file_;
  written.position = 4;
  written.open = &a_.open;
  written.owner_id = 1;
  // An entry of this type is added by hand, under the same open and owner as the plain locks, so
  // that only its type can explain why it survives.
  written.type = EntryType::kWritten;
  ASSERT_NE(transaction_table().add(written), nullptr);
  Call call = a_.call();
  EXPECT_EQ(release_all(call), status::kOk);
  EXPECT_EQ(entries_at(1), 0u);
  EXPECT_EQ(entries_at(2), 0u);
  EXPECT_EQ(entries_at(3), 1u);
  EXPECT_EQ(entries_at(4), 1u);  // a logged change stays
  // The logged change is still another open's record.
  Call b_call(nullptr);
  EXPECT_EQ(read(b_, 4, &b_call), ReadLockOutcome::kConflict);
}

TEST_F(InProcessLocks, SingleLockModeReleasesAtTheNextOperation) {
  // Dropping the MULTI switch from the open is all that selects this mode.
  a_.open.sharing.lock_switches = AUTO;  // single-lock mode
  // The second round begins a new operation on the same open, which releases record 10 before
  // record 20 is locked.
  for (std::uint64_t record : {10u, 20u}) {
    Call call = a_.call();
    begin_operation(call, LockedOperation::kRead);
    ReadLock lock(call);
    ASSERT_EQ(lock.lock(record), ReadLockOutcome::kGranted);
  }
  EXPECT_EQ(entries_at(10), 0u);
  EXPECT_EQ(entries_at(20), 1u);
  EXPECT_EQ(read(b_, 10), ReadLockOutcome::kGranted);
}

TEST_F(InProcessLocks, ReleaseOneFreesOnlyThisOpensPlainLock) {
  ASSERT_EQ(read(a_, 7), ReadLockOutcome::kGranted);
  Call b_call = b_.call();
  // The release must look at whose lock it is: position 7 is locked, but by a, so a's entry has to
  // survive b's request.
  release_one(b_call, 7);  // not b's: nothing, "00", owner id unchanged
  EXPECT_TRUE(b_call.ok());
  EXPECT_EQ(b_call.fields.lock_owner_id, 2u);
  EXPECT_EQ(entries_at(7), 1u);
  Call a_call = a_.call();
  release_one(a_call, 7);
  EXPECT_TRUE(a_call.ok());
  EXPECT_EQ(entries_at(7), 0u);
}

TEST_F(InProcessLocks, UpdateChecksSeeOtherOpensLocks) {
  ASSERT_EQ(read(a_, 64), ReadLockOutcome::kGranted);
  Call call = b_.call();
  // The check looks for locks of others without b having read the record first, and a conflict
  // fills in the holder's id as a read does.
  EXPECT_EQ(update_check(call, UpdateKind::kDelete, 64), status::kRecordLocked);
  EXPECT_EQ(call.fields.lock_owner_id, 1u);
  Call own = a_.call();
  // The holder's own lock is no obstacle to its update.
  EXPECT_EQ(update_check(own, UpdateKind::kRewrite, 64), status::kOk);
}

TEST_F(InProcessLocks, ClosingAnOpenRemovesItsLockEntries) {
  ASSERT_EQ(read(a_, 5), ReadLockOutcome::kGranted);
  ASSERT_EQ(read(a_, 6), ReadLockOutcome::kGranted);
  ASSERT_EQ(read(b_, 8), ReadLockOutcome::kGranted);
  Call call = a_.call();
  // Works from the open in the call, so both of a's entries go without their positions being
  // named, while b's entry in the same file stays.
  EXPECT_EQ(locking().close_open_entries(call), status::kOk);
  EXPECT_EQ(entries_at(5) + entries_at(6), 0u);
  EXPECT_EQ(entries_at(8), 1u);
  EXPECT_EQ(read(b_, 5), ReadLockOutcome::kGranted);
}

}  // namespace
}  // namespace druv::xfh
