// Locking through the core handler's entry XFH_FUNC: OPEN and CLOSE with
// the sharing decision, deny modes, lock files and the in-process table,
// and record locks between FileControls of one process and between
// processes.  A small organisation of 10-byte slots (no header) stands in
// for the relative organisation while a test runs, and calls the locking
// interface where the real organisations do.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "bytestream/bytestream_test_support.h"
#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "xfh/close_common.h"
#include "xfh/lock/record_locks.h"
#include "xfh/lock/semaphore.h"
#include "xfh/lock/transaction_table.h"
#include "xfh/open_common.h"
#include "xfh/organisation.h"
#include "xfh/physical_open.h"

namespace druv::xfh {
namespace {

using testing::ChildChannel;
using testing::ChildProcess;
using testing::TempDir;

// Record length and stride in one: record n fills bytes (n - 1) * 10 to n * 10 - 1, so record 3
// starts at offset 20.
constexpr std::uint32_t kSlot = 10;

// Keeps no members of its own. The current position lives in the open and the handle in the file
// context, so one registered instance serves all FileControls of a test.
class SlotOrganisation final : public Organisation {
 public:
  void open(Call& call) override {
    if (open_checks_and_preparation(call) != status::kOk) return;
    if (join_or_create_file_context(call) != status::kOk) return;
    // A call that joined an existing file context uses the data file already open there; only the
    // open that created the context has to open the file.
    if (!call.progress.joined) {
      bool created = false;
      if (open_or_create_data_file(call, true, created) != status::kOk) return;
    }
    (void)register_open(call);
  }
  void close(Call& call) override { (void)close_common(call); }
  void operate(Call& call) override {
    // Relative keys count from 1, so key 4 gives offset 30. The unlock cases do not use this
    // value.
    const std::uint64_t position = std::uint64_t{call.fields.relative_key - 1} * kSlot;
    switch (call.op.function) {
      case FunctionClass::kReadRandom:
        read(call, position);
        return;
      case FunctionClass::kWrite:
      case FunctionClass::kRewrite:
        write(call, position);
        return;
      case FunctionClass::kUnlockAll:
        (void)release_all(call);
        return;
      case FunctionClass::kReleaseCurrentLock:
        // Releases at the offset saved by the last read, not at the one the relative key names.
        release_one(call, call.open->position);
        return;
      default:
        (void)call.fail(status::kUnsupported);
    }
  }

 private:
  static void read(Call& call, std::uint64_t position) {
    // Comes before the new lock is asked for: in single-lock mode the lock of the previous record
    // is given up when the next operation begins.
    begin_operation(call, LockedOperation::kRead);
    ReadLock lock(call);
    // Only kRetry repeats the lock request. A conflict is not a failure here: it goes on to the
    // read like a grant, which is why a caller refused the lock still receives the record.
    for (;;) {
      const ReadLockOutcome outcome = lock.lock(position);
      if (outcome == ReadLockOutcome::kRetry) continue;
      if (outcome == ReadLockOutcome::kFailed) return;
      std::span<std::byte> area(reinterpret_cast<std::byte*>(call.fields.record_area), kSlot);
      const std::uint32_t r = physical_files().read_file(call.file->data_handle, position, area);
      if (r != 0) {
        // Gives back a lock this read has just taken but keeps one the open held before, so a
        // failed read leaves the set of locks as it was.
        lock.read_failed();
        (void)call.fail(status::kNotFound);
      }
      // Sets the position that a later release of the current lock uses; after reading record 4 it
      // is 30.
      call.open->position = position;
      return;
    }
  }
  static void write(Call& call, std::uint64_t position) {
    const bool rewrite = call.op.function == FunctionClass::kRewrite;
    begin_operation(call, rewrite ? LockedOperation::kRewrite : LockedOperation::kWrite);
    // The check must precede the write, or a record locked by another open would be overwritten
    // before the conflict is noticed.
    if (update_check(call, rewrite ? UpdateKind::kRewrite : UpdateKind::kWrite, position) !=
        status::kOk) {
      return;
    }
    std::span<const std::byte> data(reinterpret_cast<const std::byte*>(call.fields.record_area),
                                    kSlot);
    (void)call.fail(FileStatus::from_result(
        physical_files().write_file(call.file->data_handle, position, data)));
  }
};

// One caller's FileControl of the slot file.
struct Fcd {
  // The raw control block. It holds the addresses of name and record below, so an Fcd must stay
  // where it was built: a copy would still point into the first object.
  std::array<std::uint8_t, 128> b{};
  std::string name;
  std::array<char, kSlot> record{};

  Fcd(const std::string& file_name, std::uint8_t lock_flags_18, std::uint32_t owner = 0,
      std::uint8_t config_flags_5b = 0, std::uint8_t flags_5c = 0)
      : name(file_name) {
    b[DRUV_FC_ORGANIZATION] = DRUV_ORG_RELATIVE;
    b[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_RANDOM;
    b[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    druv_put_be16(&b[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name.size()));
    set_pointer(DRUV_FC_NAME_PTR, name.data());
    set_pointer(DRUV_FC_RECORD_AREA, record.data());
    druv_put_be16(&b[DRUV_FC_MAX_RECORD_LENGTH], kSlot);
    druv_put_be16(&b[DRUV_FC_MIN_RECORD_LENGTH], kSlot);
    druv_put_be16(&b[DRUV_FC_RECORD_LENGTH], kSlot);
    b[DRUV_FC_LOCK_FLAGS_18] = lock_flags_18;
    b[DRUV_FC_CONFIG_FLAGS_5B] = config_flags_5b;
    b[DRUV_FC_FLAGS_5C] = flags_5c;
    druv_put_be32(&b[DRUV_FC_LOCK_OWNER_ID], owner);
  }
  // Pointers are stored in the machine's own byte order, unlike the big-endian number fields;
  // memcpy works at whatever alignment the offset has.
  void set_pointer(std::size_t offset, const void* p) { std::memcpy(&b[offset], &p, sizeof p); }

  std::uint16_t call(std::uint8_t code, std::uint32_t relative_key = 0) {
    // Key 0 means "leave the field alone", so OPEN, CLOSE and unlock calls keep the key of the
    // last record operation.
    if (relative_key != 0) druv_put_be32(&b[DRUV_FC_RELATIVE_KEY], relative_key);
    unsigned char op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)XFH_FUNC(op, b.data());
    // The result is read back from the control block, where the handler leaves it, so each test
    // compares the two status bytes as one number.
    return druv_get_be16(&b[DRUV_FC_FILE_STATUS]);
  }
  std::uint32_t owner() const { return druv_get_be32(&b[DRUV_FC_LOCK_OWNER_ID]); }
  std::string text() const { return std::string(record.data(), record.size()); }
};

constexpr std::uint16_t kOk = DRUV_STATUS('0', '0');
// The first byte is the character '9' and the second the number itself: 68 is 0x44, so a record
// conflict reads as 0x3944.
constexpr std::uint16_t kLocked = DRUV_STATUS_9(68);
constexpr std::uint16_t kFileLocked = DRUV_STATUS_9(65);
constexpr std::uint8_t AUTO = DRUV_LF18_AUTOMATIC_LOCK, MANUAL = DRUV_LF18_MANUAL_LOCK,
                       MULTI = DRUV_LF18_MULTIPLE_LOCKS;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry outlives the fixture, so the previous organisation is remembered and put back
    // in TearDown, before slots_ is destroyed.
    before_ = register_organisation(DRUV_ORG_RELATIVE, &slots_);
    data_ = dir_.path("slots.dat");
    std::string contents;
    // Five records, each filled with its own letter: record 2 is ten times 'b', so the text of a
    // read shows which slot was delivered.
    for (char c = 'a'; c <= 'e'; ++c) contents += std::string(kSlot, c);
    testing::write_file_contents(data_, contents);
  }
  void TearDown() override { (void)register_organisation(DRUV_ORG_RELATIVE, before_); }

  SlotOrganisation slots_;
  Organisation* before_ = nullptr;
  TempDir dir_;
  std::string data_;
};

TEST_F(EndToEnd, AnInputOpenWithoutLockBitsDeniesWritingToOthers) {
  Fcd reader(data_, 0);
  ASSERT_EQ(reader.call(DRUV_OP_OPEN_INPUT), kOk);
  Fcd writer(data_, 0);
  EXPECT_EQ(writer.call(DRUV_OP_OPEN_IO), kFileLocked);
  // The child reports through its exit code, because a failed expectation inside the forked
  // process would not reach the parent's test result. Its manual lock bit makes no difference to
  // the refusal.
  ChildProcess child([&](const ChildChannel&) {
    Fcd other(data_, MANUAL);
    return other.call(DRUV_OP_OPEN_IO) == kFileLocked ? 0 : 1;
  });
  EXPECT_EQ(child.join(), 0);
  // A second reader is welcome.
  Fcd second(data_, 0);
  EXPECT_EQ(second.call(DRUV_OP_OPEN_INPUT), kOk);
  EXPECT_EQ(second.call(DRUV_OP_CLOSE), kOk);
  EXPECT_EQ(reader.call(DRUV_OP_CLOSE), kOk);
  // The FileControl refused above is used again unchanged: a refused OPEN leaves it fit for
  // another try once both readers have closed.
  EXPECT_EQ(writer.call(DRUV_OP_OPEN_IO), kOk);
  EXPECT_EQ(writer.call(DRUV_OP_CLOSE), kOk);
}

TEST_F(EndToEnd, AutomaticLockingInSingleLockModeKeepsOnlyTheLastRecord) {
  Fcd a(data_, AUTO), b(data_, AUTO);
  ASSERT_EQ(a.call(DRUV_OP_OPEN_IO), kOk);
  ASSERT_EQ(b.call(DRUV_OP_OPEN_IO), kOk);
  EXPECT_EQ(a.call(DRUV_OP_READ_RANDOM, 1), kOk);
  EXPECT_EQ(held_semaphore().handle, kNoStripeHandle);  // released at the end of the call
  EXPECT_EQ(a.call(DRUV_OP_READ_RANDOM, 2), kOk);
  // Succeeds because a's read of record 2 gave up its lock on record 1.
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM, 1), kOk);
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM, 2), kLocked);
  EXPECT_EQ(b.text(), std::string(kSlot, 'b'));  // the record is delivered all the same
  // A rewrite meets the same lock as the read, so having received the record's text gives no right
  // to change it.
  EXPECT_EQ(b.call(DRUV_OP_REWRITE, 2), kLocked);
  EXPECT_EQ(a.call(DRUV_OP_UNLOCK), kOk);
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM, 2), kOk);
  EXPECT_EQ(a.call(DRUV_OP_CLOSE), kOk);
  EXPECT_EQ(b.call(DRUV_OP_CLOSE), kOk);
}

TEST_F(EndToEnd, ManualLockingLocksOnlyReadsWithLock) {
  Fcd a(data_, MANUAL | MULTI), b(data_, MANUAL | MULTI);
  ASSERT_EQ(a.call(DRUV_OP_OPEN_IO), kOk);
  ASSERT_EQ(b.call(DRUV_OP_OPEN_IO), kOk);
  EXPECT_EQ(a.call(DRUV_OP_READ_RANDOM, 3), kOk);
  // Succeeds only because a's plain read just before took no lock. The unlock that follows clears
  // the way for a to lock the same record.
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 3), kOk);
  EXPECT_EQ(b.call(DRUV_OP_UNLOCK), kOk);
  EXPECT_EQ(a.call(DRUV_OP_READ_RANDOM_LOCK, 3), kOk);
  EXPECT_EQ(a.call(DRUV_OP_READ_RANDOM_LOCK, 4), kOk);  // multiple-lock mode keeps both
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 3), kLocked);
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 4), kLocked);
  // FA 0F gives back the current record only.
  EXPECT_EQ(a.call(DRUV_OP_RELEASE_CURRENT_LOCK), kOk);
  // Record 4 was a's last read, so its lock is the one released; record 3, read earlier, stays
  // locked.
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 4), kOk);
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 3), kLocked);
  EXPECT_EQ(a.call(DRUV_OP_CLOSE), kOk);  // CLOSE releases the rest
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 3), kOk);
  EXPECT_EQ(b.call(DRUV_OP_CLOSE), kOk);
}

TEST_F(EndToEnd, RecordLocksBetweenProcesses) {
  Fcd a(data_, MANUAL | MULTI);
  ASSERT_EQ(a.call(DRUV_OP_OPEN_IO), kOk);
  // The lock is taken before the fork, so the child's first attempt is certain to meet it.
  ASSERT_EQ(a.call(DRUV_OP_READ_RANDOM_LOCK, 5), kOk);
  // The bytes put the steps in order: 'L' reports the conflict, 'u' says the parent has unlocked,
  // 'G' reports the grant. Without the wait for 'u' the second read could run before the unlock.
  // Exit codes 1 to 3 tell which step failed.
  ChildProcess child([&](const ChildChannel& ch) {
    Fcd b(data_, MANUAL | MULTI);
    if (b.call(DRUV_OP_OPEN_IO) != kOk) return 1;
    ch.send(b.call(DRUV_OP_READ_RANDOM_LOCK, 5) == kLocked ? 'L' : 'x');
    if (ch.receive() != 'u') return 2;
    ch.send(b.call(DRUV_OP_READ_RANDOM_LOCK, 5) == kOk ? 'G' : 'x');
    return b.call(DRUV_OP_CLOSE) == kOk ? 0 : 3;
  });
  EXPECT_EQ(child.receive(), 'L');
  EXPECT_EQ(a.call(DRUV_OP_UNLOCK), kOk);
  child.send('u');
  EXPECT_EQ(child.receive(), 'G');
  EXPECT_EQ(child.join(), 0);
  EXPECT_EQ(a.call(DRUV_OP_CLOSE), kOk);
}

TEST_F(EndToEnd, TheLockFileLivesFromTheFirstOpenToTheLastClose) {
  const std::string lck = dir_.path("slots.lck");
  Fcd a(data_, MANUAL | MULTI, 0, 0x20), b(data_, MANUAL | MULTI, 0, 0x20);
  ASSERT_EQ(a.call(DRUV_OP_OPEN_IO), kOk);
  // Only existence matters: a size of 0 passes too, and -1 stands for a file that is not there.
  EXPECT_GE(testing::size_of_file(lck), 0);
  ASSERT_EQ(b.call(DRUV_OP_OPEN_IO), kOk);
  EXPECT_EQ(a.call(DRUV_OP_READ_RANDOM_LOCK, 1), kOk);
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 1), kLocked);
  EXPECT_EQ(a.call(DRUV_OP_CLOSE), kOk);
  EXPECT_GE(testing::size_of_file(lck), 0);  // b still uses it
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 1), kOk);
  EXPECT_EQ(b.call(DRUV_OP_CLOSE), kOk);
  EXPECT_EQ(testing::size_of_file(lck), -1);
}

TEST_F(EndToEnd, InProcessOpensShareTheFileAndTheLockTable) {
  // The owner ids differ on purpose: opens with the same id can share a lock, and then no conflict
  // would arise.
  Fcd a(data_, MANUAL | MULTI, 11, 0, DRUV_F5C_IN_PROCESS_LOCKING),
      b(data_, MANUAL | MULTI, 22, 0, DRUV_F5C_IN_PROCESS_LOCKING);
  ASSERT_EQ(a.call(DRUV_OP_OPEN_IO), kOk);
  ASSERT_EQ(b.call(DRUV_OP_OPEN_IO), kOk);
  EXPECT_EQ(a.call(DRUV_OP_READ_RANDOM_LOCK, 2), kOk);
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 2), kLocked);
  EXPECT_EQ(b.owner(), 11u);  // the holder's owner id
  // The conflict has overwritten b's owner field with 11. Its own id must be restored, or the next
  // call would go out under a's id.
  druv_put_be32(&b.b[DRUV_FC_LOCK_OWNER_ID], 22);
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 3), kOk);
  EXPECT_EQ(a.call(DRUV_OP_CLOSE), kOk);  // its entries leave the table
  EXPECT_EQ(b.call(DRUV_OP_READ_RANDOM_LOCK, 2), kOk);
  EXPECT_EQ(b.call(DRUV_OP_CLOSE), kOk);
  // The table belongs to the whole process, so an entry left behind here would outlast both opens.
  EXPECT_EQ(transaction_table().size(), 0u);
}

}  // namespace
}  // namespace druv::xfh
