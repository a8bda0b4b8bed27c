// WRITE, READ, START, REWRITE and DELETE of indexed files through XFH_FUNC,
// over the formats that keep records in data slots: the statuses of the
// edge cases and what stays in the file after CLOSE and OPEN.
#include <gtest/gtest.h>

#include <string>

#include "idx/op_test_support.h"

namespace druv::testing {
namespace {

// Records: prime key at 0 (8 bytes), an alternate key with duplicates at 8
// (4 bytes), a unique alternate key at 12 (4 bytes), data after.
const std::vector<OpKeySpec> kKeys = {{0, 8, 0}, {8, 4, 0x40}, {12, 4, 0}};

// Joins the parts without padding, so the keys land at their offsets only if they are 8, 4 and 4
// bytes long.
std::string rec(const std::string& prime, const std::string& dup, const std::string& unique,
                const std::string& data = "") {
  return prime + dup + unique + data;
}

class IndexedOps : public ::testing::TestWithParam<int> {
 protected:
  // Must be declared before the two paths, which are initialised from it.
  RelScratchDir dir;
  std::string data = dir.file("f.dat");
  std::string index = dir.file("f.idx");
  std::uint8_t format() const { return static_cast<std::uint8_t>(GetParam()); }
};

// Writes three records and two that must be refused, then reopens the file and checks through all
// three keys that just the three are there.
TEST_P(IndexedOps, WriteReadByEveryKeyAndKeepAcrossClose) {
  {
    IndexedFcd f(data, index, format(), 40, kKeys);
    ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
    EXPECT_EQ(f.write(rec("00000002", "AAAA", "u002", "two")), "00");
    EXPECT_EQ(f.write(rec("00000001", "BBBB", "u001", "one")), "00");
    // Stored all the same: 02 reports that AAAA already exists, and the key of reference then
    // names the key concerned, number 1.
    EXPECT_EQ(f.write(rec("00000003", "AAAA", "u003", "three")), "02");
    EXPECT_EQ(f.key_of_reference(), 1);
    EXPECT_EQ(f.write(rec("00000002", "CCCC", "u009")), "22") << "duplicate prime key";
    // The prime key is new here; the clash is on the last key, so the reads after the reopen can
    // check that no part of this record was kept.
    EXPECT_EQ(f.write(rec("00000004", "CCCC", "u001")), "22") << "duplicate unique key";
    ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  }
  IndexedFcd f(data, index, format(), 40, kKeys);
  ASSERT_EQ(f.op(DRUV_OP_OPEN_INPUT), "00");
  EXPECT_EQ(f.relative_key(), 3u) << "the record count after open";
  f.put("00000001");
  EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "00");
  // 16 bytes of keys, 3 of data and 21 spaces make up the 40 of the record.
  EXPECT_EQ(f.record(), f.record().substr(0, 0) + rec("00000001", "BBBB", "u001", "one") +
                            std::string(21, ' '));
  f.put("00000004");
  EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "23") << "the rejected record left nothing";
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "46") << "a READ NEXT after a failed random READ";
  f.key_of_reference(2);
  // Twelve spaces put the value at offset 12, where the unique key lies.
  f.put(rec("", "", "").append(12, ' ') + "u001");
  EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "00");
  EXPECT_EQ(f.record().substr(0, 8), "00000001") << "no entry of the rejected record";
  f.key_of_reference(1);
  f.put(std::string(8, ' ') + "AAAA");
  EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "02") << "another AAAA follows";
  EXPECT_EQ(f.record().substr(0, 8), "00000002");
  // Status 00, as no further AAAA follows record 3. The next read goes on to BBBB, which belongs
  // to record 1.
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.record().substr(0, 8), "00000003");
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.record().substr(0, 8), "00000001");
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "10");
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "46") << "again at the end, ANSI'85 statuses";
  EXPECT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "00") << "the last record after the end";
  EXPECT_EQ(f.record().substr(0, 8), "00000001");
  // Only keys 0 to 2 are defined.
  f.key_of_reference(7);
  EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "39");
  // The file is open for input, so a write answers 48 whatever the record holds.
  EXPECT_EQ(f.write(rec("00000009", "AAAA", "u009")), "48");
}

TEST_P(IndexedOps, SequentialWriteChecksTheOrder) {
  IndexedFcd f(data, index, format(), 40, kKeys, DRUV_ACCESS_SEQUENTIAL);
  ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
  EXPECT_EQ(f.write(rec("00000003", "AAAA", "u003")), "00");
  // 1 is below the 3 just written. The refused record must not move the limit or leave an entry,
  // and 5 is accepted next.
  EXPECT_EQ(f.write(rec("00000001", "AAAA", "u001")), "21");
  EXPECT_EQ(f.write(rec("00000005", "AAAA", "u005")), "02");
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  ASSERT_EQ(f.op(DRUV_OP_OPEN_EXTEND), "00");
  EXPECT_EQ(f.write(rec("00000004", "BBBB", "u004")), "21") << "extend continues above 5";
  EXPECT_EQ(f.write(rec("00000006", "BBBB", "u006")), "00");
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  ASSERT_EQ(f.op(DRUV_OP_OPEN_INPUT), "00");
  std::string order;
  // A record area that starts with "0" also keeps the loop going, whatever the status. As the area
  // may still hold an old record at the end of the file, the loop stops at record 6 or after more
  // than 20 records.
  while (f.op(DRUV_OP_READ_NEXT) == "00" || f.record().substr(0, 1) == "0") {
    if (order.size() > 20) break;
    order += f.record().substr(7, 1);
    if (order.back() == '6') break;
  }
  EXPECT_EQ(order, "356") << "nothing stored for the rejected records";
}

TEST_P(IndexedOps, StartWithEveryRelation) {
  IndexedFcd f(data, index, format(), 40, kKeys);
  ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
  for (const char* p : {"00000010", "00000020", "00000030"}) {
    // Skipping five characters turns 00000010 into u010. Checking just the first status digit
    // admits both 00 and 02, as all three records share DDDD.
    ASSERT_EQ(f.write(rec(p, "DDDD", std::string("u") + (p + 5))).substr(0, 1), "0");
  }
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  ASSERT_EQ(f.op(DRUV_OP_OPEN_IO), "00");
  struct Case {
    std::uint8_t code;
    const char* key;
    const char* status;
    const char* next;  // prime key READ NEXT then returns
  };
  // The keys 10, 20 and 30 leave gaps, so values such as 15 and 25 test a START between two
  // records, and 5 and 99 one outside them. A null `next` marks a START that must fail.
  const Case cases[] = {
      {DRUV_OP_START_EQUAL, "00000020", "00", "00000020"},
      {DRUV_OP_START_EQUAL, "00000025", "23", nullptr},
      {DRUV_OP_START_GREATER, "00000020", "00", "00000030"},
      {DRUV_OP_START_GREATER, "00000030", "23", nullptr},
      {DRUV_OP_START_NOT_LESS, "00000015", "00", "00000020"},
      {DRUV_OP_START_NOT_LESS, "00000020", "00", "00000020"},
      {DRUV_OP_START_LESS, "00000010", "23", nullptr},
      {DRUV_OP_START_LESS, "00000099", "00", "00000030"},
      {DRUV_OP_START_NOT_GREATER, "00000025", "00", "00000020"},
      {DRUV_OP_START_NOT_GREATER, "00000020", "00", "00000020"},
      {DRUV_OP_START_NOT_GREATER, "00000005", "23", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.code));
    f.key_of_reference(0);
    f.put(c.key);
    ASSERT_EQ(f.op(c.code), c.status);
    if (c.next == nullptr) {
      // A failed START leaves no position to read on from.
      EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "46");
      continue;
    }
    EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
    EXPECT_EQ(f.record().substr(0, 8), c.next);
  }
  // A leading part of the key: "000000" over 6 bytes with FA EB, but FA E8
  // compares the whole key.
  f.put("0000002");
  // Only the first seven bytes count, so 0000002 matches 00000020.
  f.start_key_length(7);
  EXPECT_EQ(f.op(DRUV_OP_START_EQUAL), "00");
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.record().substr(0, 8), "00000020");
  f.put("0000002");
  // The whole key is compared despite the length still set: 0000002 and a space equals no stored
  // key.
  EXPECT_EQ(f.op(DRUV_OP_START_CURRENT), "23");
  // Cleared so that the length of 7 does not carry over to the START on the 4-byte key.
  f.start_key_length(0);
  // READ PREVIOUS from a START on the alternate key.
  f.key_of_reference(2);
  f.put(std::string(12, ' ') + "u030");
  EXPECT_EQ(f.op(DRUV_OP_START_EQUAL), "00");
  // The first READ PREVIOUS returns the record START found; the second moves back to u020.
  EXPECT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "00");
  EXPECT_EQ(f.record().substr(0, 8), "00000030");
  EXPECT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "00");
  EXPECT_EQ(f.record().substr(0, 8), "00000020");
}

// Changes and removes records, then reopens the file and looks for entries of old key values that
// should have gone.
TEST_P(IndexedOps, RewriteAndDeleteKeepEveryKeyRight) {
  IndexedFcd f(data, index, format(), 40, kKeys);
  ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
  ASSERT_EQ(f.write(rec("00000001", "AAAA", "u001", "one")), "00");
  ASSERT_EQ(f.write(rec("00000002", "AAAA", "u002", "two")), "02");
  ASSERT_EQ(f.write(rec("00000003", "BBBB", "u003", "three")), "00");
  // REWRITE is refused with 49 while the file is open for output.
  EXPECT_EQ(f.op(DRUV_OP_REWRITE), "49");
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  ASSERT_EQ(f.op(DRUV_OP_OPEN_IO), "00");
  f.put(rec("00000002", "BBBB", "u003"));
  EXPECT_EQ(f.op(DRUV_OP_REWRITE), "22") << "u003 belongs to record 3";
  // Moves record 2 from AAAA to BBBB and from u002 to u022, so both old entries must disappear.
  f.put(rec("00000002", "BBBB", "u022", "changed"));
  EXPECT_EQ(f.op(DRUV_OP_REWRITE), "02") << "BBBB is there already";
  f.put(rec("00000009", "BBBB", "u099"));
  EXPECT_EQ(f.op(DRUV_OP_REWRITE), "23");
  // All three key values stay the same, so only the data part changes.
  f.put(rec("00000001", "AAAA", "u001", "data only"));
  EXPECT_EQ(f.op(DRUV_OP_REWRITE), "00");
  f.put("00000003");
  EXPECT_EQ(f.op(DRUV_OP_DELETE), "00");
  // The record area still names record 3, which the first DELETE removed.
  EXPECT_EQ(f.op(DRUV_OP_DELETE), "23");
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  ASSERT_EQ(f.op(DRUV_OP_OPEN_INPUT), "00");
  EXPECT_EQ(f.relative_key(), 2u);
  f.key_of_reference(1);
  f.put(std::string(8, ' ') + "BBBB");
  // A leftover BBBB entry of record 3 would show here as 02 instead of 00.
  EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "00") << "record 3 is gone, record 2 holds BBBB";
  // 16 bytes of keys and the 7 of "changed" make 23.
  EXPECT_EQ(f.record().substr(0, 23), rec("00000002", "BBBB", "u022", "changed"));
  f.put(std::string(8, ' ') + "AAAA");
  EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "00") << "only record 1 keeps AAAA";
  EXPECT_EQ(f.record().substr(0, 25), rec("00000001", "AAAA", "u001", "data only"));
  f.key_of_reference(2);
  // REWRITE replaced u002, and DELETE took u003 away with its record.
  for (const char* gone : {"u002", "u003"}) {
    f.put(std::string(12, ' ') + gone);
    EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "23") << gone;
  }
}

// In sequential access REWRITE and DELETE work on the record just read, so each is paired with a
// READ NEXT; without one, DELETE answers 43.
TEST_P(IndexedOps, SequentialRewriteAndDeleteNeedAReadNext) {
  IndexedFcd f(data, index, format(), 40, kKeys, DRUV_ACCESS_SEQUENTIAL);
  ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
  for (const char* p : {"00000001", "00000002", "00000003"}) {
    ASSERT_EQ(f.write(rec(p, "AAAA", std::string("u") + (p + 5))).substr(0, 1), "0");
  }
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  ASSERT_EQ(f.op(DRUV_OP_OPEN_IO), "00");
  EXPECT_EQ(f.op(DRUV_OP_DELETE), "43");
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  f.put(rec("00000001", "BBBB", "u001"));
  EXPECT_EQ(f.op(DRUV_OP_REWRITE), "00");
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  // The current record is 2, but the area names 9. The refusal leaves record 2 in the file, as the
  // backward reads show.
  f.put(rec("00000009", "AAAA", "u002"));
  EXPECT_EQ(f.op(DRUV_OP_REWRITE), "21") << "the prime key changed";
  // The refused REWRITE does not disturb the position: the next record is 3.
  ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.record().substr(0, 8), "00000003");
  EXPECT_EQ(f.op(DRUV_OP_DELETE), "00");
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "10");
  EXPECT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "00") << "the last record after the end";
  // Record 3 was deleted, so record 2 is now the last.
  EXPECT_EQ(f.record().substr(0, 8), "00000002");
  EXPECT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "00");
  // Prime key and BBBB together show that the first REWRITE was stored.
  EXPECT_EQ(f.record().substr(0, 12), "00000001BBBB");
  EXPECT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "10");
}

// Saves the address of record 2, moves to record 3, then returns by address and reads on from
// there.
TEST_P(IndexedOps, ReadByRecordAddressPositionsTheKeyOfReference) {
  IndexedFcd f(data, index, format(), 40, kKeys);
  ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
  for (const char* p : {"00000001", "00000002", "00000003"}) {
    ASSERT_EQ(f.write(rec(p, "AAAA", std::string("u") + (p + 5))).substr(0, 1), "0");
  }
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  ASSERT_EQ(f.op(DRUV_OP_OPEN_INPUT), "00");
  EXPECT_EQ(f.op(DRUV_OP_GET_RECORD_ADDRESS), "46") << "no current record yet";
  f.key_of_reference(0);
  f.put("00000002");
  ASSERT_EQ(f.op(DRUV_OP_READ_RANDOM), "00");
  ASSERT_EQ(f.op(DRUV_OP_GET_RECORD_ADDRESS), "00");
  const std::uint32_t address = druv_get_be32(&f.byte(DRUV_FC_RECORD_ADDRESS));
  // Moves away from record 2, so that the READ NEXT after the read by address proves that the
  // position was set again.
  f.put("00000003");
  ASSERT_EQ(f.op(DRUV_OP_READ_RANDOM), "00");
  druv_put_be32(&f.byte(DRUV_FC_RECORD_ADDRESS), address);
  EXPECT_EQ(f.op(DRUV_OP_READ_BY_ADDRESS), "00");
  EXPECT_EQ(f.record().substr(0, 8), "00000002");
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "00") << "the key of reference stands on record 2";
  EXPECT_EQ(f.record().substr(0, 8), "00000003");
  // One past a valid address falls inside the record.
  druv_put_be32(&f.byte(DRUV_FC_RECORD_ADDRESS), address + 1);
  EXPECT_EQ(f.op(DRUV_OP_READ_BY_ADDRESS), "23") << "not a record's start";
}

TEST_P(IndexedOps, VariableRecordsGrowShrinkAndKeepTheirLength) {
  IndexedFcd f(data, index, format(), 60, kKeys);
  f.byte(DRUV_FC_RECORDING_MODE) = DRUV_RECORDING_VARIABLE;
  // 16 is where the last key ends (12 + 4), so the shortest record still holds all the keys. Both
  // fields are changed before the open that creates the file.
  druv_put_be16(&f.byte(DRUV_FC_MIN_RECORD_LENGTH), 16);
  auto put_length = [&](std::uint16_t n) { druv_put_be16(&f.byte(DRUV_FC_RECORD_LENGTH), n); };
  ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
  for (unsigned n = 0; n < 30; ++n) {
    // Numbers 10 to 39 keep two digits, so the prime key stays 8 bytes and the unique key 4.
    f.put(rec("000000" + std::to_string(10 + n), "AAAA", "u0" + std::to_string(10 + n), "xyz"));
    // Lengths run from 16 to 25 while the text has 19 bytes: shorter ones cut "xyz", longer ones
    // take in blanks.
    put_length(static_cast<std::uint16_t>(16 + n % 10));
    ASSERT_EQ(f.op(DRUV_OP_WRITE).substr(0, 1), "0") << n;
  }
  put_length(15);
  // The area still holds the last record written, yet the answer is 44 for the length and not 22
  // for a duplicate key.
  EXPECT_EQ(f.op(DRUV_OP_WRITE), "44") << "shorter than the keys reach";
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  ASSERT_EQ(f.op(DRUV_OP_OPEN_IO), "00");
  // Rewrites every third record: even numbers grow to 60 bytes, odd ones get the minimum of 16.
  // Number 6 goes from 22 to 60, number 9 from 25 to 16.
  for (unsigned n = 0; n < 30; n += 3) {
    f.key_of_reference(0);
    f.put(rec("000000" + std::to_string(10 + n), "BBBB", "u0" + std::to_string(10 + n),
              std::string(30, static_cast<char>('a' + n % 26))));
    put_length(static_cast<std::uint16_t>(n % 2 == 0 ? 60 : 16));
    ASSERT_EQ(f.op(DRUV_OP_REWRITE).substr(0, 1), "0") << n;
  }
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  ASSERT_EQ(f.op(DRUV_OP_OPEN_INPUT), "00");
  f.key_of_reference(0);
  for (unsigned n = 0; n < 30; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
    const std::uint16_t length = druv_get_be16(&f.byte(DRUV_FC_RECORD_LENGTH));
    const bool rewritten = n % 3 == 0;
    // Repeats the lengths chosen above. Reading by prime key returns the records in the order of
    // n, so n also tells which length to expect.
    const std::uint16_t want = rewritten ? (n % 2 == 0 ? 60 : 16) : 16 + n % 10;
    EXPECT_EQ(length, want);
    EXPECT_EQ(f.record().substr(8, 4), rewritten ? "BBBB" : "AAAA");
    if (rewritten && want == 60) {
      // Byte 45 is the last of the 30 fill letters (16 + 30 = 46), well beyond the old length of
      // at most 25.
      EXPECT_EQ(f.record()[45], static_cast<char>('a' + n % 26));
    }
  }
  // Thirty records and no more: a REWRITE that changed the length left no second copy in the key
  // order.
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "10");
}

// Runs each of the tests above once per file format.
INSTANTIATE_TEST_SUITE_P(Formats, IndexedOps, ::testing::Values(3, 4, 8));

}  // namespace
}  // namespace druv::testing
