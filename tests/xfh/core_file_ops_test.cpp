// The operations the core handler performs itself: DELETE FILE, file
// information (00 06), flush (00 0C) and the header's user area (00 04,
// 00 05), with files on disk.
#include <gtest/gtest.h>

#include <fstream>

#include "callname/callname_entries.h"
#include "xfh/core_state.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

// Requests are sent to the core handler, and the status, the control block and the files on disk
// are checked after them. The fixture puts a probe organisation behind the handler for the length
// of a test and gives it a scratch directory, so files are either written there beforehand or made
// by an open. The Btrieve test also uses state outside the fixture: a call counter, a chosen
// answer and the core's availability flag, which it clears again at its end.
constexpr uint16_t kOk = DRUV_STATUS('0', '0');
constexpr uint16_t kAlreadyOpen = DRUV_STATUS('4', '1');
constexpr uint16_t kUnsupported = DRUV_STATUS_9(161);

class CoreFileOps : public ::testing::Test {
 protected:
  void write_file(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // request looks at it.
    std::ofstream(dir.file(name), std::ios::binary) << bytes;
  }
  // The header is followed by as many filler bytes as `records` says; it counts bytes, not
  // records.
  std::string header_file(uint8_t organization, uint8_t mode, uint32_t max, uint32_t min,
                          std::size_t records = 0) {
    const auto h = probe_header(organization, mode, max, min);
    return std::string(reinterpret_cast<const char*>(h.data()), h.size()) +
           std::string(records, 'r');
  }

  // Declared ahead of `scoped`, which is given its address, so that the probe is destroyed after
  // it.
  ProbeOrganisation probe;
  ScopedOrganisation scoped{&probe};
  TempDir dir;
};

TEST_F(CoreFileOps, DeleteFileOfAnOpenFileAnswers41AndDeletesNothing) {
  TestRecord f(dir.file("del.dat"));
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  EXPECT_EQ(f.fa(DRUV_OP_DELETE_FILE), kAlreadyOpen);
  EXPECT_TRUE(dir.exists("del.dat"));
  EXPECT_TRUE(f.is_open());
  // The same request succeeds once the file is closed, so the open state was the only obstacle.
  // Repeated with the file gone, it answers 9/013.
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(f.fa(DRUV_OP_DELETE_FILE), kOk);
  EXPECT_FALSE(dir.exists("del.dat"));
  EXPECT_EQ(f.fa(DRUV_OP_DELETE_FILE), DRUV_STATUS_9(13));
}

TEST_F(CoreFileOps, DeleteFileOfAnIndexedFileDeletesTheIndexToo) {
  write_file("ix.dat", "data");
  write_file("ix.idx", "index");
  TestRecord f(dir.file("ix.dat"), DRUV_ORG_INDEXED);
  const std::string index = dir.file("ix.idx");
  // The control block holds a pointer into `index`, so the string must outlive the requests that
  // use it.
  druv_put_ptr(&f.bytes()[DRUV_FC_INDEX_NAME_PTR], index.data());
  f.set_be16(DRUV_FC_INDEX_NAME_LENGTH, static_cast<uint16_t>(index.size()));
  EXPECT_EQ(f.fa(DRUV_OP_DELETE_FILE), kOk);
  EXPECT_FALSE(dir.exists("ix.dat"));
  EXPECT_FALSE(dir.exists("ix.idx"));
  // The data file missing, the index there: the index's status counts.
  write_file("ix.idx", "index");
  EXPECT_EQ(f.fa(DRUV_OP_DELETE_FILE), kOk);
  EXPECT_FALSE(dir.exists("ix.idx"));
  // With neither file left, the answer is the one for a missing file.
  EXPECT_EQ(f.fa(DRUV_OP_DELETE_FILE), DRUV_STATUS_9(13));
}

TEST_F(CoreFileOps, FileInformationOfAFileWithoutHeaderAnswers9161) {
  write_file("lines.txt", "a line of text\r\nanother line\r\n");
  TestRecord f(dir.file("lines.txt"), DRUV_ORG_LINE_SEQUENTIAL);
  EXPECT_EQ(f.special(DRUV_SP_FILE_INFO), kUnsupported);
  // Four bytes cannot hold a header, so asking for the organisation from the header finds none.
  write_file("short.dat", "tiny");
  TestRecord g(dir.file("short.dat"), DRUV_ORG_FROM_HEADER);
  EXPECT_EQ(g.special(DRUV_SP_FILE_INFO), kUnsupported);
  TestRecord missing(dir.file("none.dat"));
  // A file that is not there answers 35, distinct from one that exists without a header.
  EXPECT_EQ(missing.special(DRUV_SP_FILE_INFO), DRUV_STATUS('3', '5'));
}

TEST_F(CoreFileOps, FileInformationReportsTheHeaderAndTheSize) {
  // A header of 128 bytes and 72 of filler make a file of 200, the size reported below in the
  // record address field. The maximum of 300 needs both bytes of its field.
  write_file("rel.dat", header_file(DRUV_ORG_RELATIVE, DRUV_RECORDING_VARIABLE, 300, 20, 72));
  TestRecord f(dir.file("rel.dat"), DRUV_ORG_FROM_HEADER);
  ASSERT_EQ(f.special(DRUV_SP_FILE_INFO), kOk);
  EXPECT_EQ(f.at(DRUV_FC_ORGANIZATION), DRUV_ORG_RELATIVE);
  EXPECT_EQ(f.be16(DRUV_FC_MAX_RECORD_LENGTH), 300);
  EXPECT_EQ(f.be16(DRUV_FC_MIN_RECORD_LENGTH), 20);
  EXPECT_EQ(f.at(DRUV_FC_RECORDING_MODE), DRUV_RECORDING_VARIABLE);
  EXPECT_EQ(f.be32(DRUV_FC_RECORD_ADDRESS), 200u);
  EXPECT_FALSE(f.is_open());
  // A given organisation is kept.
  TestRecord seq(dir.file("rel.dat"));
  // The header says relative, but this record already names its organisation, and that one wins.
  ASSERT_EQ(seq.special(DRUV_SP_FILE_INFO), kOk);
  EXPECT_EQ(seq.at(DRUV_FC_ORGANIZATION), DRUV_ORG_RECORD_SEQUENTIAL);
}

TEST_F(CoreFileOps, FileInformationOfAnIndexedFileGoesToTheIndexedOrganisation) {
  // Stands in for the indexed organisation with a null pointer until the test ends.
  ScopedOrganisation no_indexed(nullptr, DRUV_ORG_INDEXED);
  write_file("keys.dat", "no header here");
  // keys.dat has no header to identify it, so the recognition has to come from the index file.
  write_file("keys.idx", std::string("\xFE\x53\x02\x02\x04\x04", 6) + "rest of node");
  TestRecord f(dir.file("keys.dat"), DRUV_ORG_FROM_HEADER);
  const std::string index = dir.file("keys.idx");
  druv_put_ptr(&f.bytes()[DRUV_FC_INDEX_NAME_PTR], index.data());
  f.set_be16(DRUV_FC_INDEX_NAME_LENGTH, static_cast<uint16_t>(index.size()));
  // Recognised as indexed, and no indexed organisation is present.
  EXPECT_EQ(f.special(DRUV_SP_FILE_INFO), kUnsupported);
  // The organisation found is stored in the control block although the request itself is refused.
  EXPECT_EQ(f.at(DRUV_FC_ORGANIZATION), DRUV_ORG_INDEXED);
}

TEST_F(CoreFileOps, UserAreaRoundTripsThroughTheHeader) {
  TestRecord f(dir.file("user.dat"));
  // Status 05 tells that the file was not there; the open has created it.
  ASSERT_EQ(f.open(DRUV_OPEN_IO), DRUV_STATUS('0', '5'));
  std::memcpy(f.record().data(), "sixteen bytes!!!", 16);
  ASSERT_EQ(f.special(DRUV_SP_SET_USER_AREA), kOk);
  // The record area carries the 16 bytes in both directions, so it is cleared to prove that the
  // next request fills it.
  f.record().fill(0);
  ASSERT_EQ(f.special(DRUV_SP_GET_USER_AREA), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.record().data()), 16), "sixteen bytes!!!");
  EXPECT_EQ(f.special(DRUV_SP_FLUSH), kOk);
  ASSERT_EQ(f.close(), kOk);
  std::ifstream in(dir.file("user.dat"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // No record was written, so the file is the 128-byte header alone, with the user area at 0x52,
  // bytes 82 to 97.
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes.substr(0x52, 16), "sixteen bytes!!!");
}

TEST_F(CoreFileOps, UserAreaNeedsAFileWithAHeader) {
  TestRecord f(dir.file("noheader.dat"));
  // The optional flag lets the input open of a missing file succeed with 05, which gives an open
  // file with no header behind it. Flush does not need one and still succeeds.
  f.at(DRUV_FC_LOCK_FLAGS_19) = DRUV_LF19_OPTIONAL;
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), DRUV_STATUS('0', '5'));
  EXPECT_EQ(f.special(DRUV_SP_GET_USER_AREA), kUnsupported);
  EXPECT_EQ(f.special(DRUV_SP_SET_USER_AREA), kUnsupported);
  EXPECT_EQ(f.special(DRUV_SP_FLUSH), kOk);
  EXPECT_EQ(f.close(), kOk);
}

// Kept outside the fixture because the fake entry is a plain function with no object to reach.
int btrieve_calls = 0;
uint16_t btrieve_answer = DRUV_STATUS('0', '0');

// Leaves marks the test can recognise: the chosen status, 42 in the low byte of the maximum record
// length, and a return value of 7.
int32_t fake_btrieve(unsigned char*, unsigned char* fcd) {
  ++btrieve_calls;
  druv_put_be16(fcd + DRUV_FC_FILE_STATUS, btrieve_answer);
  fcd[DRUV_FC_MAX_RECORD_LENGTH + 1] = 42;
  return 7;
}

TEST_F(CoreFileOps, BtrieveFilesGoToTheBtrieveRouteUntilItIsShutDown) {
  ASSERT_TRUE(rtcore::register_entry("XFH2BTR", &fake_btrieve));
  // The route is taken only while this flag is set, so it comes before the first open.
  xfh::core().btrieve_available = true;
  TestRecord f(dir.file("b.dat"));
  f.at(DRUV_FC_FILE_FORMAT) = 5;
  EXPECT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  EXPECT_EQ(btrieve_calls, 1);
  EXPECT_EQ(f.last_result(), 7);
  EXPECT_EQ(f.be16(DRUV_FC_MAX_RECORD_LENGTH), 42) << "the module's answer is kept";
  EXPECT_FALSE(dir.exists("b.dat"));
  // Line sequential files stay in the core handler.
  TestRecord lines(dir.file("l.dat"), DRUV_ORG_LINE_SEQUENTIAL);
  lines.at(DRUV_FC_FILE_FORMAT) = 6;
  // The 42 is the core handler's own answer for a file that is not open; the unchanged call count
  // confirms that the module was not asked.
  EXPECT_EQ(lines.fa(DRUV_OP_READ_NEXT), DRUV_STATUS('4', '2'));
  EXPECT_EQ(btrieve_calls, 1);
  // 00 06 asks the module first; a 9/027 makes the route unavailable.
  btrieve_answer = DRUV_STATUS_9(27);
  TestRecord info(dir.file("b.dat"));
  // The module's 9/027 is not passed on: the caller gets 9/161.
  EXPECT_EQ(info.special(DRUV_SP_FILE_INFO), kUnsupported);
  EXPECT_EQ(btrieve_calls, 2);
  EXPECT_EQ(f.open(DRUV_OPEN_OUTPUT), kUnsupported);
  // The open above was refused without reaching the module, so the count stays at 2.
  EXPECT_EQ(btrieve_calls, 2);
  xfh::core().btrieve_available = false;
}

}  // namespace
}  // namespace druv::testing
