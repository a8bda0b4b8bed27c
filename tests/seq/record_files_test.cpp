// Fixed and variable record sequential files through XFH_FUNC, byte-exact
// on disk: the header, record headers, deleted records, compression, the
// read status sequence, reversed reading, positioned and record-address
// reads, rewrite and delete rules and the 00 xx positions.
#include <gtest/gtest.h>

#include "seq/seq_test_support.h"

namespace druv::seqtest {
namespace {

// Creates record sequential files, reopens them and checks the statuses, the records and the raw
// bytes. The fixture's two writers replace the file at one shared path, and a second SeqRecord
// then reads or changes it. Plain fixed files have no header, so an address is a record's index
// times its length. Variable files begin with 128 header bytes, followed by slots of a 2-byte
// record header and a body padded to a multiple of 4, which is why 128, 136 and 144 recur as
// addresses. The closing test damages such a file byte by byte and checks that reading still ends.
constexpr std::uint8_t kRecSeq = DRUV_ORG_RECORD_SEQUENTIAL;

class RecordFiles : public ::testing::Test {
 protected:
  // Has to come before the open, which acts on the mode.
  void variable(SeqRecord& f) { f.at(DRUV_FC_RECORDING_MODE) = DRUV_RECORDING_VARIABLE; }

  // Minimum and maximum are equal, yet shorter records are accepted and padded with spaces. A
  // failed ASSERT leaves only this helper, and the calling test goes on.
  void write_fixed(const std::vector<std::string>& records, std::uint16_t max = 4) {
    SeqRecord f(path, kRecSeq, max, max);
    ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    for (const std::string& r : records) ASSERT_EQ(f.write(r), kOk);
    ASSERT_EQ(f.close(), kOk);
  }

  // The maximum is stored in the file header, so a later open has to name the same one unless it
  // accepts the file's attributes.
  void write_variable(const std::vector<std::string>& records, std::uint16_t max = 20,
                      std::uint8_t compression = 0) {
    SeqRecord f(path, kRecSeq, max, 1);
    variable(f);
    f.at(DRUV_FC_COMPRESSION) = compression;
    ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    for (const std::string& r : records) ASSERT_EQ(f.write(r), kOk);
    ASSERT_EQ(f.close(), kOk);
  }

  TempDir dir;
  // Built from dir, so dir must be declared first.
  std::string path = dir.file("records.dat");
};

TEST_F(RecordFiles, FixedRecordsBackToBackAndTheStatusSequence) {
  write_fixed({"AAAA", "BB", "CCCC"});
  EXPECT_EQ(text(read_file(path)), "AAAABB  CCCC");
  SeqRecord f(path, kRecSeq, 4, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  for (const char* r : {"AAAA", "BB  ", "CCCC"}) {
    ASSERT_EQ(f.read(), kOk);
    EXPECT_EQ(f.got(), r);
    EXPECT_EQ(f.record_length(), 4);
  }
  // The address of the record just read, 2 * 4, and not that of the next one.
  EXPECT_EQ(f.record_address(), 8u);
  // The end is reported once; each read after it gives the other status.
  EXPECT_EQ(f.read(), kEnd);
  EXPECT_EQ(f.read(), kNoNext);
  EXPECT_EQ(f.read(), kNoNext);
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, ReversedReadingOfFixedFilesOnly) {
  write_fixed({"AAAA", "BBBB", "CCCC"});
  SeqRecord f(path, kRecSeq, 4, 4);
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT_REVERSED), kOk);
  for (const char* r : {"CCCC", "BBBB", "AAAA"}) {
    ASSERT_EQ(f.read(), kOk);
    EXPECT_EQ(f.got(), r);
  }
  EXPECT_EQ(f.read(), kEnd);
  ASSERT_EQ(f.close(), kOk);

  // Replaces the fixed file at the same path.
  write_variable({"X"});
  SeqRecord v(path, kRecSeq, 20, 1);
  variable(v);
  EXPECT_EQ(v.open(DRUV_OP_OPEN_INPUT_REVERSED), kModeRefused);
  // A refused open must not leave the block marked open: the mode byte has to stay at the closed
  // value or above.
  EXPECT_FALSE(v.at(DRUV_FC_OPEN_MODE) < DRUV_OPEN_CLOSED);
}

TEST_F(RecordFiles, NoRewindOpensActAsPlainOpens) {
  SeqRecord f(path, kRecSeq, 4, 4);
  ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT_NO_REWIND), kOk);
  ASSERT_EQ(f.write("ABCD"), kOk);
  ASSERT_EQ(f.close(), kOk);
  // The same block is opened again after its close, without being set up anew.
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT_NO_REWIND), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "ABCD");
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, VariableFileHeaderAndRecordsOnDisk) {
  write_variable({"ABC", "DEFGHIJ"});
  const Bytes b = read_file(path);
  // 2 + 3 bytes are padded to 8, and 2 + 7 to 12.
  ASSERT_EQ(b.size(), 128u + 8u + 12u);
  EXPECT_EQ(b[0], 0x30);
  EXPECT_EQ(b[1], 0x7E);
  EXPECT_EQ(b[0x24], 0x00);
  EXPECT_EQ(b[0x25], 0x3E);
  EXPECT_EQ(b[0x27], 1);
  // The compression byte, which is 1 in the compressed files below.
  EXPECT_EQ(b[0x29], 0);
  // The recording mode: 1 for variable, 0 in the compressed fixed file below.
  EXPECT_EQ(b[0x30], 1);
  // The maximum and then the minimum record length, both big-endian.
  EXPECT_EQ(druv_get_be32(&b[0x36]), 20u);
  EXPECT_EQ(druv_get_be32(&b[0x3A]), 1u);
  EXPECT_EQ(b[0x6C], 0x58);
  // type 4, length 3, body 6: header plus body a multiple of 4
  const Bytes first(b.begin() + 128, b.begin() + 136);
  EXPECT_EQ(first, (Bytes{0x40, 0x03, 'A', 'B', 'C', 0, 0, 0}));
  // The length of 7 counts the data alone; the three zero bytes pad the slot to 12.
  const Bytes second(b.begin() + 136, b.end());
  EXPECT_EQ(second, (Bytes{0x40, 0x07, 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0, 0, 0}));

  SeqRecord f(path, kRecSeq, 20, 1);
  variable(f);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "ABC");
  // The first slot starts right after the header.
  EXPECT_EQ(f.record_address(), 128u);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "DEFGHIJ");
  EXPECT_EQ(f.read(), kEnd);
  EXPECT_EQ(f.read(), kNoNext);
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, VariableWriteLengthLimits) {
  SeqRecord f(path, kRecSeq, 10, 3);
  variable(f);
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  // Two bytes are below the minimum of 3, and the eleven bytes that follow are above the maximum
  // of 10.
  EXPECT_EQ(f.write("AB"), kBadLength);
  f.put("ABCDEFGHIJK");
  EXPECT_EQ(f.fa(DRUV_OP_WRITE), kBadLength);
  ASSERT_EQ(f.write("ABC"), kOk);
  ASSERT_EQ(f.close(), kOk);
  // The refused writes left nothing behind: one slot follows the header.
  EXPECT_EQ(read_file(path).size(), 128u + 8u);
  // The minimum is not checked with flags_5f bit 0x08.
  SeqRecord g(path, kRecSeq, 10, 3);
  variable(g);
  g.at(DRUV_FC_FLAGS_5F) = 0x08;
  // Opening to extend keeps the record already there and adds after it.
  ASSERT_EQ(g.open(DRUV_OPEN_EXTEND), kOk);
  EXPECT_EQ(g.write("A"), kOk);
  ASSERT_EQ(g.close(), kOk);
}

TEST_F(RecordFiles, ShortAndLongStoredRecords) {
  Bytes file(128, 0);
  {
    write_variable({"X"});
    file = read_file(path);
    // Keeps only the genuine header, to which slots made by hand are added.
    file.resize(128);
  }
  // A 2-byte record below a minimum of 3, and a 12-byte one above a
  // maximum of 10.
  for (int b : {0x40, 0x02, int{'A'}, int{'B'}, 0, 0, 0, 0})
    file.push_back(static_cast<std::uint8_t>(b));
  // This slot takes 2 + 12 bytes and 2 of padding, 16 in all.
  for (int b : {0x40, 0x0C}) file.push_back(static_cast<std::uint8_t>(b));
  for (char c : std::string("123456789012")) file.push_back(static_cast<std::uint8_t>(c));
  file.push_back(0);
  file.push_back(0);
  // The copied header still says 20 and 1. It is changed to the 10 and 3 of the block below, since
  // a differing maximum makes the open fail with kConflict.
  druv_put_be32(&file[0x36], 10);
  druv_put_be32(&file[0x3A], 3);
  write_file(path, file);
  SeqRecord f(path, kRecSeq, 10, 3);
  variable(f);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  // The short record is still delivered, with its real length.
  ASSERT_EQ(f.read(), kShort);
  EXPECT_EQ(f.got(), "AB");
  // The record is cut to the maximum, but the reader steps over the whole stored slot, so the next
  // read finds the end and not the leftover "12".
  ASSERT_EQ(f.read(), kTooLong);
  EXPECT_EQ(f.got(), "1234567890");
  EXPECT_EQ(f.read(), kEnd);
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, DeleteMarksTheSlotAndReadsSkipIt) {
  write_variable({"ONE", "TWO", "THREE"});
  SeqRecord f(path, kRecSeq, 20, 1);
  variable(f);
  ASSERT_EQ(f.open(DRUV_OPEN_IO), kOk);
  // No record has been read since the open, so there is nothing to delete.
  EXPECT_EQ(f.fa(DRUV_OP_DELETE), kNoCurrent);
  ASSERT_EQ(f.read(), kOk);
  ASSERT_EQ(f.read(), kOk);
  ASSERT_EQ(f.fa(DRUV_OP_DELETE), kOk);
  // The first delete used up the current record, so a second one needs another read.
  EXPECT_EQ(f.fa(DRUV_OP_DELETE), kNoCurrent);
  ASSERT_EQ(f.close(), kOk);
  const Bytes b = read_file(path);
  // The type in the high four bits becomes 2 and the length grows from 3 to the whole body, so a
  // reader can step over the slot: 136 + 2 + 6 = 144.
  EXPECT_EQ(b[136], 0x20);
  EXPECT_EQ(b[137], 0x06);  // deleted, body size 6
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "ONE");
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "THREE");
  EXPECT_EQ(f.read(), kEnd);
  ASSERT_EQ(f.close(), kOk);
  // By record address: the deleted record is "23".
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  f.set_record_address(136);
  EXPECT_EQ(f.fa(DRUV_OP_READ_BY_ADDRESS), kNotFound);
  f.set_record_address(144);
  ASSERT_EQ(f.fa(DRUV_OP_READ_BY_ADDRESS), kOk);
  EXPECT_EQ(f.got(), "THREE");
  // THREE is the last record and the read by address moved the cursor past it.
  EXPECT_EQ(f.read(), kEnd);
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, DeleteOfFixedFilesIsUnsupported) {
  write_fixed({"AAAA"});
  SeqRecord f(path, kRecSeq, 4, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_IO), kOk);
  // Gives the file a current record, so the refusal of the delete cannot come from the lack of
  // one.
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.fa(DRUV_OP_DELETE), kUnsupported);
  EXPECT_EQ(f.fa(DRUV_OP_READ_RANDOM), kUnsupported);
  EXPECT_EQ(f.fa(DRUV_OP_START_EQUAL), kUnsupported);
  EXPECT_EQ(f.fa(DRUV_OP_READ_PREVIOUS), kUnsupported);
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, RewriteRules) {
  write_fixed({"AAAA", "BBBB"});
  SeqRecord f(path, kRecSeq, 4, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_IO), kOk);
  // Without a record number or address, a rewrite needs a record read before it.
  EXPECT_EQ(f.rewrite("XXXX"), kNoCurrent);
  ASSERT_EQ(f.read(), kOk);
  ASSERT_EQ(f.read(), kOk);
  // Replaces the record read last, BBBB, and leaves the first untouched.
  ASSERT_EQ(f.rewrite("ZZZZ"), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(text(read_file(path)), "AAAAZZZZ");

  write_variable({"ABC", "DEF"});
  SeqRecord v(path, kRecSeq, 20, 1);
  variable(v);
  ASSERT_EQ(v.open(DRUV_OPEN_IO), kOk);
  ASSERT_EQ(v.read(), kOk);
  // The new length has to equal the stored one: 4 against 3 is refused although the padded slot
  // has room for 6 bytes.
  EXPECT_EQ(v.rewrite("ABCD"), kBadLength);
  // The refused rewrite did not move the cursor, so this reads DEF.
  ASSERT_EQ(v.read(), kOk);
  ASSERT_EQ(v.rewrite("XYZ"), kOk);
  EXPECT_EQ(v.record_address(), 136u);
  ASSERT_EQ(v.close(), kOk);
  ASSERT_EQ(v.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(v.read(), kOk);
  ASSERT_EQ(v.read(), kOk);
  EXPECT_EQ(v.got(), "XYZ");
  ASSERT_EQ(v.close(), kOk);
}

TEST_F(RecordFiles, PositionByRecordNumber) {
  write_fixed({"AAAA", "BBBB", "CCCC"});
  SeqRecord f(path, kRecSeq, 4, 4);
  f.at(DRUV_FC_FLAGS_5C) = DRUV_F5C_POSITION_BY_NUMBER;
  ASSERT_EQ(f.open(DRUV_OPEN_IO), kOk);
  // The number picks the record, counted from 1, so the rewrite needs no read before it.
  f.set_relative_key(2);
  ASSERT_EQ(f.rewrite("QQQQ"), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(text(read_file(path)), "AAAAQQQQCCCC");

  write_variable({"ONE", "TWO", "SIX"});  // three slots of 8 bytes
  SeqRecord v(path, kRecSeq, 4, 1);
  variable(v);
  v.at(DRUV_FC_FLAGS_5C) = DRUV_F5C_POSITION_BY_NUMBER;
  // Lets the open take the file's own attributes. The block asks for a maximum of 4, the header
  // says 20, and the open succeeds and puts 20 into the block.
  v.at(DRUV_FC_LOCK_FLAGS_19) = DRUV_LF19_ACCEPT_ATTRIBUTES;
  ASSERT_EQ(v.open(DRUV_OPEN_IO), kOk);
  EXPECT_EQ(v.be16(DRUV_FC_MAX_RECORD_LENGTH), 20);
  ASSERT_EQ(v.close(), kOk);
  // With a maximum of 4 the largest slot is 2 + 4 padded to 8, so all slots have one size and a
  // number leads to an address.
  write_variable({"ONE", "TWO", "SIX"}, 4);
  SeqRecord w(path, kRecSeq, 4, 1);
  variable(w);
  w.at(DRUV_FC_FLAGS_5C) = DRUV_F5C_POSITION_BY_NUMBER;
  ASSERT_EQ(w.open(DRUV_OPEN_IO), kOk);
  w.set_relative_key(2);
  ASSERT_EQ(w.fa(DRUV_OP_DELETE), kOk);
  // 128 + (2 - 1) * 8.
  EXPECT_EQ(w.record_address(), 136u);
  ASSERT_EQ(w.close(), kOk);
  ASSERT_EQ(w.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(w.read(), kOk);
  // The second read passes over the deleted TWO.
  ASSERT_EQ(w.read(), kOk);
  EXPECT_EQ(w.got(), "SIX");
  ASSERT_EQ(w.close(), kOk);
}

TEST_F(RecordFiles, SpecialPositionsOfFixedFilesAreRecordNumbers) {
  write_fixed({"AAAA", "BBBB", "CCCC"});
  SeqRecord f(path, kRecSeq, 4, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(f.special(DRUV_SP_NEXT_POSITION), kOk);
  // Numbers start at 1, and before the first read the next record is the first.
  EXPECT_EQ(f.relative_key(), 1u);
  ASSERT_EQ(f.read(), kOk);
  ASSERT_EQ(f.special(DRUV_SP_NEXT_POSITION), kOk);
  EXPECT_EQ(f.relative_key(), 2u);
  f.set_relative_key(3);
  ASSERT_EQ(f.special(DRUV_SP_SET_POSITION), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "CCCC");
  ASSERT_EQ(f.special(DRUV_SP_NEXT_OFFSET), kOk);
  // Offsets are bytes from 0: after the third record of 4 bytes the next one would start at 12.
  EXPECT_EQ(f.record_address(), 12u);
  // Offset 4 is the second record, the same place as number 2.
  f.set_record_address(4);
  ASSERT_EQ(f.special(DRUV_SP_SET_OFFSET), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "BBBB");
  ASSERT_EQ(f.close(), kOk);
  ASSERT_EQ(f.open(DRUV_OPEN_EXTEND), kOk);
  ASSERT_EQ(f.special(DRUV_SP_NEXT_POSITION), kOk);
  // Extending starts behind the three records present, so the next number is 4.
  EXPECT_EQ(f.relative_key(), 4u);
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, PositionedReadsKeepTheSequentialCursor) {
  struct Layout {
    const char* name;
    bool variable;
  };
  for (const Layout& l : {Layout{"fixed", false}, Layout{"variable", true}}) {
    SCOPED_TRACE(l.name);
    if (l.variable) {
      // A maximum of 4 gives slots of 8 bytes, so BBBB lies at 136.
      write_variable({"AAAA", "BBBB", "CCCC", "DDDD"}, 4);
    } else {
      write_fixed({"AAAA", "BBBB", "CCCC", "DDDD"});
    }
    SeqRecord f(path, kRecSeq, 4, l.variable ? 1 : 4);
    if (l.variable) variable(f);
    ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
    ASSERT_EQ(f.read(), kOk);  // the sequential cursor on AAAA
    // Positional reads keep a place of their own, which previous and next move from; the
    // sequential cursor stays behind AAAA meanwhile.
    ASSERT_EQ(f.fa(DRUV_OP_READ_POSITIONAL_LAST), kOk);
    EXPECT_EQ(f.got(), "DDDD");
    const std::uint32_t last = f.record_address();
    ASSERT_EQ(f.fa(DRUV_OP_READ_POSITIONAL_PREVIOUS), kOk);
    EXPECT_EQ(f.got(), "CCCC");
    // Gives the address of the record read last, by either kind of read: CCCC here, and BBBB after
    // the sequential read below.
    ASSERT_EQ(f.fa(DRUV_OP_GET_RECORD_ADDRESS), kOk);
    EXPECT_LT(f.record_address(), last);
    ASSERT_EQ(f.fa(DRUV_OP_READ_POSITIONAL_NEXT), kOk);
    EXPECT_EQ(f.got(), "DDDD");
    EXPECT_EQ(f.fa(DRUV_OP_READ_POSITIONAL_NEXT), kEnd);
    ASSERT_EQ(f.fa(DRUV_OP_READ_POSITIONAL_FIRST), kOk);
    EXPECT_EQ(f.got(), "AAAA");
    EXPECT_EQ(f.fa(DRUV_OP_READ_POSITIONAL_PREVIOUS), kEnd);
    ASSERT_EQ(f.read(), kOk);  // still after AAAA
    EXPECT_EQ(f.got(), "BBBB");
    ASSERT_EQ(f.fa(DRUV_OP_GET_RECORD_ADDRESS), kOk);
    EXPECT_EQ(f.record_address(), l.variable ? 136u : 4u);
    // Positioned next after a sequential read continues from the cursor.
    ASSERT_EQ(f.fa(DRUV_OP_READ_POSITIONAL_NEXT), kOk);
    EXPECT_EQ(f.got(), "CCCC");
    ASSERT_EQ(f.close(), kOk);
  }
}

TEST_F(RecordFiles, PositionedReadsOfAnEmptyFile) {
  // Leaves a file without any records, so first and last both have nothing to find.
  write_fixed({});
  SeqRecord f(path, kRecSeq, 4, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(f.fa(DRUV_OP_READ_POSITIONAL_FIRST), kEnd);
  EXPECT_EQ(f.fa(DRUV_OP_READ_POSITIONAL_LAST), kEnd);
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, RecordAddressMode) {
  write_fixed({"AAAA", "BBBB", "CCCC"});
  SeqRecord f(path, kRecSeq, 4, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_IO), kOk);
  // Set while the file is open, and it takes effect from the next operation.
  f.at(DRUV_FC_CONFIG_FLAGS_5D) = DRUV_CF5D_POSITION_BY_ADDRESS;
  f.set_record_address(8);
  // READ NEXT goes to address 8 and so skips the first two records.
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "CCCC");
  f.set_record_address(4);
  // Works on a fixed file in this mode, while the same code is refused without it.
  ASSERT_EQ(f.fa(DRUV_OP_READ_RANDOM), kOk);
  EXPECT_EQ(f.got(), "BBBB");
  f.set_record_address(0);
  // The address names the record to replace, whatever was read before.
  ASSERT_EQ(f.rewrite("XXXX"), kOk);
  // Without an address the mode is off: READ NEXT reads from the cursor,
  // which did not move (config_flags_5d bit 0x20 clear).
  f.set_record_address(DRUV_NO_RECORD_ADDRESS);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "XXXX");
  f.set_record_address(8);
  // The start puts the cursor at address 8. With the mode switched off again, the plain read takes
  // its record from there.
  ASSERT_EQ(f.fa(DRUV_OP_START_EQUAL), kOk);
  f.at(DRUV_FC_CONFIG_FLAGS_5D) = 0;
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "CCCC");
  f.set_record_address(4);
  // This code needs no mode bit, only the address.
  ASSERT_EQ(f.fa(DRUV_OP_READ_BY_ADDRESS), kOk);
  EXPECT_EQ(f.got(), "BBBB");
  ASSERT_EQ(f.read(), kOk);  // the cursor followed the read by address
  EXPECT_EQ(f.got(), "CCCC");
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(text(read_file(path)), "XXXXBBBBCCCC");
}

TEST_F(RecordFiles, CompressedVariableRecords) {
  const std::string big(60, 'Z');
  write_variable({big, "short", std::string(40, ' ') + "end"}, 80, 1);
  const Bytes b = read_file(path);
  EXPECT_EQ(b[0x29], 1);
  // The stored length of the first record is much smaller than 60.
  EXPECT_EQ(b[128] >> 4, 4);
  // The low 12 bits hold the stored length, which is the packed one.
  EXPECT_LT(druv_get_be16(&b[128]) & 0x0FFF, 20);
  SeqRecord f(path, kRecSeq, 80, 1);
  variable(f);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  // The reader asked for no compression: the open took the setting from the file header.
  EXPECT_EQ(f.at(DRUV_FC_COMPRESSION), 1);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), big);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "short");
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), std::string(40, ' ') + "end");
  EXPECT_EQ(f.read(), kEnd);
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, CompressedFixedModeRewriteOfAnotherLengthIs126) {
  SeqRecord f(path, kRecSeq, 20, 20);
  f.at(DRUV_FC_COMPRESSION) = 1;
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  ASSERT_EQ(f.write(std::string(20, 'A')), kOk);
  ASSERT_EQ(f.close(), kOk);
  // Compression gives even a fixed file a header, which is where this byte lies.
  EXPECT_EQ(read_file(path)[0x30], 0);  // recording mode kept fixed
  ASSERT_EQ(f.open(DRUV_OPEN_IO), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), std::string(20, 'A'));
  // Both records have 20 bytes, but twenty equal letters pack differently from twenty distinct
  // ones. What has to match is the stored length, so the rewrite is refused.
  EXPECT_EQ(f.rewrite("ABCDEFGHIJKLMNOPQRST"), kUnsupportedLength);
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, CompressionAskedOfAFixedFileWithoutHeader) {
  write_fixed({"AAAA", "BBBB"});
  SeqRecord f(path, kRecSeq, 4, 4);
  f.at(DRUV_FC_COMPRESSION) = 1;
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  // Without a header nothing says that the data is packed, so the open resets the field and the
  // records are read as they stand.
  EXPECT_EQ(f.at(DRUV_FC_COMPRESSION), 0);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "AAAA");
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(RecordFiles, HeaderMismatchAnswers39) {
  write_variable({"A"}, 20);
  SeqRecord f(path, kRecSeq, 10, 1);
  variable(f);
  // The file was written with a maximum of 20 and the block asks for 10.
  EXPECT_EQ(f.open(DRUV_OPEN_IO), kConflict);
  SeqRecord zero(path, kRecSeq, 0, 0);
  zero.at(DRUV_FC_ORGANIZATION) = kRecSeq;
  // A maximum of zero is refused even when the file is to be created.
  EXPECT_EQ(zero.open(DRUV_OPEN_OUTPUT), kConflict);
}

TEST_F(RecordFiles, UserAreaOfTheHeader) {
  write_variable({"A"});
  SeqRecord f(path, kRecSeq, 20, 1);
  variable(f);
  ASSERT_EQ(f.open(DRUV_OPEN_IO), kOk);
  f.put("0123456789ABCDEF");
  ASSERT_EQ(f.special(DRUV_SP_SET_USER_AREA), kOk);
  f.put("");
  ASSERT_EQ(f.special(DRUV_SP_GET_USER_AREA), kOk);
  EXPECT_EQ(f.area(16), "0123456789ABCDEF");
  // Setting and getting the user area leaves the sequential cursor alone, so the first record is
  // still next.
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "A");
  ASSERT_EQ(f.close(), kOk);
  const Bytes b = read_file(path);
  // The area fills the 16 header bytes from 0x52 to 0x61.
  EXPECT_EQ(text(Bytes(b.begin() + 0x52, b.begin() + 0x62)), "0123456789ABCDEF");
}

TEST_F(RecordFiles, TapeLabelsWithoutTheLabelModule) {
  write_fixed({"AAAA"});
  SeqRecord f(path, kRecSeq, 4, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(f.fa(0xFB), kUnsupported);
  ASSERT_EQ(f.close(), kOk);
}

}  // namespace
}  // namespace druv::seqtest

namespace druv::seqtest {
namespace {

// Damaged variable files: every byte after the header replaced in turn by
// a few values; reading to the end must give statuses, never a crash or an
// endless loop.
TEST(DamagedFiles, VariableRecordsWithBrokenHeadersGiveStatuses) {
  TempDir dir;
  const std::string path = dir.file("damaged.dat");
  {
    SeqRecord w(path, DRUV_ORG_RECORD_SEQUENTIAL, 20, 1);
    w.at(DRUV_FC_RECORDING_MODE) = DRUV_RECORDING_VARIABLE;
    // With compression on, the replaced bytes also fall into packed bodies and not only into
    // record headers and padding.
    w.at(DRUV_FC_COMPRESSION) = 1;
    ASSERT_EQ(w.open(DRUV_OPEN_OUTPUT), kOk);
    for (const char* r : {"AAAAAAAAAAAA", "B", "CCCCDDDD"}) ASSERT_EQ(w.write(r), kOk);
    ASSERT_EQ(w.close(), kOk);
  }
  const Bytes good = read_file(path);
  // Starts behind the file header, which stays whole so that the open below can be required to
  // succeed.
  for (std::size_t at = 128; at < good.size(); ++at) {
    for (std::uint8_t v :
         {std::uint8_t{0x00}, std::uint8_t{0x1F}, std::uint8_t{0x6F}, std::uint8_t{0xFF}}) {
      // A fresh copy each time, so exactly one position differs from the good file.
      Bytes bad = good;
      bad[at] = v;
      write_file(path, bad);
      SeqRecord f(path, DRUV_ORG_RECORD_SEQUENTIAL, 20, 1);
      f.at(DRUV_FC_RECORDING_MODE) = DRUV_RECORDING_VARIABLE;
      ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
      int reads = 0;
      // The read comes first and sets the status that the second test looks at. The file holds
      // three records, so the limit of 20 is reached only if reading does not come to an end.
      while (f.read() != kEnd && f.status() != kNoNext && ++reads < 20) {
        const std::uint16_t s = f.status();
        // Accepts a status whose first digit is 0, a record that is too long, and 9/77; other
        // statuses count as failures.
        if ((s >> 8) != '0' && s != kTooLong && s != DRUV_STATUS_9(77)) {
          ADD_FAILURE() << "status " << std::hex << s << " at " << at;
          break;
        }
        // This status ends the reading, because the damaged record cannot be passed.
        if (s == DRUV_STATUS_9(77)) break;
      }
      EXPECT_LT(reads, 20);
      // The close has to succeed whatever the reads reported.
      ASSERT_EQ(f.close(), kOk);
    }
  }
}

}  // namespace
}  // namespace druv::seqtest
