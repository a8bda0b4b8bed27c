// Several opens of one file in the process, the open-file table's pages,
// open retries and failures while closing, with the physical files held in
// memory so that their opens and handles can be counted.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "rtbase/memory.h"
#include "xfh/core_state.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

constexpr uint16_t kOk = DRUV_STATUS('0', '0');
constexpr uint16_t kEndOfFile = DRUV_STATUS('1', '0');
constexpr uint16_t kNotOpen = DRUV_STATUS('4', '2');
constexpr uint16_t kDiskFull = DRUV_STATUS_9(7);
constexpr uint16_t kFileLocked = DRUV_STATUS_9(65);

// Members are initialised before the constructor body runs, so shared.dat is written to the memory
// files and not to disk. Each memory object is declared before the scoped object that receives its
// address, and so outlives it.
class CoreShared : public ::testing::Test {
 protected:
  CoreShared() {
    // A separate organisation serves the setup open, so its releases are not counted in the probe
    // that the tests check.
    ProbeOrganisation writer;
    ScopedOrganisation scoped_writer(&writer);
    TestRecord f("shared.dat");
    EXPECT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    EXPECT_EQ(f.close(), kOk);
    // Tests count their own opens from zero.
    memory.opens = memory.creates = 0;
  }

  // An input open that may join others (run-unit lock detection off).
  std::unique_ptr<TestRecord> joining_reader(const char* name = "shared.dat") {
    auto f = std::make_unique<TestRecord>(name);
    f->at(DRUV_FC_CONFIG_FLAGS_5B) = 0x10;
    return f;
  }

  MemoryFiles memory;
  ScopedPhysicalFiles scoped_files{&memory};
  ProbeOrganisation probe;
  ScopedOrganisation scoped{&probe};
};

// Two opens have two handles and two open contexts but one file context. The first close releases
// only its own open; the physical file goes with the last one, giving two released opens and one
// released file.
TEST_F(CoreShared, JoinedOpensShareOnePhysicalFileUntilTheLastClose) {
  auto a = joining_reader();
  auto b = joining_reader();
  ASSERT_EQ(a->open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(b->open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(memory.opens, 1);
  EXPECT_EQ(memory.open_handles, 1);
  EXPECT_NE(a->handle(), b->handle());
  ASSERT_EQ(a->close(), kOk);
  EXPECT_EQ(memory.open_handles, 1);
  EXPECT_EQ(b->fa(DRUV_OP_READ_NEXT), kEndOfFile);
  EXPECT_EQ(a->fa(DRUV_OP_READ_NEXT), kNotOpen);
  ASSERT_EQ(b->close(), kOk);
  EXPECT_EQ(memory.open_handles, 0);
  EXPECT_EQ(probe.released_files, 1);
  EXPECT_EQ(probe.released_opens, 2);
}

TEST_F(CoreShared, WithoutRunUnitLockDetectionOffEachOpenHasItsOwnPhysicalFile) {
  TestRecord a("shared.dat");
  TestRecord b("shared.dat");
  ASSERT_EQ(a.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(b.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(memory.opens, 2);
  EXPECT_EQ(memory.open_handles, 2);
  EXPECT_EQ(a.close(), kOk);
  EXPECT_EQ(b.close(), kOk);
}

// Each candidate is compared with the open already there, and none of the refusals may add a
// physical open or leave a context behind.
TEST_F(CoreShared, JoiningChecksRefuseExclusiveUseAndConflictingAttributes) {
  auto shared = joining_reader();
  ASSERT_EQ(shared->open(DRUV_OPEN_INPUT), kOk);

  auto exclusive = joining_reader();
  exclusive->at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_EXCLUSIVE;
  EXPECT_EQ(exclusive->open(DRUV_OPEN_INPUT), kFileLocked);
  EXPECT_FALSE(exclusive->is_open());

  // The first open takes no record locks: an update open may not join.
  auto updater = joining_reader();
  updater->at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
  EXPECT_EQ(updater->open(DRUV_OPEN_IO), kFileLocked);

  auto shorter = joining_reader();
  // The file was opened with length 80, so 40 is a conflict of attributes and answers 39, not a
  // lock status.
  shorter->set_be16(DRUV_FC_MAX_RECORD_LENGTH, 40);
  EXPECT_EQ(shorter->open(DRUV_OPEN_INPUT), DRUV_STATUS('3', '9'));

  auto collation = joining_reader();
  // The field is big-endian, so writing its second byte makes the id 1. The refused open still
  // changes the caller's record: the field reads 0 afterwards.
  collation->at(DRUV_FC_COLLATION_ID + 1) = 1;
  EXPECT_EQ(collation->open(DRUV_OPEN_INPUT), DRUV_STATUS_9(45));
  EXPECT_EQ(collation->be16(DRUV_FC_COLLATION_ID), 0);

  EXPECT_EQ(memory.opens, 1);
  EXPECT_EQ(xfh::core().files.size(), 1u);
  EXPECT_EQ(shared->close(), kOk);
  EXPECT_EQ(xfh::core().files.size(), 0u);
  EXPECT_EQ(xfh::core().opens.size(), 0u);
}

TEST_F(CoreShared, Handle512LivesOnTheSecondPageOfTheTable) {
  std::vector<std::unique_ptr<TestRecord>> files;
  for (int i = 0; i < 512; ++i) {
    files.push_back(joining_reader());
    ASSERT_EQ(files.back()->open(DRUV_OPEN_INPUT), kOk) << i;
  }
  const uint32_t last = files.back()->handle();
  const auto* bytes = reinterpret_cast<const uint8_t*>(&last);
  // Bytes 2 and 3 of the handle hold the entry number, high byte first. Numbers start at 1 and the
  // lowest free one is taken, so the 512th open gets 512 only if earlier tests closed everything.
  EXPECT_EQ(druv_get_be16(bytes + 2), 512);
  // The table belongs to the process, not to this test, so it may already have more pages.
  EXPECT_GE(xfh::core().table.page_count(), 2u);
  EXPECT_EQ(memory.open_handles, 1);
  EXPECT_EQ(files.back()->fa(DRUV_OP_READ_NEXT), kEndOfFile);
  for (auto& f : files) EXPECT_EQ(f->close(), kOk);
  EXPECT_EQ(memory.open_handles, 0);
}

// A close can fail in the organisation or in the physical file. In both cases handle, context and
// physical file must survive, so that the caller can free space and close again.
TEST_F(CoreShared, DiskFullWhileClosingKeepsTheFileOpenForAnotherClose) {
  TestRecord f("shared.dat");
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  probe.buffer_status = xfh::status::kDiskFull;
  EXPECT_EQ(f.close(), kDiskFull);
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(memory.open_handles, 1);
  probe.buffer_status = xfh::status::kOk;
  // The physical layer's 10 is reported as disk full, not as end of file. It applies to one close
  // only: the last close succeeds although the value is not reset here.
  memory.close_result = DRUV_STATUS('1', '0');
  EXPECT_EQ(f.close(), kDiskFull);
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(f.fa(DRUV_OP_READ_NEXT), kEndOfFile);
  EXPECT_EQ(f.close(), kOk);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(memory.open_handles, 0);
}

TEST_F(CoreShared, LockedFileIsRetriedAtOpenWithinTheBudget) {
  struct Case {
    uint8_t lock_flags_18;
    uint16_t open_retry;
    int locked;
    uint16_t expected;
    int attempts;
  };
  // Automatic locking: the input open asks for read access, deny none, so
  // a failed attempt is not repeated with other access or deny modes.
  constexpr uint8_t kAuto = DRUV_LF18_AUTOMATIC_LOCK;
  constexpr uint8_t kRetry = DRUV_LF18_AUTOMATIC_LOCK | DRUV_LF18_RETRY_OPEN;
  // Attempts are one plus the retry count, and only if the retry bit is set. With a count of 2,
  // two locked answers leave the third attempt to succeed, while three use up all attempts. A
  // count of 5 without the bit, or the bit with a count of 0, gives a single attempt.
  const Case cases[] = {
      {kAuto, 5, 1, kFileLocked, 1},
      {kRetry, 0, 1, kFileLocked, 1},
      {kRetry, 2, 2, kOk, 3},
      {kRetry, 2, 3, kFileLocked, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locked);
    memory.opens = 0;
    memory.locked_opens = c.locked;
    TestRecord f("shared.dat");
    f.at(DRUV_FC_LOCK_FLAGS_18) = c.lock_flags_18;
    f.set_be16(DRUV_FC_OPEN_RETRY, c.open_retry);
    EXPECT_EQ(f.open(DRUV_OPEN_INPUT), c.expected);
    EXPECT_EQ(memory.opens, c.attempts);
    EXPECT_EQ(xfh::core().files.size(), f.is_open() ? 1u : 0u);
    if (f.is_open()) {
      EXPECT_EQ(f.close(), kOk);
    }
    memory.locked_opens = 0;
  }
}

// The length 90 conflicts with the 80 in the file. By then the organisation has been given a file
// context, so the undo must release it there too, close the physical file and leave the handle at
// 0.
TEST_F(CoreShared, FailedOpenGivesBackItsFileContext) {
  TestRecord f("shared.dat");
  f.set_be16(DRUV_FC_MAX_RECORD_LENGTH, 90);
  EXPECT_EQ(f.open(DRUV_OPEN_INPUT), DRUV_STATUS('3', '9'));
  EXPECT_EQ(memory.open_handles, 0);
  EXPECT_EQ(xfh::core().files.size(), 0u);
  EXPECT_EQ(probe.released_files, 1);
  EXPECT_EQ(f.handle(), 0u);
}

// Every allocation of an open refused in turn: each answers 9/105 and
// leaves no context, handle or physical file behind.
TEST_F(CoreShared, MemoryRefusedAtAnyPointOfAnOpenAnswers9105AndUndoesIt) {
  const std::uint32_t limit = rtcore::memory_limit();
  bool opened = false;
  int refused_after_physical_open = 0;
  // The allowance grows by 8 bytes a round, so the refusal moves from the first allocation to
  // later ones until an open fits. The bound of 8192 ends the loop if none ever does.
  for (std::uint32_t extra = 0; extra < 8192 && !opened; extra += 8) {
    TestRecord f("shared.dat");
    const int opens = memory.opens;
    // Measured after the record is built, so the limit bears on the open alone.
    rtcore::set_memory_limit(rtcore::memory_in_use() + extra);
    const uint16_t s = f.open(DRUV_OPEN_INPUT);
    // Restored before the checks and the close, which may need memory themselves.
    rtcore::set_memory_limit(limit);
    opened = s == kOk;
    if (opened) {
      EXPECT_EQ(f.close(), kOk);
    } else {
      ASSERT_EQ(s, DRUV_STATUS_9(105)) << extra;
      EXPECT_FALSE(f.is_open());
      // Adds one when the physical file had been opened before memory ran out. The final check
      // needs at least one such round, or closing it again would go untested.
      refused_after_physical_open += memory.opens > opens;
    }
    ASSERT_EQ(memory.open_handles, 0) << extra;
    ASSERT_EQ(xfh::core().files.size(), 0u) << extra;
    ASSERT_EQ(xfh::core().opens.size(), 0u) << extra;
  }
  EXPECT_TRUE(opened);
  EXPECT_GT(refused_after_physical_open, 0);
}

}  // namespace
}  // namespace druv::testing
