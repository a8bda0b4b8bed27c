// Line sequential and line advancing files through XFH_FUNC, byte-exact on
// disk: writes with every switch, reads, the 0x1A end, rewrite, advancing
// and carriage control.
#include <gtest/gtest.h>

#include "seq/seq_test_support.h"
#include "xfh/core_state.h"

namespace druv::seqtest {
namespace {

// Drives line files through SeqRecord and compares the exact bytes on disk, the record area and
// the status of each call. Most tests follow one path: set the switches in the file's control
// fields, open, write or read, close, and then look at the file with plain file access. The
// switches have to be in place before the open that is to use them. Each test gets its own
// directory and one path in it, and the tables open that path again for each case, starting from
// new content.
class LineFiles : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("lines.txt");
};

TEST_F(LineFiles, TrailingSpacesAreStrippedAndRefilledOnRead) {
  SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 5);
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  ASSERT_EQ(f.write("AB   "), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(text(read_file(path)), "AB\r\n");
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(f.read(), kOk);
  // The record length tells how long the line was on disk, while the area is filled with spaces to
  // the full record size.
  EXPECT_EQ(f.record_length(), 2);
  EXPECT_EQ(f.area(5), "AB   ");
  EXPECT_EQ(f.read(), kEnd);
  // Only the first read past the last line reports the end; another one without repositioning is
  // an error of its own.
  EXPECT_EQ(f.read(), kNoNext);
  EXPECT_EQ(f.close(), kOk);
}

TEST_F(LineFiles, WriteSwitchesTable) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    std::uint16_t max;
    std::string record;
    std::string on_disk;
  };
  // The case that keeps trailing spaces shows that a short record is padded to the maximum first:
  // "A" with a maximum of 4 is written as "A" and three spaces. Without that switch the padding is
  // removed again, so "AB" with LF only is just "AB\n".
  const Case cases[] = {
      {"tab insertion", DRUV_SF21_TAB_INSERTION, 17, "ABC" + std::string(13, ' ') + "X",
       "ABC\t\tX\r\n"},
      {"single space before a tab stop", DRUV_SF21_TAB_INSERTION, 9, "ABCDEFG X", "ABCDEFG X\r\n"},
      {"null insertion", DRUV_SF21_NULL_INSERTION, 4, "A\nB", std::string("A\0\nB\r\n", 6)},
      {"trailing spaces kept", DRUV_SF21_KEEP_TRAILING_SPACES, 4, "A", "A   \r\n"},
      {"LF only", DRUV_SF21_LF_ONLY, 4, "AB", "AB\n"},
      {"spaces only", 0, 4, "    ", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, c.max);
    f.at(DRUV_FC_STATUS_FLAGS_21) = c.flags;
    ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    ASSERT_EQ(f.write(c.record), kOk);
    ASSERT_EQ(f.close(), kOk);
    EXPECT_EQ(text(read_file(path)), c.on_disk);
  }
}

TEST_F(LineFiles, ReadSwitchesTable) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    std::uint16_t max;
    std::string on_disk;
    std::vector<std::string> records;  // the record area after each read
  };
  // Each expected string is the whole area, so padding is checked too. "ABCDEFG" with a maximum of
  // 3 needs three reads, and only the last piece, "G", is padded.
  const Case cases[] = {
      {"tab expansion", 0, 10, "A\tB\r\n", {"A       B "}},
      {"no tab expansion", DRUV_SF21_NO_TAB_EXPANSION, 4, "A\tB\r\n", {"A\tB "}},
      {"long line in pieces", 0, 3, "ABCDEFG\r\n", {"ABC", "DEF", "G  "}},
      {"CR CR LF", 0, 3, "X\r\r\nY\r\n", {"X  ", "Y  "}},
      {"null insertion", DRUV_SF21_NULL_INSERTION, 3, std::string("\0\n\r\n", 4), {"\n  "}},
      {"LF only keeps CR as data", DRUV_SF21_LF_ONLY, 3, "A\r\n", {"A\r "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, bytes(c.on_disk));
    SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, c.max);
    f.at(DRUV_FC_STATUS_FLAGS_21) = c.flags;
    ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
    for (const std::string& r : c.records) {
      ASSERT_EQ(f.read(), kOk);
      EXPECT_EQ(f.area(c.max), r);
    }
    EXPECT_EQ(f.read(), kEnd);
    ASSERT_EQ(f.close(), kOk);
  }
}

TEST_F(LineFiles, FirstDelimiterByteEndsLinesWithBit01) {
  write_file(path, bytes("A\r\nBC\r\n"));
  SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 3);
  f.at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_LF_ONLY_MARKER;
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "A");
  ASSERT_EQ(f.read(), kOk);
  // The LF behind the first CR must not turn up as data at the start of this line.
  EXPECT_EQ(f.got(), "BC");
  EXPECT_EQ(f.read(), kEnd);
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(LineFiles, DoubleByteSpacesWhenTheRunTimeHasThem) {
  write_file(path, bytes("A\x81\x40"
                         "B\r\n"));
  xfh::CoreOptions& options = xfh::core().options;
  // The option is shared by the whole process, so the old value is kept and put back after the
  // loop.
  const bool before = options.double_byte;
  options.double_byte = true;
  // The run-time option alone isn't enough. With the file's own flag at 0 the two bytes come
  // through unchanged; with 1 they become two spaces.
  for (std::uint8_t flags_23 : {std::uint8_t{0}, std::uint8_t{1}}) {
    SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 4);
    f.at(DRUV_FC_FLAGS_23) = flags_23;
    ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
    ASSERT_EQ(f.read(), kOk);
    EXPECT_EQ(f.area(4), flags_23 ? "A  B"
                                  : "A\x81\x40"
                                    "B");
    ASSERT_EQ(f.close(), kOk);
  }
  options.double_byte = before;
}

TEST_F(LineFiles, NoSpaceFillLeavesTheRestOfTheArea) {
  write_file(path, bytes("A\r\n"));
  SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 4);
  f.at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_NO_SPACE_FILL;
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  // The area is marked after the open and before the read, so what stays '#' was left alone by the
  // read.
  std::memcpy(f.area_bytes(), "####", 4);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.area(4), "A###");
  ASSERT_EQ(f.close(), kOk);
}

TEST_F(LineFiles, EndOfFileMarkStopsReadingAndIsOverwrittenByAppends) {
  write_file(path, bytes("ONE\r\nTWO\r\n\x1a"));
  SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(f.read(), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "TWO");
  EXPECT_EQ(f.read(), kEnd);
  EXPECT_EQ(f.read(), kNoNext);
  ASSERT_EQ(f.close(), kOk);
  ASSERT_EQ(f.open(DRUV_OPEN_EXTEND), kOk);
  // The mark is at offset 10, right after the two lines. The new line starts there and replaces
  // it, and the close doesn't write a new mark.
  ASSERT_EQ(f.write("3"), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(text(read_file(path)), "ONE\r\nTWO\r\n3\r\n");
}

TEST_F(LineFiles, RewriteKeepsTheLineLength) {
  write_file(path, bytes("ABCDEFGHIJ\r\nNEXT\r\n"));
  SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 12);
  ASSERT_EQ(f.open(DRUV_OPEN_IO), kOk);
  // No line has been read yet, so there is no current record to replace.
  EXPECT_EQ(f.rewrite("X"), kNoCurrent);
  ASSERT_EQ(f.read(), kOk);
  // The new text has 12 bytes and the line on disk has room for 10. A line can't grow in place
  // without running over the one behind it.
  EXPECT_EQ(f.rewrite("ABCDEFGHIJKL"), kBadLength);
  ASSERT_EQ(f.read(), kOk);  // the record after the failed rewrite
  EXPECT_EQ(f.got(), "NEXT");
  ASSERT_EQ(f.close(), kOk);
  ASSERT_EQ(f.open(DRUV_OPEN_IO), kOk);
  ASSERT_EQ(f.read(), kOk);
  // Four bytes replace ten: the rest is filled with spaces, so the CR LF and the next line stay
  // where they were.
  ASSERT_EQ(f.rewrite("WXYZ"), kOk);
  EXPECT_EQ(f.record_address(), 0u);
  // A successful rewrite uses up the current record, so a second one needs another read first.
  EXPECT_EQ(f.rewrite("WXYZ"), kNoCurrent);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(text(read_file(path)), "WXYZ      \r\nNEXT\r\n");
}

TEST_F(LineFiles, WriteNeedsOutputAndRewriteNeedsIo) {
  SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 8);
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  EXPECT_EQ(f.read(), kNotInput);
  EXPECT_EQ(f.rewrite("A"), kNotIo);
  ASSERT_EQ(f.write("A"), kOk);
  ASSERT_EQ(f.close(), kOk);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(f.write("B"), kNotOutput);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.rewrite("B"), kNotIo);
  EXPECT_EQ(f.fa(DRUV_OP_DELETE), kUnsupported);
  EXPECT_EQ(f.fa(DRUV_OP_CLOSE_REEL), kNotReel);
  // None of the refused operations closes the file.
  EXPECT_TRUE(f.at(DRUV_FC_OPEN_MODE) < DRUV_OPEN_CLOSED);
  ASSERT_EQ(f.close(), kOk);
  // The same operation now gives a different status, because the check for an open file comes
  // before the check for a reel.
  EXPECT_EQ(f.fa(DRUV_OP_CLOSE_REEL), kNotOpen);
}

TEST_F(LineFiles, AdvancingTable) {
  struct Case {
    const char* name;
    std::uint8_t code;
    std::uint16_t lines;
    std::uint8_t status_flags;
    std::uint8_t flags_59;
    std::string on_disk;
  };
  // Writing after n lines puts n line feeds first and ends with a lone CR; writing before n lines
  // ends with CR and n line feeds. With flag 0x40 the count drops by one, so 3 gives two line
  // feeds. A count of 1 leaves none and takes the plain form "AB\r\n", not "AB\r".
  const Case cases[] = {
      {"plain", DRUV_OP_WRITE, 0, 0, 0, "AB\r\n"},
      {"before 2 lines", DRUV_OP_WRITE_BEFORE_LINES, 2, 0, 0, "AB\r\n\n"},
      {"after 2 lines", DRUV_OP_WRITE_AFTER_LINES, 2, 0, 0, "\n\nAB\r"},
      {"after 3 lines, n - 1", DRUV_OP_WRITE_AFTER_LINES, 3, 0, 0x40, "\n\nAB\r"},
      {"after 1 line, n - 1", DRUV_OP_WRITE_AFTER_LINES, 1, 0, 0x40, "AB\r\n"},
      {"before page E3, LF only", 0xE3, 0, DRUV_SF21_LF_ONLY, 0, "AB\f"},
      {"after page E4, LF only", 0xE4, 0, DRUV_SF21_LF_ONLY, 0, "\fAB"},
      {"after page E6, LF only", 0xE6, 0, DRUV_SF21_LF_ONLY, 0, "\fAB\r"},
      {"before channel", DRUV_OP_WRITE_BEFORE_PAGE, 1, 0, 0, "AB\r\f"},
      {"after 2 lines, LF only", DRUV_OP_WRITE_AFTER_LINES, 2, DRUV_SF21_LF_ONLY, 0, "\n\nAB\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 4);
    f.at(DRUV_FC_STATUS_FLAGS_21) = c.status_flags;
    f.at(DRUV_FC_FLAGS_59) = c.flags_59;
    ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    // The line count is a separate field and must be set before the write whose operation code
    // uses it.
    f.set_lines(c.lines);
    ASSERT_EQ(f.write("AB", c.code), kOk);
    ASSERT_EQ(f.close(), kOk);
    EXPECT_EQ(text(read_file(path)), c.on_disk);
  }
}

// The first character of the record is taken as control and isn't written. '1' gives a form feed,
// '0' gives two line feeds, and '+' gives nothing, so ON follows the CR and prints over TWO.
TEST_F(LineFiles, AsaCarriageControlWithExpandPositioning) {
  SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 4);
  f.at(DRUV_FC_OPEN_FLAGS_16) = DRUV_OF16_EXPAND_POSITIONING;
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  ASSERT_EQ(f.write("1TOP", DRUV_OP_WRITE_CARRIAGE_CONTROL), kOk);
  ASSERT_EQ(f.write("0TWO", DRUV_OP_WRITE_CARRIAGE_CONTROL), kOk);
  ASSERT_EQ(f.write("+ON", 0xFA), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(text(read_file(path)), "\fTOP\r\n\nTWO\rON\r");
}

// The control character is then ordinary data and stays in the line.
TEST_F(LineFiles, CarriageControlWithoutTheFlagIsAPlainWrite) {
  SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  ASSERT_EQ(f.write("1TOP", DRUV_OP_WRITE_CARRIAGE_CONTROL), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(text(read_file(path)), "1TOP\r\n");
}

// The open writes a CR. A plain write then puts LF before its text and CR after it, which gives
// "\r", "\nAB\r" and "\nCD\r". The last write advances afterwards, so EF follows CD's CR directly
// and ends with CR and two line feeds.
TEST_F(LineFiles, LineAdvancingFilesStartWithACarriageReturn) {
  SeqRecord f(path, DRUV_ORG_RECORD_SEQUENTIAL, 4, 4);
  f.at(DRUV_FC_LOCK_FLAGS_19) = DRUV_LF19_LINE_ADVANCING;
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  ASSERT_EQ(f.write("AB"), kOk);
  ASSERT_EQ(f.write("CD"), kOk);
  f.set_lines(2);
  ASSERT_EQ(f.write("EF", DRUV_OP_WRITE_BEFORE_LINES), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(text(read_file(path)), "\r\nAB\r\nCD\rEF\r\n\n");
}

TEST_F(LineFiles, RecordAddressesAndPositions) {
  // The three lines start at offsets 0, 4 and 9.
  write_file(path, bytes("AA\r\nBBB\r\nC\r\n"));
  SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.record_address(), 0u);
  ASSERT_EQ(f.special(DRUV_SP_NEXT_POSITION), kOk);
  // This call answers in the relative key, while the offset call below answers in the record
  // address and overwrites the address of the line just read.
  EXPECT_EQ(f.relative_key(), 4u);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.record_address(), 4u);
  ASSERT_EQ(f.special(DRUV_SP_NEXT_OFFSET), kOk);
  EXPECT_EQ(f.record_address(), 9u);
  // Positioning takes its input from the same field in which the matching query gives its answer.
  f.set_relative_key(4);
  ASSERT_EQ(f.special(DRUV_SP_SET_POSITION), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "BBB");
  f.set_record_address(9);
  ASSERT_EQ(f.special(DRUV_SP_SET_OFFSET), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "C");
  EXPECT_EQ(f.read(), kEnd);
  // Repositioning after the end makes reading possible again.
  f.set_record_address(0);
  ASSERT_EQ(f.special(DRUV_SP_SET_OFFSET), kOk);
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "AA");
  // An unknown special operation is refused, but the file stays open and can still be closed
  // normally.
  EXPECT_EQ(f.special(0x03), kUnsupported);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(f.special(DRUV_SP_NEXT_POSITION), kNotOpen);
}

TEST_F(LineFiles, OptionalMissingInputFile) {
  SeqRecord f(dir.file("absent.txt"), DRUV_ORG_LINE_SEQUENTIAL, 4);
  f.at(DRUV_FC_LOCK_FLAGS_19) = DRUV_LF19_OPTIONAL;
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kCreated);
  EXPECT_EQ(f.read(), kEnd);
  // For an absent file the end is reported again, not the kNoNext that a second read past the end
  // of an existing file gives.
  EXPECT_EQ(f.read(), kEnd);
  EXPECT_EQ(f.close(), kOk);
}

TEST_F(LineFiles, BufferedLinesReachTheDiskAtClose) {
  SeqRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, 8);
  f.at(DRUV_FC_DATA_BUFFER_CODE) = 12;
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  std::string expected;
  // The lines add up to 5,890 bytes: 10 of 4 bytes, 90 of 5 and 900 of 6, each with its CR LF.
  for (int i = 0; i < 1000; ++i) {
    const std::string line = "L" + std::to_string(i);
    ASSERT_EQ(f.write(line), kOk);
    expected += line + "\r\n";
  }
  // After the flush the whole text must be on disk while the file is still open.
  ASSERT_EQ(f.special(DRUV_SP_FLUSH), kOk);
  EXPECT_EQ(text(read_file(path)), expected);
  ASSERT_EQ(f.close(), kOk);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  // Reading back checks that lines cut by the edge of a buffer are put together again.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(f.read(), kOk);
    ASSERT_EQ(f.got(), "L" + std::to_string(i));
  }
  EXPECT_EQ(f.read(), kEnd);
  ASSERT_EQ(f.close(), kOk);
}

}  // namespace
}  // namespace druv::seqtest
