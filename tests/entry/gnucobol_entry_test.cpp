// DRUV_GNUCOBOL with blocks built as a 32-bit GnuCOBOL program builds them:
// refused blocks, the file kept across the blocks of one COBOL file, line
// ends of line sequential files, OPTIONAL files.  The COBOL programs under
// tests/cobol/ run the same entry through GnuCOBOL itself.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "druv/filecontrol.h"
#include "druv/gnucobol.h"
#include "entry/gnucobol_block.h"
#include "support/temp_dir.h"

namespace druv::testing {
namespace {

namespace off = entry::gnucobol::off;
using entry::gnucobol::GnuCobolBlock;

// One statement's block; the record area and the name stay with the test
// (the COBOL file), the block itself is made anew when a test wants.
class Statement {
 public:
  // Builds a fixed-length block: maximum, minimum and current length are all `max`. The block
  // stores raw pointers to the caller's record area and to this object's own `name_`, so both must
  // outlive the calls made with it.
  Statement(std::uint8_t organization, std::uint8_t* record, std::uint32_t max,
            const std::string& name, std::uint8_t file_options = 0)
      : view_(bytes_.data()), name_(name) {
    view_.set_be16(off::kLength, entry::gnucobol::kBlockLength);
    view_.set_byte(off::kVersion, entry::gnucobol::kBlockVersion);
    view_.set_byte(off::kOrganization, organization);
    view_.set_byte(off::kOpenMode, DRUV_OPEN_CLOSED);
    view_.set_byte(off::kFileOptions, file_options);
    view_.set_be16(off::kNameLength, static_cast<std::uint16_t>(name_.size()));
    view_.set_be32(off::kMaxRecordLength, max);
    view_.set_be32(off::kMinRecordLength, max);
    view_.set_be32(off::kRecordLength, max);
    view_.set_be64(off::kRecordAddress, entry::gnucobol::kNoRecordAddress);
    view_.set_pointer(off::kRecordArea, record);
    view_.set_pointer(off::kName, name_.data());
  }

  // The view is handed out const, yet its setters write through to `bytes_`; tests use it to
  // change single fields between calls.
  const GnuCobolBlock& block() { return view_; }

  // The result is the two status characters at the start of the block, not the function's return
  // value. `options` is written on each call, so a close or advancing option does not carry over
  // to the next statement.
  std::string call(std::uint8_t code, std::uint32_t options = 0) {
    view_.set_be32(off::kOptions, options);
    unsigned char op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    DRUV_GNUCOBOL(op, bytes_.data());
    return std::string(reinterpret_cast<const char*>(bytes_.data()), 2);
  }

  // GnuCOBOL's next block for the same file: same fields, other address,
  // no handle.
  Statement next() const {
    Statement s(*this);
    s.view_ = GnuCobolBlock(s.bytes_.data());
    // The copied bytes still point at the other statement's name, so the pointer is set to this
    // copy's. The record area pointer is kept, since that area belongs to the COBOL file and not
    // to the block.
    s.view_.set_pointer(off::kName, name_.data());
    s.view_.set_pointer(off::kHandle, nullptr);
    return s;
  }

 private:
  // A default copy would leave `view_` on the other object's bytes. Private, so that tests copy
  // only through next(), which also drops the handle.
  Statement(const Statement& other) : bytes_(other.bytes_), view_(bytes_.data()), name_(other.name_) {}

  std::array<std::uint8_t, entry::gnucobol::kBlockSize> bytes_{};
  GnuCobolBlock view_;
  std::string name_;
};

class GnuCobolEntry : public ::testing::Test {
 protected:
  test_support::TempDir dir{"druv-gnucobol"};
  // Sixteen bytes is the record length of most tests here; the 17s in the refusal cases are one
  // above it.
  std::array<std::uint8_t, 16> record{};
};

// Each case spoils one field of an otherwise good block, so the status can come from that field
// alone. The name is the same for all cases, and a file made by one of them would show at once.
TEST_F(GnuCobolEntry, RefusedBlocksAnswerAStatusAndTouchNothing) {
  struct Case {
    const char* what;
    void (*spoil)(const GnuCobolBlock&);
    std::uint8_t code;
    const char* status;
  };
  // The values sit just past a limit: 0x10000 is 65535 + 1, and 17 exceeds the 16-byte record. The
  // key 0x100000001 would turn into 1 if cut to 32 bits, so "23" shows that it is not cut. The
  // WRITE and READ cases come without an OPEN and must still answer for the bad field.
  const Case cases[] = {
      {"block length", [](const GnuCobolBlock& b) { b.set_be16(off::kLength, 200); },
       DRUV_OP_OPEN_OUTPUT, "30"},
      {"block version", [](const GnuCobolBlock& b) { b.set_byte(off::kVersion, 2); },
       DRUV_OP_OPEN_OUTPUT, "30"},
      {"null record area", [](const GnuCobolBlock& b) { b.set_pointer(off::kRecordArea, nullptr); },
       DRUV_OP_OPEN_OUTPUT, "30"},
      {"null name", [](const GnuCobolBlock& b) { b.set_pointer(off::kName, nullptr); },
       DRUV_OP_OPEN_OUTPUT, "30"},
      {"maximum beyond 65535",
       [](const GnuCobolBlock& b) { b.set_be32(off::kMaxRecordLength, 0x10000); },
       DRUV_OP_OPEN_OUTPUT, "30"},
      {"minimum above maximum",
       [](const GnuCobolBlock& b) { b.set_be32(off::kMinRecordLength, 17); },
       DRUV_OP_OPEN_OUTPUT, "39"},
      {"length above maximum", [](const GnuCobolBlock& b) { b.set_be32(off::kRecordLength, 17); },
       DRUV_OP_WRITE, "44"},
      {"relative key beyond 32 bits",
       [](const GnuCobolBlock& b) { b.set_be64(off::kRelativeKey, 0x100000001ull); },
       DRUV_OP_READ_RANDOM, "23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.path("bad.dat");
    Statement s(DRUV_ORG_RELATIVE, record.data(), record.size(), name);
    c.spoil(s.block());
    EXPECT_EQ(s.call(c.code), c.status);
    EXPECT_FALSE(test_support::file_exists(name));
    EXPECT_EQ(s.block().pointer(off::kHandle), nullptr);
  }
  unsigned char op[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_OPEN_OUTPUT};
  // With a null block there is nowhere to put a status, so only the return value can report the
  // refusal; a null operation is refused the same way.
  EXPECT_NE(DRUV_GNUCOBOL(op, nullptr), 0);
  EXPECT_NE(DRUV_GNUCOBOL(nullptr, record.data()), 0);
}

// Three blocks stand for one COBOL file. What the entry knows of the file, that it is open and
// later that it is locked, has to survive a block whose handle is null.
TEST_F(GnuCobolEntry, TheFileOutlivesItsBlocks) {
  Statement open(DRUV_ORG_RECORD_SEQUENTIAL, record.data(), record.size(), dir.path("f.dat"));
  ASSERT_EQ(open.call(DRUV_OP_OPEN_OUTPUT), "00");
  EXPECT_NE(open.block().pointer(off::kHandle), nullptr);
  EXPECT_EQ(open.block().byte(off::kOpenMode), DRUV_OPEN_OUTPUT);
  std::memset(record.data(), 'a', record.size());
  EXPECT_EQ(open.call(DRUV_OP_WRITE), "00");
  // CLOSE REEL of a disk file: "07", the file stays open; GnuCOBOL's next
  // block has no handle.
  EXPECT_EQ(open.call(DRUV_OP_CLOSE, entry::gnucobol::kCloseReel), "07");
  // The handle is gone, but the WRITE must still reach the open file and add to it. A file opened
  // afresh would lose the 'a' record that the last check expects.
  Statement write = open.next();
  std::memset(record.data(), 'b', record.size());
  EXPECT_EQ(write.call(DRUV_OP_WRITE), "00");
  EXPECT_EQ(write.call(DRUV_OP_CLOSE, entry::gnucobol::kCloseWithLock), "00");
  // A real close clears the handle, unlike the close of a reel above.
  EXPECT_EQ(write.block().pointer(off::kHandle), nullptr);
  // Closed WITH LOCK: the next OPEN of the same COBOL file answers "38".
  Statement reopen = write.next();
  EXPECT_EQ(reopen.call(DRUV_OP_OPEN_INPUT), "38");
  // Two records of 16 bytes with nothing between them: record sequential files carry no line ends.
  EXPECT_EQ(test_support::read_file_contents(dir.path("f.dat")),
            std::string(16, 'a') + std::string(16, 'b'));
}

TEST_F(GnuCobolEntry, LineSequentialLinesEndWithLfAndReadBothEnds) {
  const std::string name = dir.path("t.txt");
  Statement s(DRUV_ORG_LINE_SEQUENTIAL, record.data(), record.size(), name);
  ASSERT_EQ(s.call(DRUV_OP_OPEN_OUTPUT), "00");
  std::memcpy(record.data(), "one             ", 16);
  // A plain WRITE comes as BEFORE ADVANCING 1 LINE.
  const std::uint32_t before_one_line = entry::gnucobol::kWriteBefore |
                                        entry::gnucobol::kWriteLines | 1;
  EXPECT_EQ(s.call(DRUV_OP_WRITE, before_one_line), "00");
  EXPECT_EQ(s.call(DRUV_OP_CLOSE), "00");
  // The 13 trailing blanks of the 16-byte record are not written, and the line ends with LF alone.
  EXPECT_EQ(test_support::read_file_contents(name), "one\n");

  // One line of each kind. The first must come back as 5 characters, with its inner blank and
  // without the CR, the second as 2; the length of each line is returned in the block's record
  // length.
  test_support::write_file_contents(name, std::string("cr lf\r\nlf\n"));
  Statement r = s.next();
  ASSERT_EQ(r.call(DRUV_OP_OPEN_INPUT), "00");
  EXPECT_EQ(r.call(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(r.block().be32(off::kRecordLength), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), 5), "cr lf");
  EXPECT_EQ(r.call(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(r.block().be32(off::kRecordLength), 2u);
  EXPECT_EQ(r.call(DRUV_OP_READ_NEXT), "10");
  EXPECT_EQ(r.call(DRUV_OP_CLOSE), "00");
}

// Without OPTIONAL a missing file answers "35" in all three modes. With it the answer is "05", and
// I-O and EXTEND create the file while INPUT opens without making one.
TEST_F(GnuCobolEntry, MissingFilesAtInputOutputAndExtendFollowOptional) {
  struct Case {
    std::uint8_t file_options;
    std::uint8_t code;
    const char* status;
    bool created;
  };
  const Case cases[] = {
      {0, DRUV_OP_OPEN_IO, "35", false},
      {0, DRUV_OP_OPEN_EXTEND, "35", false},
      {0, DRUV_OP_OPEN_INPUT, "35", false},
      {entry::gnucobol::kOptional, DRUV_OP_OPEN_IO, "05", true},
      {entry::gnucobol::kOptional, DRUV_OP_OPEN_EXTEND, "05", true},
      {entry::gnucobol::kOptional, DRUV_OP_OPEN_INPUT, "05", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // A new name for every case, because a file created by one would no longer be missing for the
    // next.
    const std::string name = dir.path("missing" + std::to_string(n++) + ".dat");
    Statement s(DRUV_ORG_RELATIVE, record.data(), record.size(), name, c.file_options);
    EXPECT_EQ(s.call(c.code), c.status);
    // Only an open that left a handle is closed; a refused one has nothing to close.
    if (s.block().pointer(off::kHandle) != nullptr) {
      EXPECT_EQ(s.call(DRUV_OP_CLOSE), "00");
    }
    EXPECT_EQ(test_support::file_exists(name), c.created);
  }
}

TEST_F(GnuCobolEntry, RelativeKeyAndLengthsComeBack) {
  Statement s(DRUV_ORG_RELATIVE, record.data(), record.size(), dir.path("r.dat"));
  // Set before the OPEN, so that the WRITE below goes to the record number in the relative key.
  s.block().set_byte(off::kAccessMode, DRUV_ACCESS_DYNAMIC);
  ASSERT_EQ(s.call(DRUV_OP_OPEN_OUTPUT), "00");
  s.block().set_be64(off::kRelativeKey, 7);
  std::memset(record.data(), 'r', record.size());
  EXPECT_EQ(s.call(DRUV_OP_WRITE), "00");
  // The key is still 7 and that record now exists, so the second WRITE is a duplicate and answers
  // "22".
  EXPECT_EQ(s.call(DRUV_OP_WRITE), "22");
  EXPECT_EQ(s.call(DRUV_OP_CLOSE), "00");
  Statement r = s.next();
  ASSERT_EQ(r.call(DRUV_OP_OPEN_INPUT), "00");
  // Cleared so that the 7 checked below can only come from the READ, which passes over the empty
  // numbers 1 to 6 and returns the number it found.
  r.block().set_be64(off::kRelativeKey, 0);
  EXPECT_EQ(r.call(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(r.block().be64(off::kRelativeKey), 7u);
  EXPECT_EQ(r.block().be32(off::kRecordLength), 16u);
  EXPECT_EQ(r.call(DRUV_OP_READ_NEXT), "10");
  EXPECT_EQ(r.call(DRUV_OP_CLOSE), "00");
}

}  // namespace
}  // namespace druv::testing

namespace druv::testing {
namespace {

// GnuCOBOL's format 1 on an indexed file is its default, not druv's format
// 1: a variable-length indexed file is made in the default format 3.
TEST_F(GnuCobolEntry, IndexedFilesOfGnuCobolsDefaultFormatTakeTheHandlersDefault) {
  std::array<std::uint8_t, 40> area{};
  // One key: bytes 0-3 of the record.
  std::array<std::uint8_t, 14 + 16 + 10> keys{};
  keys[1] = static_cast<std::uint8_t>(keys.size());
  keys[7] = 1;                       // one key
  keys[15] = 1;                      // one component
  // 30 is 14 + 16, the first byte after the header and the single key entry.
  keys[17] = 30;                     // its list at offset 30
  // The last byte of the component, at 39. The rest of it stays zero, which puts the key at offset
  // 0 of the record.
  keys[30 + 9] = 4;                  // length 4 at offset 0
  const std::string name = dir.path("gnucobol.dat");
  Statement open(DRUV_ORG_INDEXED, area.data(), 40, name);
  const GnuCobolBlock& view = open.block();
  view.set_byte(off::kFileFormat, 1);
  view.set_byte(off::kRecordingMode, DRUV_RECORDING_VARIABLE);
  // Below the maximum of 40, so the records really vary in length, as the recording mode says.
  view.set_be32(off::kMinRecordLength, 10);
  view.set_byte(off::kAccessMode, DRUV_ACCESS_DYNAMIC);
  view.set_pointer(off::kKeyDefinitions, keys.data());
  EXPECT_EQ(open.call(DRUV_OP_OPEN_OUTPUT), "00");
  // The entry writes the format it used back into the block: the 1 set above has become 3.
  EXPECT_EQ(view.byte(off::kFileFormat), 3);
  EXPECT_EQ(open.call(DRUV_OP_CLOSE), "00");
}

}  // namespace
}  // namespace druv::testing
