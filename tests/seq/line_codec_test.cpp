// Line reading and line text encoding over bytes: every switch, long
// lines, CR rules, TAB expansion and insertion, NUL with null insertion,
// the 0x1A end of file and double-byte spaces.
#include "xfh/seq/line_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace druv::xfh::seq {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A source over a byte vector that hands out windows of `window` bytes.
class VectorSource final : public ByteSource {
 public:
  VectorSource(Bytes data, std::size_t window) : data_(std::move(data)), window_(window) {}
  // The reader has to ask again when a window runs out; an empty span means the end of the data.
  // The span points into the source's own vector, so the source must outlive it.
  std::span<const std::uint8_t> bytes_from(std::uint64_t offset) override {
    if (offset >= data_.size()) return {};
    const std::size_t n = std::min<std::size_t>(window_, data_.size() - offset);
    return {data_.data() + offset, n};
  }

 private:
  Bytes data_;
  std::size_t window_;
};

// Joins the pieces in the order they are put, so the result doesn't depend on how the encoder cuts
// up its output.
class VectorSink final : public ByteSink {
 public:
  void put(std::span<const std::uint8_t> b) override { out.insert(out.end(), b.begin(), b.end()); }
  Bytes out;
};

struct ReadAll {
  std::vector<std::string> records;  // stored bytes, then "|" and the filled area
  std::vector<std::uint8_t> terminators;
  bool ended = false;
};

// Reads one line after another, starting each read where the previous one said it stopped.
// "AB\r\n" with a maximum of 5 gives one record "AB|AB   " with terminator length 2, and then the
// end.
ReadAll read_all(const std::string& file, std::size_t max, const LineReadOptions& o,
                 std::size_t window) {
  VectorSource src(bytes(file), window);
  ReadAll all;
  std::uint64_t at = 0;
  // The limit stops a reader that consumes nothing from looping forever; `ended` then stays false
  // and the test fails.
  for (int guard = 0; guard < 100; ++guard) {
    // Each read gets a fresh area of '#', so bytes the reader didn't fill can be seen.
    Bytes area(max, '#');
    const LineReadResult r = read_line(src, at, area, o);
    if (r.end_of_file) {
      all.ended = true;
      break;
    }
    all.records.push_back(text(Bytes(area.begin(), area.begin() + r.stored)) + "|" + text(area));
    all.terminators.push_back(r.terminator_length);
    // The consumed count covers the data, the terminator and any skipped bytes. It differs from
    // the stored count when tabs expand or NULs are dropped.
    at += r.consumed;
  }
  return all;
}

struct ReadCase {
  const char* name;
  std::string file;
  std::size_t max;
  LineReadOptions options;
  std::vector<std::string> records;
  std::vector<std::uint8_t> terminators;
};

// Only the ignored byte changes: line feeds at the start of a line are skipped, so empty lines
// disappear, and a CR becomes data.
LineReadOptions lf_only() {
  LineReadOptions o;
  o.ignored = kLineFeed;
  return o;
}
LineReadOptions with(bool expand, bool nulls, bool fill) {
  LineReadOptions o;
  o.expand_tabs = expand;
  o.null_insertion = nulls;
  o.space_fill = fill;
  return o;
}
// The LF of a CR LF pair is then skipped at the start of the following line, which is why both
// terminators in the table have length 1.
LineReadOptions cr_terminated() {
  LineReadOptions o;
  o.terminator = kCarriageReturn;
  o.ignored = kLineFeed;
  return o;
}

TEST(LineRead, Table) {
  // In "ABC\tD" with a maximum of 5, the tab aims for column 8 but stops at 5. The record is full,
  // D is left for the next read, and the terminator length is 0. A full record still takes a
  // terminator that follows directly, as in "ABC\r\n" with a maximum of 3, but no other byte.
  const ReadCase cases[] = {
      {"trailing spaces come back", "AB\r\n", 5, {}, {"AB|AB   "}, {2}},
      {"tab expands to the next stop", "A\tB\r\n", 10, {}, {"A       B|A       B "}, {2}},
      {"tab stops at the maximum", "ABC\tD\r\n", 5, {}, {"ABC  |ABC  ", "D|D    "}, {0, 2}},
      {"tab kept without expansion", "A\tB\n", 4, with(false, false, true), {"A\tB|A\tB "}, {1}},
      {"long line in pieces", "ABCDEFG\r\n", 3, {}, {"ABC|ABC", "DEF|DEF", "G|G  "}, {0, 0, 2}},
      {"exactly full line keeps its terminator",
       "ABC\r\nD\r\n",
       3,
       {},
       {"ABC|ABC", "D|D  "},
       {2, 2}},
      {"CR CR LF is one terminator of 2", "X\r\r\n", 4, {}, {"X|X   "}, {2}},
      {"LF alone is length 1", "X\nY", 2, {}, {"X|X ", "Y|Y "}, {1, 0}},
      {"leading CRs are skipped", "\r\r\nA\r\n", 2, {}, {"|  ", "A|A "}, {2, 2}},
      {"empty lines are records", "\r\n\r\nA\r\n", 2, {}, {"|  ", "|  ", "A|A "}, {2, 2, 2}},
      {"SUB ends the file", "A\r\n\x1a", 2, {}, {"A|A "}, {2}},
      {"SUB after data ends the record",
       "AB\x1a"
       "CD",
       4,
       {},
       {"AB|AB  "},
       {0}},
      {"other control bytes are data",
       "A\x01\x0c"
       "B\r\n",
       5,
       {},
       {"A\x01\x0c"
        "B|A\x01\x0c"
        "B "},
       {2}},
      {"null insertion drops the NUL and keeps the next",
       std::string("A\0\nB\r\n", 6),
       4,
       with(true, true, true),
       {"A\nB|A\nB "},
       {2}},
      {"NUL is data without null insertion",
       std::string("A\0B\n", 4),
       4,
       {},
       {std::string("A\0B|A\0B ", 8)},
       {1}},
      {"no space fill leaves the area", "A\n", 3, with(true, false, false), {"A|A##"}, {1}},
      {"LF only: CR is data, empty lines vanish",
       "A\r\n\n\nB\n",
       3,
       lf_only(),
       {"A\r|A\r ", "B|B  "},
       {1, 1}},
      {"CR terminated lines", "A\r\nB\r", 2, cr_terminated(), {"A|A ", "B|B "}, {1, 1}},
      {"end of data ends the last record", "AB", 4, {}, {"AB|AB  "}, {0}},
      {"a full record leaves a control byte for the next",
       "AB\x01\r\n",
       2,
       {},
       {"AB|AB", "\x01|\x01 "},
       {0, 2}},
  };
  for (const ReadCase& c : cases) {
    // Windows of 1 and 3 bytes separate a CR from its LF and a NUL from the byte it protects. The
    // result must be the same as with the whole file in one window.
    for (std::size_t window : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + " window " + std::to_string(window));
      const ReadAll all = read_all(c.file, c.max, c.options, window);
      EXPECT_TRUE(all.ended);
      EXPECT_EQ(all.records, c.records);
      EXPECT_EQ(all.terminators, c.terminators);
    }
  }
}

TEST(LineRead, EmptyFileIsEndOfFile) {
  const ReadAll all = read_all("", 4, {}, 16);
  EXPECT_TRUE(all.ended);
  EXPECT_TRUE(all.records.empty());
}

TEST(LineRead, SubStaysForTheNextRead) {
  VectorSource src(bytes("AB\x1a"), 64);
  Bytes area(4);
  LineReadResult r = read_line(src, 0, area, {});
  EXPECT_FALSE(r.end_of_file);
  // The 0x1A ends the record but isn't consumed. The read at offset 2 then meets it as its first
  // byte and reports the end of the file.
  EXPECT_EQ(r.consumed, 2u);
  r = read_line(src, 2, area, {});
  EXPECT_TRUE(r.end_of_file);
}

TEST(LineRead, DoubleByteSpacesBecomeTwoSpaces) {
  LineReadOptions o;
  // The pair 0x81 0x40 becomes two spaces, so the stored length stays at 4 bytes.
  o.double_byte_space = std::array<std::uint8_t, 2>{0x81, 0x40};
  const ReadAll all = read_all(
      "A\x81\x40"
      "B\r\n",
      5, o, 64);
  ASSERT_EQ(all.records.size(), 1u);
  EXPECT_EQ(all.records[0], "A  B|A  B ");
}

struct WriteCase {
  const char* name;
  std::string data;
  std::uint32_t max;
  LineWriteOptions options;
  std::string out;
};

TEST(LineWrite, Table) {
  const LineWriteOptions plain;
  const LineWriteOptions keep{true, false, false};
  const LineWriteOptions tabs{false, true, false};
  const LineWriteOptions nulls{false, false, true};
  const LineWriteOptions both{false, true, true};
  // Tab stops are 8 columns apart and capped at the maximum. "ABC", 13 spaces and X run from
  // column 3 to 16, so two tabs replace the spaces. "AB   X" has a run ending at column 5: with a
  // maximum of 5 that is a stop and gives a tab, with 6 it isn't and the spaces stay.
  const WriteCase cases[] = {
      {"trailing spaces removed", "AB   ", 5, plain, "AB"},
      {"spaces only become an empty line", "     ", 5, plain, ""},
      {"trailing spaces kept", "AB   ", 5, keep, "AB   "},
      {"tabs replace runs to tab stops", "ABC" + std::string(13, ' ') + "X", 17, tabs, "ABC\t\tX"},
      {"a single space before a stop stays", "ABCDEFG X", 9, tabs, "ABCDEFG X"},
      {"no tab for the run at the end", "AB    ", 8, tabs, "AB"},
      {"a stop at the end of the data is no tab", "AB      X", 9, tabs, "AB\tX"},
      {"stop capped at the maximum", "AB   X", 6, tabs, "AB   X"},
      {"capped stop before the end", "AB   X", 5, tabs, "AB\tX"},
      {"runs broken by data stay spaces", "A  B    X", 9, tabs, "A  B\tX"},
      {"null insertion before control bytes", "A\nB\x1f", 4, nulls, std::string("A\0\nB\0\x1f", 6)},
      {"inserted tabs get no NUL, data tabs do", "A       \tX", 10, both,
       std::string("A\t\0\tX", 5)},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    VectorSink sink;
    encode_line_text(bytes(c.data), c.max, c.options, sink);
    EXPECT_EQ(text(sink.out), c.out);
    // The counting sink must agree with the bytes really written, so that a length can be found
    // without storing the text.
    CountingSink count;
    encode_line_text(bytes(c.data), c.max, c.options, count);
    EXPECT_EQ(count.count(), c.out.size());
  }
}

TEST(LineRoundTrip, NullInsertionKeepsControlBytes) {
  VectorSink sink;
  // Three of the five bytes are control bytes and each gets a NUL in front, which makes 8 encoded
  // bytes.
  const Bytes data = {'A', 0x0A, 0x00, 0x0D, 'B'};
  encode_line_text(data, 8, {false, false, true}, sink);
  // The encoder writes only the text of the line, so the terminator has to be added by its caller.
  sink.put(bytes("\r\n"));
  VectorSource src(sink.out, 2);
  Bytes area(8);
  const LineReadResult r = read_line(src, 0, area, with(true, true, true));
  ASSERT_FALSE(r.end_of_file);
  EXPECT_EQ(r.stored, 5u);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 5), data);
  // All 10 bytes are consumed, the 8 encoded ones and CR LF, while 5 are stored. The 0x0A and 0x0D
  // in the data didn't end the line.
  EXPECT_EQ(r.consumed, sink.out.size());
}

}  // namespace
}  // namespace druv::xfh::seq
