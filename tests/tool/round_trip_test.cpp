// druvutil load, dump and copy end to end: files built from standard input,
// listed again, and copied between organisations, recording modes, record
// lengths and compression numbers.
#include <filesystem>

#include "tool/tool_test_support.h"

namespace druv::testing {
namespace {

// One file written by load and read back by dump. The two argument lists are separate because a
// fixed file has no header, so dump must be told its organisation and record length, while a file
// with a header describes itself.
struct LoadCase {
  const char* name;
  std::vector<std::string> load_args;  // after "load FILE"
  std::string input;
  std::vector<std::string> dump_args;  // after "dump FILE"
  std::string listing;                 // dump's standard output
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadDumpTest : public ToolTest, public ::testing::WithParamInterface<LoadCase> {};

// Each case works on the file named data. The load must succeed and leave standard error empty
// before the dump is tried, and the listing is compared as a whole, so blanks and line ends count.
TEST_P(LoadDumpTest, DumpListsWhatLoadWrote) {
  const LoadCase& c = GetParam();
  std::vector<std::string> load = {"load", "data"};
  load.insert(load.end(), c.load_args.begin(), c.load_args.end());
  const ToolRun loaded = run(load, c.input);
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_EQ(loaded.err, "");
  std::vector<std::string> dump = {"dump", "data"};
  dump.insert(dump.end(), c.dump_args.begin(), c.dump_args.end());
  const ToolRun dumped = run(dump);
  ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
  EXPECT_EQ(dumped.out, c.listing);
}

// Short records in fixed files are filled with spaces: ab becomes eight bytes. Without
// --record-length the longest input record sets the length, so in RelativeWithGap five gives 4 and
// two is padded. LineSequentialNumbered shows that CR LF is taken as one line end and that a last
// line without one still counts. In RecordVariableOffsets the first record follows the 128-byte
// header, and its three data bytes with record header and padding take 8, which puts the second at
// 136.
const LoadCase kLoadCases[] = {
    {"LineSequential",
     {},
     "alpha\nbeta\n\ngamma delta\n",
     {"--lines"},
     "alpha\nbeta\n\ngamma delta\n"},
    {"LineSequentialNumbered", {}, "alpha\r\nbeta", {}, "       1  alpha\n       2  beta\n"},
    {"RecordFixedFilledWithSpaces",
     {"--org", "record", "--record-length", "8"},
     "ab\ncdefghij\n",
     {"--org", "record", "--record-length", "8"},
     "       1  ab      \n       2  cdefghij\n"},
    {"RecordFixedFromFixedInput",
     {"--org", "record", "--record-length", "3", "--input-format", "fixed"},
     "abcdefghi",
     {"--org", "record", "--record-length", "3", "--raw"},
     "abcdefghi"},
    {"RecordVariable",
     {"--org", "record", "--variable"},
     "x\nlonger one\n\n",
     {"--lines"},
     "x\nlonger one\n\n"},
    {"RecordVariableOffsets",
     {"--org", "record", "--variable"},
     "one\ntwo\n",
     {"--offsets"},
     "     128  one\n     136  two\n"},
    {"RecordCompressed001",
     {"--org", "record", "--compression", "1"},
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nb    b    b\n",
     {"--lines"},
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nb    b    b\n"},
    {"RecordCompressed003",
     {"--org", "record", "--compression", "3", "--record-length", "40"},
     "zzzzzzzzzzzzzzzzzzzz\n0000000000          x\n",
     {"--lines"},
     "zzzzzzzzzzzzzzzzzzzz\n0000000000          x\n"},
    {"EscapedBytesThroughNumberedInput",
     {"--org", "record", "--variable", "--input-format", "numbered"},
     "       1  a\\x00b\\\\c\\x0A\\xFF\n       2  \n",
     {},
     "       1  a\\x00b\\\\c\\x0A\\xFF\n       2  \n"},
    {"RelativeWithGap",
     {"--org", "relative", "--input-format", "numbered"},
     "       2  two\n       5  five\n",
     {"--org", "relative", "--record-length", "4"},
     "       2  two \n       5  five\n"},
    {"RelativeVariable",
     {"--org", "relative", "--variable"},
     "r1\nrecord two\n",
     {},
     "       1  r1\n       2  record two\n"},
    {"RelativeHex",
     {"--org", "relative", "--record-length", "2"},
     "AB\n",
     {"--hex", "--org", "relative", "--record-length", "2"},
     "record 1  (2 bytes at offset 0)\n  0000  41 42" + std::string(43, ' ') + " |AB|\n"},
    {"CountStopsEarly", {}, "1\n2\n3\n", {"--count", "2", "--lines"}, "1\n2\n"},
};

INSTANTIATE_TEST_SUITE_P(Organisations, LoadDumpTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same input gives two different files: lines end in CR LF by default and in a single LF with
// --lf.
TEST_F(LoadDumpTest, LineFileHoldsLinesEndedByCrLfOrLf) {
  ASSERT_EQ(run({"load", "crlf.txt"}, "a\nb\n").exit_code, 0);
  EXPECT_EQ(read_file(file("crlf.txt")), "a\r\nb\r\n");
  ASSERT_EQ(run({"load", "lf.txt", "--lf"}, "a\nb\n").exit_code, 0);
  EXPECT_EQ(read_file(file("lf.txt")), "a\nb\n");
}

TEST_F(LoadDumpTest, FixedFilesHaveNoHeaderAndRelativeSlotsTheirMarkers) {
  ASSERT_EQ(run({"load", "f.dat", "--org", "record", "--record-length", "4"}, "ab\ncd\n").exit_code,
            0);
  // The two records of 4 bytes lie next to each other, padded with spaces, with nothing before,
  // between or after them.
  EXPECT_EQ(read_file(file("f.dat")), "ab  cd  ");
  ASSERT_EQ(
      run({"load", "r.dat", "--org", "relative", "--input-format", "numbered"}, "       2  xy\n")
          .exit_code,
      0);
  // Slot 1 was not written and holds two zero bytes and the marker CR NUL; slot 2 holds xy and the
  // marker CR LF. The length 8 must be given, because the string starts with a zero byte and would
  // otherwise come out empty.
  EXPECT_EQ(read_file(file("r.dat")), std::string("\0\0\r\0xy\r\n", 8));
}

TEST_F(LoadDumpTest, ExtendAddsToTheFile) {
  ASSERT_EQ(run({"load", "e.txt"}, "first\n").exit_code, 0);
  // Without --extend the second load would create the file anew and the first line would be lost.
  ASSERT_EQ(run({"load", "e.txt", "--extend"}, "second\n").exit_code, 0);
  EXPECT_EQ(run({"dump", "e.txt", "--lines"}).out, "first\nsecond\n");
}

TEST_F(LoadDumpTest, TruncateCutsLongRecords) {
  ASSERT_EQ(
      run({"load", "t.dat", "--org", "record", "--record-length", "3", "--truncate"}, "abcdef\n")
          .exit_code,
      0);
  // The cut record is the whole file, as a fixed file has neither header nor line ends. Without
  // --truncate such a record ends the load with exit code 3.
  EXPECT_EQ(read_file(file("t.dat")), "abc");
}

TEST_F(LoadDumpTest, InputFromANamedFile) {
  write_file(file("in.txt"), "from a file\n");
  ASSERT_EQ(run({"load", "n.txt", "--input", "in.txt"}).exit_code, 0);
  EXPECT_EQ(run({"dump", "n.txt", "--lines"}).out, "from a file\n");
}

// Takes the default listing of one file as numbered input for a second one. The input has control
// bytes, a backslash and trailing spaces, which are what a listing could lose on the way.
TEST_F(LoadDumpTest, ListingLoadsBackUnchanged) {
  const std::string input = "       1  tab\\x09and\\x01ctl\n       2  back\\\\slash  \n";
  ASSERT_EQ(
      run({"load", "a.dat", "--org", "record", "--variable", "--input-format", "numbered"}, input)
          .exit_code,
      0);
  const ToolRun listing = run({"dump", "a.dat"});
  ASSERT_EQ(listing.exit_code, 0);
  write_file(file("listing.txt"), listing.out);
  ASSERT_EQ(run({"load", "b.dat", "--org", "record", "--variable", "--input-format", "numbered",
                 "--input", "listing.txt"})
                .exit_code,
            0);
  // The first 128 bytes are the header, which includes the time of creation and may differ between
  // the two files, so the comparison starts after it. A file shorter than that would make substr
  // throw.
  EXPECT_EQ(read_file(file("b.dat")).substr(128), read_file(file("a.dat")).substr(128));
  EXPECT_EQ(listing.out, input);
}

// One conversion from src to dst, with separate arguments for the load, the copy and the dump that
// checks the result.
struct CopyCase {
  const char* name;
  std::vector<std::string> load_args;
  std::string input;
  std::vector<std::string> copy_args;  // after "copy src dst"
  std::vector<std::string> dump_args;  // after "dump dst"
  std::string listing;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopyTest : public ToolTest, public ::testing::WithParamInterface<CopyCase> {};

// Runs load, copy and dump in turn and stops at the first that fails, since the next one needs its
// file. The listing is taken from dst, so it shows what the copy wrote.
TEST_P(CopyTest, DestinationHoldsTheRecords) {
  const CopyCase& c = GetParam();
  std::vector<std::string> load = {"load", "src"};
  load.insert(load.end(), c.load_args.begin(), c.load_args.end());
  ASSERT_EQ(run(load, c.input).exit_code, 0);
  std::vector<std::string> copy = {"copy", "src", "dst"};
  copy.insert(copy.end(), c.copy_args.begin(), c.copy_args.end());
  const ToolRun copied = run(copy);
  ASSERT_EQ(copied.exit_code, 0) << copied.err;
  std::vector<std::string> dump = {"dump", "dst"};
  dump.insert(dump.end(), c.dump_args.begin(), c.dump_args.end());
  const ToolRun dumped = run(dump);
  ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
  EXPECT_EQ(dumped.out, c.listing);
}

// A fixed source has no header, so those cases pass --source-org and --source-record-length; a
// variable source brings its attributes along. Copying lines to a relative file takes the longest
// line as record length: a and bcd give 3, and a is padded. Relative records 2 and 4 keep their
// numbers unless --renumber turns them into 1 and 2. Going to a line file drops the padding again.
const CopyCase kCopyCases[] = {
    {"LineToLine", {}, "one\ntwo\n", {}, {"--lines"}, "one\ntwo\n"},
    {"LineToRelativeTakesTheLongestLine",
     {},
     "a\nbcd\n",
     {"--org", "relative"},
     {"--org", "relative", "--record-length", "3"},
     "       1  a  \n       2  bcd\n"},
    {"LineToRecordVariableCompressed",
     {},
     "xxxxxxxxxxxxxxxx\ny\n",
     {"--org", "record", "--compression", "1"},
     {"--lines"},
     "xxxxxxxxxxxxxxxx\ny\n"},
    {"RelativeKeepsItsRecordNumbers",
     {"--org", "relative", "--record-length", "3", "--input-format", "numbered"},
     "       2  two\n       4  for\n",
     {"--source-org", "relative", "--source-record-length", "3", "--variable", "--compression",
      "3"},
     {},
     "       2  two\n       4  for\n"},
    {"RelativeRenumbered",
     {"--org", "relative", "--record-length", "3", "--input-format", "numbered"},
     "       2  two\n       4  for\n",
     {"--source-org", "relative", "--source-record-length", "3", "--renumber"},
     {"--org", "relative", "--record-length", "3"},
     "       1  two\n       2  for\n"},
    {"RelativeToLineDropsTrailingSpaces",
     {"--org", "relative", "--record-length", "5"},
     "ab\nc\n",
     {"--source-org", "relative", "--source-record-length", "5", "--org", "line"},
     {"--lines"},
     "ab\nc\n"},
    {"VariableToShorterFixedTruncated",
     {"--org", "record", "--variable"},
     "abcdef\nxy\n",
     {"--fixed", "--record-length", "3", "--truncate"},
     {"--org", "record", "--record-length", "3"},
     "       1  abc\n       2  xy \n"},
    {"CompressedToPlainVariable",
     {"--org", "record", "--compression", "3"},
     "0000000000\n",
     {"--compression", "0"},
     {"--lines"},
     "0000000000\n"},
};

INSTANTIATE_TEST_SUITE_P(Conversions, CopyTest, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyTest, CompressionNumberReachesTheHeader) {
  // The source is not compressed, so the number that info reports for dst can come from the copy
  // option alone.
  ASSERT_EQ(run({"load", "src", "--org", "record", "--variable"}, "aaaaaaaaaa\n").exit_code, 0);
  ASSERT_EQ(run({"copy", "src", "dst", "--compression", "1"}).exit_code, 0);
  EXPECT_NE(run({"info", "dst"}).out.find("compression        1 (routine CBLDC001)"),
            std::string::npos);
}

TEST_F(CopyTest, RefusesToCopyAFileOntoItself) {
  ASSERT_EQ(run({"load", "same.txt"}, "keep me\n").exit_code, 0);
  // The second name is spelled differently on purpose: comparing the two names as text would miss
  // that they are one file. The refusal must come before the destination is opened for output,
  // which would empty the source, so the contents are checked afterwards.
  const ToolRun copied = run({"copy", "same.txt", "./same.txt"});
  EXPECT_EQ(copied.exit_code, 2);
  EXPECT_NE(copied.err.find("SRC and DST are the same file"), std::string::npos) << copied.err;
  EXPECT_EQ(run({"dump", "same.txt", "--lines"}).out, "keep me\n");
}

TEST_F(CopyTest, VariableCopyOfAFixedFileTakesShorterRecords) {
  ASSERT_EQ(run({"load", "src", "--org", "relative", "--record-length", "4"}, "abcd\n").exit_code,
            0);
  ASSERT_EQ(run({"copy", "src", "dst", "--source-org", "relative", "--source-record-length", "4",
                 "--variable"})
                .exit_code,
            0);
  // The source has records of exactly 4 bytes. With --variable the minimum in the copy drops to 0
  // while the maximum stays at 4.
  EXPECT_NE(run({"info", "dst"}).out.find("record length      0 to 4 bytes"), std::string::npos);
}

TEST_F(CopyTest, LongRecordStopsTheCopyWithoutTruncate) {
  ASSERT_EQ(run({"load", "src", "--org", "record", "--variable"}, "abcdef\n").exit_code, 0);
  const ToolRun copied = run({"copy", "src", "dst", "--fixed", "--record-length", "3"});
  // A record that does not fit is treated as in load: exit code 3 and a message with the record
  // number and both lengths. With --truncate the same copy would cut the record to abc.
  EXPECT_EQ(copied.exit_code, 3);
  EXPECT_NE(copied.err.find("record 1 has 6 bytes, more than the record length 3"),
            std::string::npos)
      << copied.err;
}

}  // namespace
}  // namespace druv::testing
