// Mainframe print files (file_format 11) and advancing on record
// sequential files through XFH_FUNC, byte-exact on disk.
#include <gtest/gtest.h>

#include "seq/seq_test_support.h"

namespace druv::seqtest {
namespace {

// Writes one record, "XABCD", with a chosen advancing code, closes the file and compares all its
// bytes. The fixture's helper sets the print format and flag bits before the open, puts the line
// count or channel in afterwards, and hands back the file's content. Table tests go through the
// layouts, the refused forms and the stored form of variable records. The last test bypasses the
// helper to show what the same codes do without the print format.
constexpr std::uint8_t kRecSeq = DRUV_ORG_RECORD_SEQUENTIAL;
// If this bit and kCommand are both set, the command layout wins, as a row of the table checks.
constexpr std::uint8_t kAsa = 0x40;
constexpr std::uint8_t kCommand = 0x20;
// The control byte goes before the record instead of over its first byte, so "XABCD" after 2 lines
// becomes the six bytes "0XABCD".
constexpr std::uint8_t kInFront = 0x10;
// Changes the control character and the blank filler only: the data "ABCD" keeps its bytes.
constexpr std::uint8_t kEbcdic = 0x80;

class PrintFiles : public ::testing::Test {
 protected:
  // Writes "XABCD" with `code` (and `lines`) to a fresh print file and
  // returns the file's bytes.
  Bytes print(std::uint8_t flags_5f, std::uint8_t code, std::uint16_t lines,
              std::uint16_t expected = kOk, bool variable = false) {
    SeqRecord f(path, kRecSeq, 5, variable ? 1 : 5);
    f.at(DRUV_FC_FILE_FORMAT) = 11;
    f.at(DRUV_FC_FLAGS_5F) = flags_5f;
    if (variable) f.at(DRUV_FC_RECORDING_MODE) = DRUV_RECORDING_VARIABLE;
    EXPECT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    f.set_lines(lines);
    EXPECT_EQ(f.write("XABCD", code), expected);
    // The close must succeed even when the write was refused.
    EXPECT_EQ(f.close(), kOk);
    return read_file(path);
  }

  TempDir dir;
  // Built from dir, so dir has to stay declared before it.
  std::string path = dir.file("print.dat");
};

TEST_F(PrintFiles, LayoutsTable) {
  struct Case {
    const char* name;
    std::uint8_t flags_5f;
    std::uint8_t code;
    // Holds the channel number in the rows with a page code and a channel.
    std::uint16_t lines;
    std::string on_disk;
  };
  // One control character spaces three lines at most, so longer advances add blank records: after
  // 5 is '-' (3) on a blank record and '0' (2) on the data. Hex escapes stand in a literal of
  // their own because a following A to D would be read as more hex digits.
  const Case cases[] = {
      {"ASA after 1", kAsa, DRUV_OP_WRITE_AFTER_LINES, 1, " ABCD"},
      {"ASA plain write", kAsa, DRUV_OP_WRITE, 0, " ABCD"},
      {"ASA after 0", kAsa, DRUV_OP_WRITE_AFTER_LINES, 0, "+ABCD"},
      {"ASA after 5", kAsa, DRUV_OP_WRITE_AFTER_LINES, 5, "-    0ABCD"},
      {"ASA before 4", kAsa, DRUV_OP_WRITE_BEFORE_LINES, 4, "-ABCD     "},
      {"ASA page after", kAsa, 0xE6, 0, "1ABCD"},
      {"ASA channel 11", kAsa, DRUV_OP_WRITE_AFTER_PAGE, 11, "BABCD"},
      {"ASA in front", kAsa | kInFront, DRUV_OP_WRITE_AFTER_LINES, 2, "0XABCD"},
      {"ASA EBCDIC", kAsa | kEbcdic, DRUV_OP_WRITE_AFTER_LINES, 4,
       "\x60\x40\x40\x40\x40\x40"
       "ABCD"},
      {"command after 1", kCommand, DRUV_OP_WRITE_AFTER_LINES, 1,
       "\x0b    \x01"
       "ABCD"},
      {"command before 2", kCommand, DRUV_OP_WRITE_BEFORE_LINES, 2,
       "\x11"
       "ABCD"},
      {"command before 4", kCommand, DRUV_OP_WRITE_BEFORE_LINES, 4,
       "\x19"
       "ABCD\x0b    "},
      {"command page before", kCommand, 0xE5, 0,
       "\x89"
       "ABCD"},
      {"command page after", kCommand, 0xE6, 0,
       "\x8b    \x01"
       "ABCD"},
      {"command channel 31", kCommand, DRUV_OP_WRITE_BEFORE_PAGE, 31,
       "\x5a"
       "ABCD"},
      {"both bits are the command layout", kAsa | kCommand, DRUV_OP_WRITE_BEFORE_LINES, 1,
       "\x09"
       "ABCD"},
      {"carriage control writes the record as it is", kCommand, DRUV_OP_WRITE_CARRIAGE_CONTROL, 0,
       "XABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(print(c.flags_5f, c.code, c.lines)), c.on_disk);
  }
}

TEST_F(PrintFiles, FormsALayoutCannotPrintAre100) {
  struct Case {
    std::uint8_t code;
    std::uint16_t channel;
  };
  for (const Case& c : {Case{0xE3, 0}, Case{0xE4, 0}, Case{DRUV_OP_WRITE_BEFORE_PAGE, 13},
                        Case{DRUV_OP_WRITE_AFTER_PAGE, 0}}) {
    // The int keeps the code from printing as a character, and std::hex also holds for the
    // channel, so 13 shows as d.
    SCOPED_TRACE(testing::Message() << std::hex << int{c.code} << " " << c.channel);
    // An empty file shows that no blank record was written ahead of the refused one.
    EXPECT_TRUE(print(kCommand, c.code, c.channel, kBadState).empty());
  }
}

TEST_F(PrintFiles, VariablePrintRecordsAreStoredRecords) {
  const Bytes b = print(kAsa, DRUV_OP_WRITE_AFTER_LINES, 4, kOk, true);
  // The header, then two slots of 2 header bytes, 5 data bytes and 1 of padding. The four lines
  // split into 3 for the blank record and 1 for the data.
  ASSERT_EQ(b.size(), 128u + 8u + 8u);
  // A blank record of the record's length, then the record.
  EXPECT_EQ(Bytes(b.begin() + 128, b.begin() + 136),
            (Bytes{0x40, 0x05, '-', ' ', ' ', ' ', ' ', 0}));
  EXPECT_EQ(Bytes(b.begin() + 136, b.end()), (Bytes{0x40, 0x05, ' ', 'A', 'B', 'C', 'D', 0}));
}

TEST_F(PrintFiles, AdvancingOnOrdinaryRecordSequentialFiles) {
  struct Case {
    const char* name;
    std::uint8_t code;
    std::uint16_t lines;
    std::uint8_t open_flags;
    std::string on_disk;
  };
  // Here the X survives, since advancing adds characters around the record: feeds come first for
  // the after forms, and follow the carriage return for the before forms.
  const Case cases[] = {
      {"plain", DRUV_OP_WRITE, 0, 0, "XABCD"},
      {"after 2", DRUV_OP_WRITE_AFTER_LINES, 2, 0, "\n\nXABCD\r"},
      {"before 1", DRUV_OP_WRITE_BEFORE_LINES, 1, 0, "XABCD\r\n"},
      {"after page", DRUV_OP_WRITE_AFTER_PAGE, 1, 0, "\fXABCD\r"},
      {"suppressed", DRUV_OP_WRITE_AFTER_LINES, 2, DRUV_OF16_SUPPRESS_ADVANCING, "XABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeqRecord f(path, kRecSeq, 5, 5);
    // Suppression belongs to the open, so the flag is set before it.
    f.at(DRUV_FC_OPEN_FLAGS_16) = c.open_flags;
    ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    f.set_lines(c.lines);
    ASSERT_EQ(f.write("XABCD", c.code), kOk);
    ASSERT_EQ(f.close(), kOk);
    EXPECT_EQ(text(read_file(path)), c.on_disk);
  }
}

}  // namespace
}  // namespace druv::seqtest
