// OPEN and CLOSE of relative files, the header of the variable layout, the
// special operations, and damaged files.
#include <gtest/gtest.h>

#include "rel/rel_test_support.h"

namespace druv::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The helpers supply the two basic layouts and files with known records. Most tests prepare a file
// with make and then open it again under equal or deliberately different options.
class RelativeOpenTest : public ::testing::Test {
 protected:
  RelScratchDir dir_;
  std::string path_ = dir_.file("open.dat");

  // A slot of this layout has a 2-byte record header, the data area and a 2-byte trailer: max 30
  // gives 34 bytes and max 8 gives 12. Slots begin after a 128-byte file header.
  static RelFcd::Options variable(std::uint16_t max = 30, std::uint16_t min = 1) {
    RelFcd::Options o;
    o.max_record_length = max;
    o.min_record_length = min;
    o.recording_mode = DRUV_RECORDING_VARIABLE;
    return o;
  }
  static RelFcd::Options fixed(std::uint16_t max = 10) {
    RelFcd::Options o;
    o.max_record_length = max;
    return o;
  }
  // Creates the file afresh through OPEN OUTPUT and closes it before returning, so the caller sees
  // the finished bytes. A failed ASSERT leaves only this helper; the calling test runs on.
  void make(const RelFcd::Options& o, std::initializer_list<std::uint32_t> keys) {
    RelFcd f(path_, o);
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    for (std::uint32_t k : keys) ASSERT_EQ(f.write(k, "RECORD" + std::to_string(k)), "00");
    ASSERT_EQ(f.close(), "00");
  }
};

TEST_F(RelativeOpenTest, OpenVariantsOfSequentialFilesAreRefused) {
  // The file exists, so the refusals below cannot be due to a missing file.
  make(fixed(), {1});
  for (std::uint8_t code : {0x04, 0x05, 0x08}) {
    RelFcd f(path_, fixed());
    EXPECT_EQ(f.op(code), "9/161") << int(code);
    EXPECT_FALSE(f.is_open());
  }
  RelFcd f(path_, fixed());
  EXPECT_EQ(f.special(DRUV_SP_OPEN_EXCLUSIVE), "9/161");
}

TEST_F(RelativeOpenTest, MissingFiles) {
  {
    RelFcd f(path_, fixed());
    EXPECT_EQ(f.open(DRUV_OP_OPEN_INPUT), "35");
    f.byte(DRUV_FC_LOCK_FLAGS_19) = DRUV_LF19_NO_CREATE;
    // The flag takes away the creation that OPEN I-O otherwise does. The same block serves both
    // attempts, since a failed OPEN leaves it closed.
    EXPECT_EQ(f.open(DRUV_OP_OPEN_IO), "35");
  }
  {
    RelFcd f(path_, fixed());
    f.byte(DRUV_FC_LOCK_FLAGS_19) = DRUV_LF19_OPTIONAL;
    // An optional file that is missing opens as an empty one: sequential reads are at the end at
    // once, random reads find nothing, and CLOSE succeeds.
    ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "05");
    EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "10");
    EXPECT_EQ(f.read(1), "23");
    EXPECT_EQ(f.close(), "00");
  }
  RelFcd f(path_, variable());
  // The status 05 also shows that none of the opens above has created the file. A new variable
  // file consists of the header alone.
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "05");
  ASSERT_EQ(f.close(), "00");
  EXPECT_EQ(file_bytes(path_).size(), 128u);
}

TEST_F(RelativeOpenTest, TheVariableLayoutStartsWithARelativeHeader) {
  RelFcd::Options o = variable(300, 5);
  o.compression = 3;
  make(o, {1});
  const Bytes b = file_bytes(path_);
  ASSERT_GE(b.size(), 128u);
  EXPECT_EQ((Bytes{b.begin(), b.begin() + 4}), (Bytes{0x30, 0x7E, 0x00, 0x00}));
  EXPECT_EQ(b[0x24], 0x00);
  EXPECT_EQ(b[0x25], 0x3E);
  EXPECT_EQ(b[0x27], DRUV_ORG_RELATIVE);
  EXPECT_EQ(b[0x29], 3);
  EXPECT_EQ(b[0x30], DRUV_RECORDING_VARIABLE);
  // Maximum and minimum length are stored as 4-byte big-endian numbers: 1 * 256 + 44 = 300, then
  // 5.
  EXPECT_EQ((Bytes{b.begin() + 0x36, b.begin() + 0x3E}), (Bytes{0, 0, 1, 44, 0, 0, 0, 5}));
  // Slot 1: a user-record header with the compressed length.
  EXPECT_EQ(b[128] & 0xF0, 0x40);
}

TEST_F(RelativeOpenTest, HeaderCheckAtOpen) {
  make(variable(30, 1), {1});
  {
    RelFcd f(path_, fixed(30));
    // Same length but another recording mode than the header says: the OPEN is refused. The next
    // block has the right mode and a maximum of 20 against 30, with the same result.
    EXPECT_EQ(f.open(DRUV_OP_OPEN_INPUT), "39");
  }
  {
    RelFcd f(path_, variable(20, 1));
    EXPECT_EQ(f.open(DRUV_OP_OPEN_INPUT), "39");
  }
  RelFcd f(path_, fixed(5));
  // With this flag the header wins. The OPEN replaces the 5 and the fixed mode in the block with
  // 30 and variable, and the READ then returns the seven bytes without padding.
  f.byte(DRUV_FC_LOCK_FLAGS_19) = DRUV_LF19_ACCEPT_ATTRIBUTES;
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  EXPECT_EQ(f.be16(DRUV_FC_MAX_RECORD_LENGTH), 30u);
  EXPECT_EQ(f.byte(DRUV_FC_RECORDING_MODE), DRUV_RECORDING_VARIABLE);
  ASSERT_EQ(f.read(1), "00");
  EXPECT_EQ(f.record(), "RECORD1");
}

TEST_F(RelativeOpenTest, CompressionComesFromTheHeader) {
  RelFcd::Options o = fixed(40);
  o.compression = 1;
  make(o, {2});
  // These options name no compression. The OPEN must take it from the header and store it in the
  // block, or the READ would return the record still compressed.
  RelFcd f(path_, fixed(40));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  EXPECT_EQ(f.byte(DRUV_FC_COMPRESSION), 1);
  ASSERT_EQ(f.read(2), "00");
  // Seven characters of text and 33 spaces make up the fixed length of 40.
  EXPECT_EQ(f.record(), "RECORD2" + std::string(33, ' '));
}

TEST_F(RelativeOpenTest, CloseWithLockRefusesTheNextOpenThroughTheRecord) {
  make(fixed(), {1});
  RelFcd f(path_, fixed());
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  ASSERT_EQ(f.op(DRUV_OP_CLOSE_WITH_LOCK), "00");
  // The lock is remembered in the block that closed the file, so it is the OPEN through this same
  // object that answers 38.
  EXPECT_EQ(f.open(DRUV_OP_OPEN_INPUT), "38");
  // The file is closed at this point, so the operation answers 42. On an open file it gets 9/161,
  // as the next test shows.
  EXPECT_EQ(f.op(DRUV_OP_CLOSE_REEL), "42");
}

TEST_F(RelativeOpenTest, OperationsRelativeFilesDoNotHave) {
  make(fixed(), {1});
  RelFcd f(path_, fixed());
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "00");
  EXPECT_EQ(f.op(DRUV_OP_CLOSE_REEL), "9/161");
  EXPECT_EQ(f.op(DRUV_OP_WRITE_AFTER_LINES), "9/161");
  EXPECT_EQ(f.op(DRUV_OP_WRITE_CARRIAGE_CONTROL), "9/161");
  EXPECT_EQ(f.op(0x06), "9/161");
  for (std::uint8_t code : {DRUV_SP_NEXT_POSITION, DRUV_SP_SET_POSITION, DRUV_SP_TRUNCATE,
                            DRUV_SP_READ_HEADER, DRUV_SP_NEXT_OFFSET, DRUV_SP_SET_OFFSET}) {
    EXPECT_EQ(f.special(code), "9/161") << int(code);
  }
  // A refused operation must not close the file as a side effect.
  EXPECT_TRUE(f.is_open());
}

TEST_F(RelativeOpenTest, UserAreaFlushAndRelease) {
  make(variable(), {1});
  RelFcd f(path_, variable());
  // The user area lies in the file header, so it can be reached only while the file is open.
  EXPECT_EQ(f.special(DRUV_SP_GET_USER_AREA), "42");
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "00");
  // The record area carries the 16 bytes in both directions. It is cleared between SET and GET, so
  // the text found afterwards must have come from the file's user area.
  std::memcpy(f.record_area(), "0123456789ABCDEF", 16);
  ASSERT_EQ(f.special(DRUV_SP_SET_USER_AREA), "00");
  std::memset(f.record_area(), 0, 16);
  ASSERT_EQ(f.special(DRUV_SP_GET_USER_AREA), "00");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.record_area()), 16), "0123456789ABCDEF");
  EXPECT_EQ(f.special(DRUV_SP_FLUSH), "00");
  // No lock is held here; releasing one is still a success.
  EXPECT_EQ(f.special(DRUV_SP_RELEASE_CURRENT_LOCK), "00");
  EXPECT_EQ(f.op(DRUV_OP_RELEASE_CURRENT_LOCK), "00");
  EXPECT_EQ(f.op(DRUV_OP_UNLOCK), "00");
  ASSERT_EQ(f.read(1), "00");
  EXPECT_EQ(f.record(), "RECORD1");
  ASSERT_EQ(f.close(), "00");
  const Bytes b = file_bytes(path_);
  // In the file the area takes the 16 bytes from 0x52 up to and including 0x61 of the header.
  EXPECT_EQ(std::string(b.begin() + 0x52, b.begin() + 0x62), "0123456789ABCDEF");

  // OPEN OUTPUT in make replaces the variable file with a fixed one. That layout has no header and
  // therefore no place for a user area.
  make(fixed(), {1});
  RelFcd g(path_, fixed());
  ASSERT_EQ(g.open(DRUV_OP_OPEN_IO), "00");
  EXPECT_EQ(g.special(DRUV_SP_GET_USER_AREA), "9/161");
  EXPECT_EQ(g.special(DRUV_SP_SET_USER_AREA), "9/161");
}

TEST_F(RelativeOpenTest, FileInformationOfAVariableFile) {
  make(variable(30, 4), {1, 2});
  // The length and mode given here are wrong on purpose: everything checked below must come from
  // the header.
  RelFcd f(path_, fixed(1));
  f.byte(DRUV_FC_ORGANIZATION) = DRUV_ORG_FROM_HEADER;
  ASSERT_EQ(f.special(DRUV_SP_FILE_INFO), "00");
  EXPECT_EQ(f.byte(DRUV_FC_ORGANIZATION), DRUV_ORG_RELATIVE);
  EXPECT_EQ(f.be16(DRUV_FC_MAX_RECORD_LENGTH), 30u);
  EXPECT_EQ(f.be16(DRUV_FC_MIN_RECORD_LENGTH), 4u);
  EXPECT_EQ(f.byte(DRUV_FC_RECORDING_MODE), DRUV_RECORDING_VARIABLE);
  // The address field returns the size of the file: 128 + 2 * 34 = 196, where 34 is 2 + 30 + 2.
  // The request works on a closed file and leaves it closed.
  EXPECT_EQ(f.record_address(), 128u + 2 * 34u);
  EXPECT_FALSE(f.is_open());
}

TEST_F(RelativeOpenTest, BufferedWritesReachTheFileAtFlushAndClose) {
  RelFcd::Options o = fixed(10);
  o.data_buffer_code = 12;
  RelFcd f(path_, o);
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "05");
  ASSERT_EQ(f.write(3, "BUFFERED"), "00");
  // The OPEN has created the file, but the WRITE is still held in memory. The flush then brings
  // out three slots of 12 bytes.
  EXPECT_EQ(file_bytes(path_).size(), 0u);
  ASSERT_EQ(f.special(DRUV_SP_FLUSH), "00");
  EXPECT_EQ(file_bytes(path_).size(), 36u);
  ASSERT_EQ(f.remove(3), "00");
  // Slot 400 lies far beyond the first three, so the buffer has to deal with the pending DELETE
  // and a long gap before the CLOSE.
  ASSERT_EQ(f.write(400, "FAR"), "00");
  ASSERT_EQ(f.close(), "00");
  const Bytes b = file_bytes(path_);
  ASSERT_EQ(b.size(), 400u * 12);
  // Byte 35 ends slot 3. The deletion mark must survive the later writes.
  EXPECT_EQ(b[35], 0x00);
  EXPECT_EQ(b[b.size() - 1], 0x0A);
}

TEST_F(RelativeOpenTest, WriteThroughWritesEveryRecordAtOnce) {
  RelFcd::Options o = fixed(10);
  o.data_buffer_code = 12;
  RelFcd f(path_, o);
  f.byte(DRUV_FC_CONFIG_FLAGS_5D) = DRUV_CF5D_WRITE_THROUGH;
  ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
  ASSERT_EQ(f.write(2, "THROUGH"), "00");
  // The file is still open and nothing was flushed, yet both slots of 12 bytes are there, despite
  // the same buffer code as in the test before.
  EXPECT_EQ(file_bytes(path_).size(), 24u);
}

TEST_F(RelativeOpenTest, LineFeedTrailersAndTheirDeletionMark) {
  RelFcd::Options o = fixed(3);
  // Adds the flag to the default ones instead of replacing them. The trailer is then one byte, so
  // a slot takes 3 + 1 = 4 bytes.
  o.status_flags_21 |= DRUV_SF21_LF_ONLY;
  RelFcd f(path_, o);
  ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
  ASSERT_EQ(f.write(1, "ABC"), "00");
  ASSERT_EQ(f.write(3, "XYZ"), "00");
  ASSERT_EQ(f.close(), "00");
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "00");
  ASSERT_EQ(f.remove(1), "00");
  ASSERT_EQ(f.close(), "00");
  // DELETE changes only the trailer of slot 1 and leaves its data in place, whereas slot 2, which
  // was never written, is zero throughout.
  EXPECT_EQ(file_bytes(path_), (Bytes{'A', 'B', 'C', 0x00, 0, 0, 0, 0x00, 'X', 'Y', 'Z', 0x0A}));
}

TEST_F(RelativeOpenTest, DamagedSlotsAnswerWithAStatus) {
  make(variable(8, 1), {1, 2, 3});
  Bytes b = file_bytes(path_);  // slots of 12 bytes from 128
  b[128] = 0x40;
  b[129] = 0x09;       // slot 1: stored length beyond the data area
  b[140] = 0x20;       // slot 2: not a user record
  // Slots start at 128, 140 and 152, so a file of 157 bytes keeps only five bytes of slot 3.
  b.resize(128 + 29);  // slot 3 cut short
  put_file_bytes(path_, b);
  RelFcd f(path_, variable(8, 1));
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), "00");
  EXPECT_EQ(f.read(1), "9/018");
  // The stored length of 9 exceeds the data area of 8, and the length reported is held to 8.
  EXPECT_EQ(f.record_length(), 8u);
  EXPECT_EQ(f.read(2), "9/077");
  EXPECT_EQ(f.read(3), "9/018");
  // START has to look at slot 3 to go beyond 2. It passes the damage on instead of answering 23 as
  // if no record followed.
  ASSERT_EQ(f.start(DRUV_OP_START_GREATER, 2), "9/018");
  // The slot cut short is written whole again.
  ASSERT_EQ(f.write(3, "NEW"), "00");
  ASSERT_EQ(f.read(3), "00");
  EXPECT_EQ(f.record(), "NEW");
  ASSERT_EQ(f.close(), "00");
  EXPECT_EQ(file_bytes(path_).size(), 128u + 36u);
}

TEST_F(RelativeOpenTest, OpensOfOneFileInTheProcessShareIt) {
  make(fixed(), {1});
  RelFcd a(path_, fixed());
  RelFcd b(path_, fixed());
  // All fields are set on both objects before either is opened.
  for (RelFcd* f : {&a, &b}) f->byte(DRUV_FC_CONFIG_FLAGS_5B) = 0x10;
  a.byte(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
  b.byte(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
  ASSERT_EQ(a.open(DRUV_OP_OPEN_IO), "00");
  ASSERT_EQ(b.open(DRUV_OP_OPEN_IO), "00");
  ASSERT_EQ(a.write(2, "FROM A"), "00");
  ASSERT_EQ(b.read(2), "00");
  EXPECT_EQ(b.record(), "FROM A    ");
  ASSERT_EQ(a.close(), "00");
  // After a has closed, b keeps working on the shared file and keeps its position on record 2,
  // from which the previous record is 1.
  ASSERT_EQ(b.op(DRUV_OP_READ_PREVIOUS), "00");
  EXPECT_EQ(b.key(), 1u);
  ASSERT_EQ(b.close(), "00");
}

}  // namespace
}  // namespace druv::testing
