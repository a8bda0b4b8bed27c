// Record locks of relative files between two opens in the process
// (in-process locking): locked records are delivered with 9/068, skipped on
// request, and protect against REWRITE and DELETE by others.
#include <gtest/gtest.h>

#include <memory>

#include "rel/rel_test_support.h"

namespace druv::testing {
namespace {

// The tests act as two users of one file by opening it twice under different owner ids. SetUp
// writes records 1 to 4 through a plain open that is closed again, so no lock exists when a test
// begins.
class RelativeLockTest : public ::testing::Test {
 protected:
  RelScratchDir dir_;
  std::string path_ = dir_.file("lock.dat");

  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a half-written
  // file.
  void SetUp() override {
    RelFcd f(path_, options());
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    for (std::uint32_t k = 1; k <= 4; ++k) ASSERT_EQ(f.write(k, "REC" + std::to_string(k)), "00");
    ASSERT_EQ(f.close(), "00");
  }

  static RelFcd::Options options() {
    RelFcd::Options o;
    o.max_record_length = 8;
    return o;
  }
  // An I-O open with manual locking in the in-process scheme; each open
  // has its own owner id.
  std::unique_ptr<RelFcd> open_locking(std::uint32_t owner, std::uint8_t lock_flags) {
    // The locking scheme, lock flags and owner id are all stored before the OPEN. The caller owns
    // the result and can keep several opens alive side by side.
    auto f = std::make_unique<RelFcd>(path_, options());
    f->byte(DRUV_FC_FLAGS_5C) = DRUV_F5C_IN_PROCESS_LOCKING;
    f->byte(DRUV_FC_LOCK_FLAGS_18) = lock_flags;
    druv_put_be32(&f->byte(DRUV_FC_LOCK_OWNER_ID), owner);
    // EXPECT and not ASSERT, because a fatal assertion can only return from a function without a
    // result. After a failure the caller still receives the object.
    EXPECT_EQ(f->open(DRUV_OP_OPEN_IO), "00");
    return f;
  }
};

TEST_F(RelativeLockTest, ALockedRecordIsDeliveredWith068) {
  auto a = open_locking(1, DRUV_LF18_MANUAL_LOCK);
  auto b = open_locking(2, DRUV_LF18_MANUAL_LOCK);
  b->set_key(2);
  ASSERT_EQ(b->op(DRUV_OP_READ_RANDOM_LOCK), "00");
  a->set_key(2);
  // The status reports the lock, yet the record area is filled as by a successful read.
  EXPECT_EQ(a->op(DRUV_OP_READ_RANDOM), "9/068");
  EXPECT_EQ(a->record(), "REC2    ");
  // The conflict has overwritten the owner id in a's own block with that of the holder, 2. It has
  // to be put back to 1 before a acts under its own name again, as happens further down.
  EXPECT_EQ(druv_get_be32(&a->byte(DRUV_FC_LOCK_OWNER_ID)), 2u);
  EXPECT_EQ(a->rewrite(2, "CHANGED"), "9/068");
  EXPECT_EQ(a->remove(2), "9/068");
  // The lock covers record 2 alone; its neighbour stays free.
  ASSERT_EQ(a->read(3), "00");
  ASSERT_EQ(b->op(DRUV_OP_UNLOCK), "00");
  druv_put_be32(&a->byte(DRUV_FC_LOCK_OWNER_ID), 1);
  // Once b has unlocked, the same REWRITE goes through, which shows that the lock alone had
  // stopped it.
  ASSERT_EQ(a->rewrite(2, "CHANGED"), "00");
  ASSERT_EQ(b->read(2), "00");
  EXPECT_EQ(b->record(), "CHANGED ");
}

TEST_F(RelativeLockTest, SkipLockedMovesThePositionOntoTheLockedRecord) {
  auto holder = open_locking(1, DRUV_LF18_MANUAL_LOCK);
  auto reader = open_locking(2, DRUV_LF18_MANUAL_LOCK | DRUV_LF18_SKIP_LOCKED);
  holder->set_key(2);
  ASSERT_EQ(holder->op(DRUV_OP_READ_RANDOM_LOCK), "00");
  ASSERT_EQ(reader->op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(reader->key(), 1u);
  // The locked record is still reported with its number, but the position moves onto it, so the
  // following READ NEXT goes on to record 3.
  EXPECT_EQ(reader->op(DRUV_OP_READ_NEXT), "9/068");
  EXPECT_EQ(reader->key(), 2u);
  ASSERT_EQ(reader->op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(reader->key(), 3u);
}

TEST_F(RelativeLockTest, WithoutSkippingTheNextReadMeetsTheLockAgain) {
  auto holder = open_locking(1, DRUV_LF18_MANUAL_LOCK);
  auto reader = open_locking(2, DRUV_LF18_MANUAL_LOCK);
  holder->set_key(1);
  ASSERT_EQ(holder->op(DRUV_OP_READ_RANDOM_LOCK), "00");
  EXPECT_EQ(reader->op(DRUV_OP_READ_NEXT), "9/068");
  // The refused read did not move the position, so the reader meets record 1 again. A loop over
  // READ NEXT makes no progress here until the holder lets go.
  EXPECT_EQ(reader->op(DRUV_OP_READ_NEXT), "9/068");
  // Releasing the current record's lock lets the reader pass.
  ASSERT_EQ(holder->op(DRUV_OP_RELEASE_CURRENT_LOCK), "00");
  ASSERT_EQ(reader->op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(reader->key(), 1u);
}

TEST_F(RelativeLockTest, SingleLockModeReleasesTheLockAtTheNextRead) {
  auto holder = open_locking(1, DRUV_LF18_AUTOMATIC_LOCK);
  auto other = open_locking(2, DRUV_LF18_MANUAL_LOCK);
  // With the automatic lock flag a plain READ takes the lock; the manual opens in the other tests
  // need the READ with lock for that.
  ASSERT_EQ(holder->read(1), "00");
  EXPECT_EQ(other->read(1), "9/068");
  // Reading record 3 moves the single lock: record 1 becomes free and 3 is held. The two reads by
  // the other open check both halves.
  ASSERT_EQ(holder->read(3), "00");
  EXPECT_EQ(other->read(1), "00");
  EXPECT_EQ(other->read(3), "9/068");
  // A read without lock by the holder's open takes none either.
  ASSERT_EQ(holder->op(DRUV_OP_READ_RANDOM_NO_LOCK), "00");
}

}  // namespace
}  // namespace druv::testing

namespace druv::testing {
namespace {

TEST_F(RelativeLockTest, RetriesEndWith068WhenTheBudgetIsSpent) {
  auto holder = open_locking(1, DRUV_LF18_MANUAL_LOCK);
  auto reader = open_locking(2, DRUV_LF18_MANUAL_LOCK | DRUV_LF18_RETRY_RECORD_LOCK);
  // The retry field is a big-endian 16-bit number and is set before the read that uses it. The
  // holder never unlocks in this test, so the read can only return because the retries are
  // limited.
  druv_put_be16(&reader->byte(DRUV_FC_LOCK_RETRY), 3);
  holder->set_key(4);
  ASSERT_EQ(holder->op(DRUV_OP_READ_RANDOM_LOCK), "00");
  reader->set_key(4);
  EXPECT_EQ(reader->op(DRUV_OP_READ_RANDOM_LOCK), "9/068");
  // Even after the retries have run out, the locked record is delivered with the status.
  EXPECT_EQ(reader->record(), "REC4    ");
}

TEST_F(RelativeLockTest, SharedOpensSeeEachOthersWrites) {
  RelFcd a(path_, options());
  RelFcd b(path_, options());
  for (RelFcd* f : {&a, &b}) {
    f->byte(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
    f->byte(DRUV_FC_DATA_BUFFER_CODE) = 12;  // shared opens are not buffered
  }
  ASSERT_EQ(a.open(DRUV_OP_OPEN_IO), "00");
  ASSERT_EQ(b.open(DRUV_OP_OPEN_IO), "00");
  ASSERT_EQ(a.write(9, "NINE"), "00");
  // There is no flush between the WRITE through a and this READ through b, so b must see the
  // change at once.
  ASSERT_EQ(b.read(9), "00");
  EXPECT_EQ(b.record(), "NINE    ");
  // The duplicate check of b also has to know the record that a wrote.
  EXPECT_EQ(b.write(9, "AGAIN"), "22");
  ASSERT_EQ(b.write(10, "TEN"), "00");
  a.set_key(9);
  // Record 10 was written by b beyond the last record a knew of, so this START fails if a keeps an
  // end of file of its own.
  ASSERT_EQ(a.start(DRUV_OP_START_GREATER, 9), "00");
  EXPECT_EQ(a.key(), 10u);
}

}  // namespace
}  // namespace druv::testing
