// Relative files end to end through XFH_FUNC: the layout on disk, WRITE
// in the access modes, READ, REWRITE, DELETE and START.
#include <gtest/gtest.h>

#include "rel/rel_test_support.h"

namespace druv::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test works in a scratch directory of its own, so a test's first OPEN meets no file left by
// another test. The tests write through RelFcd and then compare the raw bytes, because a symmetric
// mistake in WRITE and READ would stay hidden in a round trip.
class RelativeFileTest : public ::testing::Test {
 protected:
  // Must stay declared before path_: members are initialised in declaration order, and path_ is
  // built from this object.
  RelScratchDir dir_;
  std::string path_ = dir_.file("rel.dat");

  // Sets the record size and leaves the other options at their defaults. A slot on disk is two
  // bytes longer than max, for the trailer: fixed(10) gives slots of 12 bytes.
  RelFcd::Options fixed(std::uint16_t max) {
    RelFcd::Options o;
    o.max_record_length = max;
    return o;
  }
};

TEST_F(RelativeFileTest, FixedSlotsOfTwelveBytesEndInCrLf) {
  {
    RelFcd f(path_, fixed(10));
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    for (std::uint32_t n = 1; n <= 3; ++n) {
      ASSERT_EQ(f.write(n, "REC" + std::to_string(n)), "00");
      EXPECT_EQ(f.key(), n);
      // The address is the byte offset of the slot. This layout has no file header, so record 1 is
      // at 0 and record 3 at 2 * 12 = 24.
      EXPECT_EQ(f.record_address(), (n - 1) * 12);
    }
    ASSERT_EQ(f.close(), "00");
  }
  const Bytes bytes = file_bytes(path_);
  ASSERT_EQ(bytes.size(), 36u);
  // Slot 3 covers bytes 24 to 35: four bytes of text, six spaces up to the record size, then the
  // trailer.
  const Bytes third(bytes.begin() + 24, bytes.end());
  EXPECT_EQ(third, (Bytes{'R', 'E', 'C', '3', ' ', ' ', ' ', ' ', ' ', ' ', 0x0D, 0x0A}));
}

TEST_F(RelativeFileTest, WritingRecordFiveFillsTheGapWithEmptySlots) {
  {
    RelFcd f(path_, fixed(10));
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    ASSERT_EQ(f.write(5, "FIVE"), "00");
    ASSERT_EQ(f.close(), "00");
  }
  const Bytes bytes = file_bytes(path_);
  ASSERT_EQ(bytes.size(), 60u);
  for (int slot = 0; slot < 4; ++slot) {
    // Only the last trailer byte tells an empty slot from a used one: 0x00 in place of 0x0A. For
    // slot index 3 the two bytes checked are 46 and 47.
    EXPECT_EQ(bytes[slot * 12 + 10], 0x0D) << slot;
    EXPECT_EQ(bytes[slot * 12 + 11], 0x00) << slot;
  }
  EXPECT_EQ(bytes[59], 0x0A);

  RelFcd r(path_, [] {
    RelFcd::Options o;
    o.access_mode = DRUV_ACCESS_SEQUENTIAL;
    return o;
  }());
  ASSERT_EQ(r.open(DRUV_OP_OPEN_INPUT), "00");
  // The scan passes the four empty slots without reporting them and stops at offset 4 * 12 = 48.
  ASSERT_EQ(r.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(r.key(), 5u);
  EXPECT_EQ(r.record(), "FIVE      ");
  EXPECT_EQ(r.record_address(), 48u);
  EXPECT_EQ(r.op(DRUV_OP_READ_NEXT), "10");
  // The first read past the end answers 10 and gives up the position, so the same call then
  // answers 46.
  EXPECT_EQ(r.op(DRUV_OP_READ_NEXT), "46");
}

TEST_F(RelativeFileTest, DeletedRecordIsNotFoundAndItsSlotCanBeWrittenAgain) {
  RelFcd f(path_, fixed(10));
  // OPEN I-O creates the missing file, and 05 reports that it did.
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "05");
  for (std::uint32_t n = 1; n <= 3; ++n) ASSERT_EQ(f.write(n, "R" + std::to_string(n)), "00");
  ASSERT_EQ(f.remove(2), "00");
  EXPECT_EQ(f.read(2), "23");
  // REWRITE needs an existing record and WRITE an empty slot, so after the DELETE the first is
  // refused and the second accepted.
  EXPECT_EQ(f.rewrite(2, "NEW"), "23");
  EXPECT_EQ(f.write(2, "AGAIN"), "00");
  ASSERT_EQ(f.read(2), "00");
  EXPECT_EQ(f.record(), "AGAIN     ");
  ASSERT_EQ(f.close(), "00");
  const Bytes bytes = file_bytes(path_);
  // Byte 23 is the last of slot 2 (bytes 12 to 23). The new WRITE has to turn the deletion mark
  // back into 0x0A.
  EXPECT_EQ(bytes[23], 0x0A);
}

TEST_F(RelativeFileTest, WritingASlotTwiceIsADuplicate) {
  RelFcd f(path_, fixed(10));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
  ASSERT_EQ(f.write(2, "ONE"), "00");
  EXPECT_EQ(f.write(2, "TWO"), "22");
  // Record numbers start at 1, so key 0 is an invalid key and not a duplicate.
  EXPECT_EQ(f.write(0, "ZERO"), "23");
}

TEST_F(RelativeFileTest, StartWithKeyZero) {
  RelFcd f(path_, fixed(10));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "05");
  ASSERT_EQ(f.write(3, "THREE"), "00");
  ASSERT_EQ(f.write(6, "SIX"), "00");
  EXPECT_EQ(f.start(DRUV_OP_START_EQUAL, 0), "23");
  // The failed START has left no position to read from.
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "46");
  // Every record satisfies "not less than 0", so START finds the first used slot, 3, and stores
  // its number in the key. The next READ delivers that record itself, not the one after it.
  ASSERT_EQ(f.start(DRUV_OP_START_NOT_LESS, 0), "00");
  EXPECT_EQ(f.key(), 3u);
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.key(), 3u);
  EXPECT_EQ(f.record(), "THREE     ");
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.key(), 6u);
}

TEST_F(RelativeFileTest, VariableFileOf5000HasLongHeadersAndStartsAt128) {
  RelFcd::Options o;
  o.max_record_length = 5000;
  o.min_record_length = 1;
  o.recording_mode = DRUV_RECORDING_VARIABLE;
  {
    RelFcd f(path_, o);
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    ASSERT_EQ(f.write(1, "HELLO"), "00");
    EXPECT_EQ(f.record_address(), 128u);
    ASSERT_EQ(f.write(2, std::string(4999, 'x')), "00");
    // A slot is 4 bytes of record header, 5000 of data and 2 of trailer, 5006 in all. Slots have
    // full size whatever the length of the record, so record 2 starts at 128 + 5006 although
    // record 1 holds only five bytes.
    EXPECT_EQ(f.record_address(), 128u + 5006u);
    ASSERT_EQ(f.close(), "00");
  }
  const Bytes bytes = file_bytes(path_);
  ASSERT_EQ(bytes.size(), 128u + 2 * 5006u);
  EXPECT_EQ(bytes[0], 0x30);  // the header record: type 3, 4-byte record headers
  EXPECT_EQ((Bytes{bytes.begin() + 128, bytes.begin() + 132}), (Bytes{0x40, 0x00, 0x00, 0x05}));
  EXPECT_EQ((Bytes{bytes.begin() + 132, bytes.begin() + 137}), (Bytes{'H', 'E', 'L', 'L', 'O'}));
  // The trailer sits at the end of the slot, at offset 4 + 5000, and not directly behind the five
  // bytes of text.
  EXPECT_EQ(bytes[128 + 5004], 0x0D);
  EXPECT_EQ(bytes[128 + 5005], 0x0A);

  RelFcd r(path_, o);
  ASSERT_EQ(r.open(DRUV_OP_OPEN_INPUT), "00");
  ASSERT_EQ(r.read(2), "00");
  // A variable record comes back with the length it was written with, not with the maximum.
  EXPECT_EQ(r.record_length(), 4999u);
  ASSERT_EQ(r.read(1), "00");
  EXPECT_EQ(r.record(), "HELLO");
}

}  // namespace
}  // namespace druv::testing

namespace druv::testing {
namespace {

TEST_F(RelativeFileTest, LegacyOperations) {
  RelFcd f(path_, fixed(10));
  f.byte(DRUV_FC_LEGACY_LOCK_MODE) = 2;
  EXPECT_EQ(f.call(0x01, 0x02), "35");  // a legacy OPEN I-O creates nothing
  // OPEN OUTPUT has to create the file first, since the legacy OPEN I-O above refused to.
  ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
  ASSERT_EQ(f.close(), "00");
  ASSERT_EQ(f.call(0x01, 0x02), "00");
  for (std::uint32_t k : {2u, 5u, 9u}) ASSERT_EQ(f.write(k, "L" + std::to_string(k)), "00");
  EXPECT_EQ(f.call(0x01, 0x50), "43");  // this WRITE wants a read before it
  ASSERT_EQ(f.call(0x01, 0x41), "00");  // READ the first record
  EXPECT_EQ(f.key(), 2u);
  ASSERT_EQ(f.call(0x01, 0x42), "00");  // READ the last record
  EXPECT_EQ(f.key(), 9u);
  // This READ starts from the key field: the last record read was 9, and only the key of 5 makes 9
  // the answer.
  f.set_key(5);
  ASSERT_EQ(f.call(0x01, 0x46), "00");  // READ greater than 5
  EXPECT_EQ(f.key(), 9u);
  EXPECT_EQ(f.record(), "L9        ");
  // READ previous goes by the last record read, 9, and ignores this key. Nothing lies before
  // record 2, so a search by key could not find 5.
  f.set_key(2);
  ASSERT_EQ(f.call(0x01, 0x44), "00");  // READ previous
  EXPECT_EQ(f.key(), 5u);
  f.put_record("CHANGED");
  ASSERT_EQ(f.call(0x01, 0x60), "00");  // REWRITE after the read
  ASSERT_EQ(f.call(0x01, 0x72), "00");  // DELETE without the read check
  EXPECT_EQ(f.read(5), "23");
  // The READ of the deleted record failed, so the DELETE that checks for a preceding read has none
  // to rely on.
  EXPECT_EQ(f.call(0x01, 0x70), "43");
  ASSERT_EQ(f.call(0x01, 0x20), "00");  // CLOSE
}

TEST_F(RelativeFileTest, AMissingCompressionRoutineRefusesTheWrite) {
  RelFcd::Options o = fixed(10);
  o.compression = 77;
  RelFcd f(path_, o);
  ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
  EXPECT_EQ(f.write(1, "NOTSTORED"), "9/173");
  ASSERT_EQ(f.close(), "00");
  // The file holds its 128-byte header and no slot: the refused WRITE left nothing behind. A fixed
  // file has this header when a compression is set.
  EXPECT_EQ(file_bytes(path_).size(), 128u);
}

}  // namespace
}  // namespace druv::testing
