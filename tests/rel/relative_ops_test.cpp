// The operations of relative files over every layout: fixed and variable
// records, compressed records, CR LF and LF trailers, with and without a
// data buffer.  The expectations do not depend on the layout.
#include <gtest/gtest.h>

#include "rel/rel_test_support.h"

namespace druv::testing {
namespace {

// One parameter set for the whole suite. Every TEST_P below runs once for each Layout listed at
// the end, and name becomes part of the test's name.
struct Layout {
  const char* name;
  std::uint8_t recording_mode;
  std::uint8_t compression;
  std::uint8_t status_flags_21;
  std::uint8_t data_buffer_code;
};

// Part of every layout's flags, so that the status values expected below have one form.
constexpr std::uint8_t kNew = DRUV_SF21_NEW_STATUS_FORM;

// The fixture turns the current Layout into options and hides the one visible difference, the
// padding of fixed records, behind as_read. The tests can then state one expectation for all
// layouts.
class RelativeOps : public ::testing::TestWithParam<Layout> {
 protected:
  RelScratchDir dir_;
  std::string path_ = dir_.file("ops.dat");

  RelFcd::Options options(std::uint8_t access = DRUV_ACCESS_DYNAMIC,
                          std::uint32_t max_key = 0) const {
    const Layout& l = GetParam();
    RelFcd::Options o;
    o.max_record_length = 20;
    // The minimum of 2 is why even the shortest texts in these tests, such as "AA", have two
    // characters.
    o.min_record_length = l.recording_mode == DRUV_RECORDING_VARIABLE ? 2 : 0;
    o.recording_mode = l.recording_mode;
    o.compression = l.compression;
    o.status_flags_21 = l.status_flags_21;
    o.data_buffer_code = l.data_buffer_code;
    o.access_mode = access;
    // A max_key of 0 sets no limit: files opened with the default accept record 5000.
    o.max_relative_key = max_key;
    return o;
  }
  bool variable() const { return GetParam().recording_mode == DRUV_RECORDING_VARIABLE; }
  // The record as a read returns it: fixed records are space-filled.
  std::string as_read(const std::string& text) const {
    // The text must not be longer than 20 characters. The subtraction is unsigned and would wrap
    // round to a huge count.
    return variable() ? text : text + std::string(20 - text.size(), ' ');
  }
  // A file with records at the given numbers, written in dynamic access.
  void make_file(std::initializer_list<std::uint32_t> keys) {
    RelFcd f(path_, options());
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    for (std::uint32_t k : keys) ASSERT_EQ(f.write(k, "REC" + std::to_string(k)), "00");
    ASSERT_EQ(f.close(), "00");
  }
};

TEST_P(RelativeOps, SequentialAccessWritesNumberTheSlotsAndStopAtTheMaximum) {
  RelFcd f(path_, options(DRUV_ACCESS_SEQUENTIAL, 2));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
  // Sequential access ignores the key of 77, numbers the record itself and stores that number in
  // the key field.
  ASSERT_EQ(f.write(77, "AA"), "00");
  EXPECT_EQ(f.key(), 1u);
  ASSERT_EQ(f.write(77, "BB"), "00");
  EXPECT_EQ(f.key(), 2u);
  // The next number would be 3, above the maximum of 2. The key keeps the caller's 77, since no
  // number was assigned.
  EXPECT_EQ(f.write(77, "CC"), "24");
  EXPECT_EQ(f.key(), 77u);
  ASSERT_EQ(f.close(), "00");

  RelFcd e(path_, options(DRUV_ACCESS_SEQUENTIAL));
  // EXTEND continues behind the slots already there, two in this file, so the next record is 3.
  ASSERT_EQ(e.open(DRUV_OP_OPEN_EXTEND), "00");
  ASSERT_EQ(e.write(0, "DD"), "00");
  EXPECT_EQ(e.key(), 3u);
}

TEST_P(RelativeOps, RandomWritesCheckTheKey) {
  RelFcd f(path_, options(DRUV_ACCESS_RANDOM, 5));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
  EXPECT_EQ(f.write(0, "AA"), "23");
  // A key above the maximum answers 14, whereas key 0 answers 23.
  EXPECT_EQ(f.write(6, "AA"), "14");
  ASSERT_EQ(f.write(5, "AA"), "00");
  EXPECT_EQ(f.write(5, "BB"), "22");
  // OPEN OUTPUT allows only WRITE. Reading answers 47, and the two updates 49, although record 5
  // exists.
  EXPECT_EQ(f.read(5), "47");
  EXPECT_EQ(f.rewrite(5, "CC"), "49");
  EXPECT_EQ(f.remove(5), "49");
}

TEST_P(RelativeOps, ReadNextAndPreviousSkipEmptySlots) {
  make_file({2, 4, 7});
  RelFcd f(path_, options(DRUV_ACCESS_DYNAMIC));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  EXPECT_EQ(f.write(9, "NO"), "48");
  for (std::uint32_t k : {2u, 4u, 7u}) {
    ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
    EXPECT_EQ(f.key(), k);
    EXPECT_EQ(f.record(), as_read("REC" + std::to_string(k)));
  }
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "10");
  // The end of the file has taken the position away, so reading backwards does not resume at 7.
  // Only the START below gives a new position.
  EXPECT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "46");
  // Key 100 lies far beyond the file and START settles on 7. The first READ PREVIOUS delivers 7
  // itself, then 4 and 2.
  ASSERT_EQ(f.start(DRUV_OP_START_NOT_GREATER, 100), "00");
  for (std::uint32_t k : {7u, 4u, 2u}) {
    ASSERT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "00");
    EXPECT_EQ(f.key(), k);
  }
  EXPECT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "10");
}

TEST_P(RelativeOps, RandomReads) {
  make_file({2, 4});
  RelFcd f(path_, options(DRUV_ACCESS_DYNAMIC, 6));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  EXPECT_EQ(f.read(0), "23");
  EXPECT_EQ(f.read(7), "14");
  // Slot 3 lies empty between two records and slot 5 lies past the last one; both count as not
  // found. Key 7 above is refused as over the maximum of 6.
  EXPECT_EQ(f.read(3), "23");
  EXPECT_EQ(f.read(5), "23");
  // The failed random reads have set no position. The successful READ of 2 does, and READ NEXT
  // goes on from there to 4.
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "46");
  ASSERT_EQ(f.read(2), "00");
  EXPECT_EQ(f.record(), as_read("REC2"));
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.key(), 4u);
}

TEST_P(RelativeOps, SequentialReadAboveTheMaximumIs14) {
  make_file({1, 5});
  // The file was made without a limit, so record 5 exists; the maximum of 3 belongs to this open
  // alone.
  RelFcd f(path_, options(DRUV_ACCESS_SEQUENTIAL, 3));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "14");
  // The refused record must not leave its number in the key field.
  EXPECT_EQ(f.key(), 1u);
}

TEST_P(RelativeOps, RewriteAndDeleteInSequentialAccessFollowTheLastRead) {
  make_file({1, 2, 3});
  RelFcd f(path_, options(DRUV_ACCESS_SEQUENTIAL));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "00");
  // In sequential access both updates act on the record last read, and there is none yet. A valid
  // key does not help.
  EXPECT_EQ(f.rewrite(1, "XX"), "43");
  EXPECT_EQ(f.remove(1), "43");
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  // The key of 99 is ignored and replaced by 2, the number of the record last read.
  ASSERT_EQ(f.rewrite(99, "CHANGED"), "00");
  EXPECT_EQ(f.key(), 2u);
  // REWRITE leaves the current record in place, so the DELETE can follow without another read. The
  // DELETE uses it up, and the second one answers 43.
  ASSERT_EQ(f.remove(99), "00");
  EXPECT_EQ(f.key(), 2u);
  EXPECT_EQ(f.remove(99), "43");
  // The read after a deleted current record continues after it.
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.key(), 3u);
  ASSERT_EQ(f.close(), "00");

  RelFcd r(path_, options());
  ASSERT_EQ(r.open(DRUV_OP_OPEN_INPUT), "00");
  EXPECT_EQ(r.read(2), "23");
  ASSERT_EQ(r.read(1), "00");
  EXPECT_EQ(r.record(), as_read("REC1"));
}

TEST_P(RelativeOps, RewriteByNumberWhenPositionedByNumber) {
  make_file({1, 2});
  RelFcd f(path_, options(DRUV_ACCESS_SEQUENTIAL));
  // With this flag the updates go by the key even in sequential access, so REWRITE needs no read
  // before it and reports an empty slot as 23 instead of 43.
  f.byte(DRUV_FC_FLAGS_5C) = DRUV_F5C_POSITION_BY_NUMBER;
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "00");
  ASSERT_EQ(f.rewrite(2, "BYNUMBER"), "00");
  EXPECT_EQ(f.rewrite(3, "NONE"), "23");
  ASSERT_EQ(f.read(2), "00");
  EXPECT_EQ(f.record(), as_read("BYNUMBER"));
}

TEST_P(RelativeOps, RandomRewriteAndDelete) {
  make_file({1, 3});
  RelFcd f(path_, options(DRUV_ACCESS_RANDOM, 4));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "00");
  EXPECT_EQ(f.rewrite(0, "XX"), "23");
  EXPECT_EQ(f.rewrite(5, "XX"), "14");
  EXPECT_EQ(f.rewrite(2, "XX"), "23");
  // Key 4 is within the maximum but beyond the last slot, so it is not found; 5 exceeds the
  // maximum and answers 14.
  EXPECT_EQ(f.rewrite(4, "XX"), "23");
  EXPECT_EQ(f.remove(2), "23");
  EXPECT_EQ(f.remove(5), "14");
  // The new text is longer than the old "REC3". That is possible because each slot has room for
  // the maximum length.
  ASSERT_EQ(f.rewrite(3, "LONGER RECORD"), "00");
  ASSERT_EQ(f.read(3), "00");
  EXPECT_EQ(f.record(), as_read("LONGER RECORD"));
  ASSERT_EQ(f.remove(1), "00");
  EXPECT_EQ(f.read(1), "23");
  ASSERT_EQ(f.write(1, "BACK"), "00");
  ASSERT_EQ(f.read(1), "00");
  EXPECT_EQ(f.record(), as_read("BACK"));
}

struct StartCase {
  std::uint8_t family;
  std::uint8_t code;
  std::uint32_t key;
  const char* status;
  // Zero in the rows that fail is only a filler; the loop does not look at it there.
  std::uint32_t found;  // the key afterwards, when found
};

TEST_P(RelativeOps, StartWithEveryRelation) {
  make_file({2, 4, 7});
  // The file holds 2, 4 and 7, so NOT_LESS 3 finds 4 and LESS 4 finds 2. Keys 0, 8, 9 and 100 lie
  // outside the records and try both ends. The legacy rows for first and last carry keys that
  // would give another result if they were used.
  const StartCase cases[] = {
      {0xFA, DRUV_OP_START_EQUAL, 4, "00", 4},
      {0xFA, DRUV_OP_START_CURRENT, 4, "00", 4},
      {0xFA, DRUV_OP_START_EQUAL, 3, "23", 0},
      {0xFA, DRUV_OP_START_EQUAL, 9, "23", 0},
      {0xFA, DRUV_OP_START_GREATER, 4, "00", 7},
      {0xFA, DRUV_OP_START_GREATER, 7, "23", 0},
      {0xFA, DRUV_OP_START_NOT_LESS, 3, "00", 4},
      {0xFA, DRUV_OP_START_NOT_LESS, 8, "23", 0},
      {0xFA, DRUV_OP_START_LESS, 4, "00", 2},
      {0xFA, DRUV_OP_START_LESS, 2, "23", 0},
      {0xFA, DRUV_OP_START_LESS, 100, "00", 7},
      {0xFA, DRUV_OP_START_NOT_GREATER, 3, "00", 2},
      {0xFA, DRUV_OP_START_NOT_GREATER, 100, "00", 7},
      {0xFA, DRUV_OP_START_NOT_GREATER, 1, "23", 0},
      {0xFA, DRUV_OP_START_GREATER, 0, "00", 2},
      {0xFA, DRUV_OP_START_NOT_LESS, 0, "00", 2},
      {0xFA, DRUV_OP_START_LESS, 0, "23", 0},
      {0xFA, DRUV_OP_START_NOT_GREATER, 0, "23", 0},
      {0xFA, DRUV_OP_START_EQUAL, 0, "23", 0},
      {0x01, 0x34, 5, "00", 2},  // legacy START first
      {0x01, 0x35, 1, "00", 7},  // legacy START last
      {0x01, 0x38, 5, "00", 7},  // legacy START not less
  };
  RelFcd f(path_, options());
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  // All cases share one open, so each START must replace whatever the one before it left behind.
  for (const StartCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.family) << " " << int(c.code) << std::dec
                                      << " key " << c.key);
    f.set_key(c.key);
    ASSERT_EQ(f.call(c.family, c.code), c.status);
    if (std::string(c.status) == "00") {
      EXPECT_EQ(f.key(), c.found);
      // START only positions: the READ NEXT must deliver the record it found, not its successor.
      ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
      EXPECT_EQ(f.key(), c.found);
      EXPECT_EQ(f.record(), as_read("REC" + std::to_string(c.found)));
    } else {
      // A failed START also cancels the position that an earlier, successful case had set.
      EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "46");
    }
  }
}

TEST_P(RelativeOps, StartFirstAndLastOnAnEmptyFileAnswer10) {
  make_file({});
  RelFcd f(path_, options());
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  // First and last name no key, so an empty file answers as at its end; a START with a key answers
  // 23.
  EXPECT_EQ(f.call(0x01, 0x34), "10");
  EXPECT_EQ(f.call(0x01, 0x35), "10");
  EXPECT_EQ(f.start(DRUV_OP_START_NOT_LESS, 1), "23");
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "46");
}

TEST_P(RelativeOps, ReadsByRecordAddress) {
  make_file({1, 3});
  RelFcd f(path_, options());
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "00");
  ASSERT_EQ(f.read(3), "00");
  // The addresses are taken from reads and not computed, because slot size and header differ
  // between the layouts.
  const std::uint32_t third = f.record_address();
  ASSERT_EQ(f.read(1), "00");
  const std::uint32_t first = f.record_address();
  f.byte(DRUV_FC_CONFIG_FLAGS_5D) = DRUV_CF5D_POSITION_BY_ADDRESS;
  // The key is cleared so that only the address can lead to record 3. The READ must then fill in
  // the key.
  f.set_key(0);
  f.set_record_address(third);
  ASSERT_EQ(f.op(DRUV_OP_READ_RANDOM), "00");
  EXPECT_EQ(f.key(), 3u);
  // An address must be the exact start of a slot; one byte further there is no record.
  f.set_record_address(third + 1);
  EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "23");
  f.set_record_address(first);
  // With the flag set DELETE goes by address too, and the read that follows finds the slot empty.
  ASSERT_EQ(f.op(DRUV_OP_DELETE), "00");
  f.set_record_address(first);
  EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "23");
  // READ_BY_ADDRESS uses the address field without the flag.
  f.byte(DRUV_FC_CONFIG_FLAGS_5D) = 0;
  f.set_record_address(third);
  ASSERT_EQ(f.op(DRUV_OP_READ_BY_ADDRESS), "00");
  EXPECT_EQ(f.key(), 3u);
  // The read by address has set the sequential position, and nothing follows record 3.
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "10");
}

TEST_P(RelativeOps, PositionedReadsLeaveTheSequentialPosition) {
  make_file({2, 4, 7});
  RelFcd f(path_, options());
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");  // record 2
  const std::uint32_t second = f.record_address();
  // Positioned reads keep a place of their own. They walk from 7 down to 2 and up again here,
  // while the sequential position stays where the READ NEXT put it.
  ASSERT_EQ(f.op(DRUV_OP_READ_POSITIONAL_LAST), "00");
  EXPECT_EQ(f.key(), 7u);
  ASSERT_EQ(f.op(DRUV_OP_READ_POSITIONAL_PREVIOUS), "00");
  EXPECT_EQ(f.key(), 4u);
  // Reports the record of the latest read, whether positioned or, as further down, sequential.
  ASSERT_EQ(f.op(DRUV_OP_GET_RECORD_ADDRESS), "00");
  EXPECT_EQ(f.key(), 4u);
  ASSERT_EQ(f.op(DRUV_OP_READ_POSITIONAL_PREVIOUS), "00");
  EXPECT_EQ(f.key(), 2u);
  EXPECT_EQ(f.op(DRUV_OP_READ_POSITIONAL_PREVIOUS), "10");
  // First needs no position, so it also works after the walk has run off the front.
  ASSERT_EQ(f.op(DRUV_OP_READ_POSITIONAL_FIRST), "00");
  EXPECT_EQ(f.key(), 2u);
  ASSERT_EQ(f.op(DRUV_OP_READ_POSITIONAL_NEXT), "00");
  EXPECT_EQ(f.key(), 4u);
  // The sequential position is still on record 2.
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.key(), 4u);
  ASSERT_EQ(f.op(DRUV_OP_GET_RECORD_ADDRESS), "00");
  EXPECT_EQ(f.key(), 4u);
  // Addresses grow with the record numbers, so record 4 lies behind record 2 in every layout.
  EXPECT_GT(f.record_address(), second);
  // After a sequential read, positioned next continues from it.
  ASSERT_EQ(f.op(DRUV_OP_READ_POSITIONAL_NEXT), "00");
  EXPECT_EQ(f.key(), 7u);
  EXPECT_EQ(f.op(DRUV_OP_READ_POSITIONAL_NEXT), "10");
}

TEST_P(RelativeOps, RecordLengthLimits) {
  RelFcd f(path_, options());
  ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
  if (variable()) {
    // Lengths of 21 and 1 fall outside the range from 2 to 20. Neither refused WRITE may occupy
    // slot 1, or the valid one below would answer 22.
    EXPECT_EQ(f.write(1, std::string(21, 'L')), "44");
    EXPECT_EQ(f.write(1, "S"), "44");
    ASSERT_EQ(f.write(1, std::string(20, 'L')), "00");
    ASSERT_EQ(f.write(2, "OK"), "00");
  } else {
    // Fixed records are always the whole record area.
    ASSERT_EQ(f.write(1, "S"), "00");
  }
  ASSERT_EQ(f.close(), "00");
  RelFcd r(path_, options());
  ASSERT_EQ(r.open(DRUV_OP_OPEN_INPUT), "00");
  ASSERT_EQ(r.read(1), "00");
  // Both kinds give 20: the variable record was written with that length, and the fixed one is
  // padded to it.
  EXPECT_EQ(r.record_length(), variable() ? 20u : 20u);
  if (variable()) {
    ASSERT_EQ(r.read(2), "00");
    EXPECT_EQ(r.record(), "OK");
  }
}

TEST_P(RelativeOps, LargeGapsAndManySlots) {
  {
    RelFcd f(path_, options());
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    // The far record comes first, so the later ones go into slots that already exist as empty
    // ones.
    ASSERT_EQ(f.write(5000, "FAR"), "00");
    for (std::uint32_t k = 1; k <= 300; k += 3)
      ASSERT_EQ(f.write(k, "K" + std::to_string(k)), "00");
    ASSERT_EQ(f.close(), "00");
  }
  RelFcd f(path_, options(DRUV_ACCESS_SEQUENTIAL));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  std::uint32_t count = 0;
  std::uint32_t last = 0;
  // The loop ends at any status but 00. The count afterwards catches a scan that stopped early: 1,
  // 4 and so on up to 298 are 100 records, and record 5000 makes 101.
  while (f.op(DRUV_OP_READ_NEXT) == "00") {
    ++count;
    EXPECT_GT(f.key(), last);
    last = f.key();
    if (last != 5000) {
      EXPECT_EQ(f.record(), as_read("K" + std::to_string(last)));
    }
  }
  EXPECT_EQ(count, 101u);
  EXPECT_EQ(last, 5000u);
}

// An exclusive open answers REWRITE and DELETE from what its last read of
// the slot learned; every change of the slot must make it look again.
TEST_P(RelativeOps, UpdatesAfterReadsOfAnExclusiveOpenSeeEveryChange) {
  make_file({1, 2, 3});
  RelFcd f(path_, options());
  f.byte(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_EXCLUSIVE;
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "00");
  ASSERT_EQ(f.read(2), "00");
  ASSERT_EQ(f.remove(2), "00");
  // The READ had found the record, but the DELETE since then makes that knowledge stale.
  EXPECT_EQ(f.rewrite(2, "GONE"), "23");
  EXPECT_EQ(f.remove(2), "23");
  ASSERT_EQ(f.write(2, "AGAIN"), "00");
  // The reverse case: the slot was last known to be empty, and the WRITE has filled it.
  ASSERT_EQ(f.rewrite(2, "CHANGED"), "00");
  EXPECT_EQ(f.read(4), "23");
  // Slot 4 lies behind the end of the file, so here the last read learned that there is no record.
  EXPECT_EQ(f.rewrite(4, "NONE"), "23");
  ASSERT_EQ(f.read(3), "00");
  ASSERT_EQ(f.rewrite(3, "THIRD"), "00");
  ASSERT_EQ(f.close(), "00");

  // A new open knows nothing of the earlier reads, so it shows what really reached the file.
  RelFcd g(path_, options());
  ASSERT_EQ(g.open(DRUV_OP_OPEN_INPUT), "00");
  ASSERT_EQ(g.read(2), "00");
  EXPECT_EQ(g.record(), as_read("CHANGED"));
  ASSERT_EQ(g.read(3), "00");
  EXPECT_EQ(g.record(), as_read("THIRD"));
}

// A scan that begins after random reads elsewhere meets every record once,
// in order, across the windows of the data buffer.
TEST_P(RelativeOps, ScanAfterRandomReadsMeetsEveryRecordInOrder) {
  {
    RelFcd f(path_, options());
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    for (std::uint32_t k = 1; k <= 600; ++k) ASSERT_EQ(f.write(k, "R" + std::to_string(k)), "00");
    ASSERT_EQ(f.close(), "00");
  }
  RelFcd f(path_, options());
  f.byte(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_EXCLUSIVE;
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  // The keys jump back and forth and include two neighbours, so the buffer is moved around before
  // the scan begins.
  for (std::uint32_t k : {550u, 20u, 300u, 301u, 7u}) ASSERT_EQ(f.read(k), "00");
  // Puts the position on record 1, which is why the loop starts at 2.
  ASSERT_EQ(f.read(1), "00");
  for (std::uint32_t k = 2; k <= 600; ++k) {
    ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
    ASSERT_EQ(f.key(), k);
    ASSERT_EQ(f.record(), as_read("R" + std::to_string(k)));
  }
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "10");
}

// The rows combine recording mode, compression, trailer and data buffer. Names must be unique and
// consist of letters, digits and underscores, because the function at the end makes them part of
// the test names. A new layout needs only a new row as long as it keeps the record limits set in
// options.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RelativeOps,
    ::testing::Values(Layout{"fixed", DRUV_RECORDING_FIXED, 0, kNew, 0},
                      Layout{"fixed_lf", DRUV_RECORDING_FIXED, 0, kNew | DRUV_SF21_LF_ONLY, 0},
                      Layout{"fixed_buffered", DRUV_RECORDING_FIXED, 0, kNew, 12},
                      Layout{"variable", DRUV_RECORDING_VARIABLE, 0, kNew, 0},
                      Layout{"variable_lf_buffered", DRUV_RECORDING_VARIABLE, 0,
                             kNew | DRUV_SF21_LF_ONLY, 13},
                      Layout{"compressed_001", DRUV_RECORDING_VARIABLE, 1, kNew, 0},
                      Layout{"compressed_003_buffered", DRUV_RECORDING_VARIABLE, 3, kNew, 16},
                      Layout{"compressed_fixed", DRUV_RECORDING_FIXED, 1, kNew, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace druv::testing
