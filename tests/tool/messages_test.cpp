// druvutil's exit codes, messages, help texts and progress bar end to end.
#include <array>
#include <filesystem>

#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "tool/tool_test_support.h"

namespace druv::testing {
namespace {

// One command line that must fail. The arguments follow the program name, and input is fed to
// standard input.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int exit_code;
  std::string message;  // part of standard error
};

// GoogleTest finds this function through the type's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public ToolTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ExitCodeAndMessage) {
  const FailureCase& c = GetParam();
  const ToolRun r = run(c.args, c.input);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  // The message is searched for as a fragment, so a row can leave out the command prefix or the
  // end of a long text.
  EXPECT_NE(r.err.find(c.message), std::string::npos) << "standard error:\n" << r.err;
}

// The codes fall into groups: 1 for a file status from the library, 2 for a wrong command line, 3
// for input data that does not fit, 5 for an input file that cannot be opened. Some rows sit on a
// limit: lengths 0 and 65536 lie just outside 1 to 65535, and abcdef cut into records of 4 leaves
// 2 bytes over.
const FailureCase kFailures[] = {
    {"DumpOfMissingFile",
     {"dump", "missing.dat"},
     "",
     1,
     "druvutil dump: missing.dat: status 35: file not found at OPEN INPUT"},
    {"CopyOfMissingFile",
     {"copy", "missing.dat", "out.dat"},
     "",
     1,
     "missing.dat: status 35: file not found at OPEN INPUT"},
    {"UnknownCommand", {"frobnicate"}, "", 2, "unknown command \"frobnicate\""},
    {"UnknownOption", {"dump", "--frob", "x"}, "", 2, "unknown option --frob"},
    {"ShortOptionUnknown", {"dump", "-x", "x"}, "", 2, "unknown option -x"},
    {"MissingValue", {"load", "x", "--record-length"}, "", 2, "--record-length wants a value (N)"},
    {"ZeroRecordLength",
     {"load", "x", "--record-length", "0"},
     "",
     2,
     "--record-length wants a number from 1 to 65535, not \"0\""},
    {"RecordLengthTooLarge", {"load", "x", "--record-length", "65536"}, "", 2, "from 1 to 65535"},
    {"BadOrganisation",
     {"load", "x", "--org", "heap"},
     "",
     2,
     "--org wants line, record, relative or indexed, not \"heap\""},
    {"FixedAndVariable",
     {"load", "x", "--fixed", "--variable"},
     "",
     2,
     "--variable and --fixed exclude each other"},
    {"FlagWithValue", {"dump", "x", "--hex=1"}, "", 2, "--hex takes no value"},
    {"TwoListingForms", {"dump", "x", "--hex", "--raw"}, "", 2, "choose one of"},
    {"DumpWithoutFile", {"dump"}, "", 2, "give one FILE"},
    {"CopyWithOneFile", {"copy", "a"}, "", 2, "give SRC and DST"},
    {"MinimumAboveMaximum",
     {"load", "x", "--org", "record", "--variable", "--record-length", "4", "--min-length", "5"},
     "a\n",
     2,
     "minimum record length 5 above the maximum 4"},
    {"RecordOrganisationWithoutLength",
     {"dump", "x.txt", "--org", "record"},
     "",
     2,
     "no record length (give --record-length)"},
    {"BadInputForm", {"load", "x", "--input-format", "csv"}, "", 2, "--input-format wants"},
    {"FixedInputWithoutLength",
     {"load", "x", "--input-format", "fixed"},
     "abc",
     2,
     "--input-format fixed needs --record-length"},
    {"PartialFixedRecord",
     {"load", "x", "--org", "record", "--input-format", "fixed", "--record-length", "4"},
     "abcdef",
     3,
     "the input ends with a partial record of 2 bytes (record length 4)"},
    {"RecordTooLong",
     {"load", "x", "--org", "record", "--record-length", "3"},
     "abcd\n",
     3,
     "input record 1 has 4 bytes, more than the record length 3"},
    {"BadNumberedLine",
     {"load", "x", "--input-format", "numbered"},
     "hello\n",
     3,
     "input line 1 is not \"NUMBER  RECORD\""},
    {"BadEscape",
     {"load", "x", "--input-format", "numbered"},
     "       1  a\\q\n",
     3,
     "input line 1 is not"},
    {"RelativeNumberZero",
     {"load", "x", "--org", "relative", "--input-format", "numbered"},
     "       0  x\n",
     3,
     "relative record number 0 is outside 1 to 4294967295"},
    {"MissingInputFile",
     {"load", "x", "--input", "nope.txt"},
     "",
     5,
     "nope.txt: cannot open the input file"},
    {"DemoWithArgument", {"demo", "extra"}, "", 2, "takes no arguments"},
    {"HelpOfUnknownCommand", {"help", "frob"}, "", 2, "unknown command \"frob\""},
};

// The case name becomes part of the test name, so it must be unique in the table and consist of
// letters, digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Commands, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

class MessagesTest : public ToolTest {};

TEST_F(MessagesTest, UsageErrorPointsAtTheHelp) {
  const ToolRun r = run({"load", "x", "--frob"});
  EXPECT_NE(r.err.find("(druvutil load --help shows the usage)"), std::string::npos) << r.err;
}

TEST_F(MessagesTest, WithoutArgumentsListsTheCommands) {
  const ToolRun r = run({});
  EXPECT_EQ(r.exit_code, 2);
  // With position 0, rfind tests the start of the text and nothing further on. The usage goes to
  // standard output although the exit code is 2.
  EXPECT_EQ(r.out.rfind("usage: druvutil COMMAND", 0), 0u) << r.out;
}

TEST_F(MessagesTest, HelpListsEveryCommandAndTheExitCodes) {
  // The blanks required around a command name tie the match to its row in the list, so that a
  // mention within a longer word does not count.
  for (const char* form : {"--help", "-h", "help"}) {
    const ToolRun r = run({form});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* command : {"info", "dump", "load", "copy", "demo", "help"})
      EXPECT_NE(r.out.find(std::string("  ") + command + " "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 not supported by the"), std::string::npos) << r.out;
  }
}

TEST_F(MessagesTest, EveryCommandHasHelp) {
  for (const std::string command : {"info", "dump", "load", "copy", "demo"}) {
    const ToolRun r = run({command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << command;
    EXPECT_EQ(r.out.rfind("usage: druvutil " + command, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("options:\n"), std::string::npos) << r.out;
    // The three spellings, COMMAND --help, help COMMAND and COMMAND -h, must print the same text
    // to the byte.
    EXPECT_EQ(run({"help", command}).out, r.out) << command;
    EXPECT_EQ(run({command, "-h"}).out, r.out) << command;
  }
  // The demo command takes no arguments and is left out here. The source options are checked for
  // copy, which has a second file to describe.
  for (const std::string command : {"info", "dump", "load", "copy"})
    EXPECT_NE(run({command, "--help"}).out.find("--record-length N"), std::string::npos);
  EXPECT_NE(run({"copy", "--help"}).out.find("--source-org ORG"), std::string::npos);
}

TEST_F(MessagesTest, IndexedFilesAreReportedNotPretended) {
  const ToolRun r = run({"load", "i.dat", "--org", "indexed", "--record-length", "8"}, "abc\n");
  ASSERT_NE(r.exit_code, 0);
  // No keys are given, so the load must fail, and two outcomes are accepted: exit code 4 with
  // status 9/161 and a remark on indexed files, or exit code 1 with some other status for the
  // file. Exit code 0 has already been ruled out above.
  if (r.exit_code == 4) {
    EXPECT_NE(
        r.err.find("status 9/161: not supported for this organisation or file at OPEN OUTPUT"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("does not support indexed files yet"), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("i.dat: status "), std::string::npos) << r.err;
  }
}

TEST_F(MessagesTest, ProgressOnlyWhenAskedForOffATerminal) {
  // Standard error is captured here and is no terminal, so the bar stays off unless --progress
  // asks for it.
  const ToolRun quiet = run({"load", "p.txt"}, "a\nb\nc\n");
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, "");
  const ToolRun forced = run({"load", "p.txt", "--progress"}, "a\nb\nc\n");
  EXPECT_EQ(forced.exit_code, 0);
  EXPECT_NE(forced.err.find("load p.txt  [####################]  100%  3 records\n"),
            std::string::npos)
      << forced.err;
  // The bar goes to standard error, so the listing on standard output stays free of it and can
  // still be piped.
  const ToolRun dumped = run({"dump", "p.txt", "--progress", "--lines"});
  EXPECT_EQ(dumped.out, "a\nb\nc\n");
  EXPECT_NE(dumped.err.find("100%  3 records"), std::string::npos) << dumped.err;
  // When both options are given, --quiet wins over --progress.
  const ToolRun silenced = run({"dump", "p.txt", "--progress", "--quiet"});
  EXPECT_EQ(silenced.err, "");
}

// A file held exclusively by this process: druvutil's OPEN answers 9/065.
TEST_F(MessagesTest, LockedFileIsNamedAsSuch) {
  ASSERT_EQ(run({"load", "held.dat", "--org", "record", "--variable"}, "x\n").exit_code, 0);
  // The control block refers to name and area by address, so both must live until the CLOSE at the
  // end of the test.
  const std::string name = file("held.dat");
  std::array<unsigned char, 128> fcd{};
  std::vector<unsigned char> area(256, ' ');
  fcd[DRUV_FC_ORGANIZATION] = DRUV_ORG_RECORD_SEQUENTIAL;
  fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
  fcd[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
  // The exclusive flag must be in place before the OPEN I-O, since that is the call that takes the
  // lock.
  fcd[DRUV_FC_LOCK_FLAGS_18] = DRUV_LF18_EXCLUSIVE;
  fcd[DRUV_FC_LOCK_FLAGS_19] = DRUV_LF19_ACCEPT_ATTRIBUTES;
  fcd[DRUV_FC_RECORDING_MODE] = DRUV_RECORDING_VARIABLE;
  druv_put_be16(&fcd[DRUV_FC_MAX_RECORD_LENGTH], 1);
  druv_put_be16(&fcd[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name.size()));
  druv_put_ptr(&fcd[DRUV_FC_NAME_PTR], name.data());
  druv_put_ptr(&fcd[DRUV_FC_RECORD_AREA], area.data());
  unsigned char open[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_OPEN_IO};
  QVFH(open, fcd.data());
  // Without a successful OPEN there is no lock, and the failure expected from dump below would not
  // come.
  ASSERT_EQ(druv_file_status(fcd.data()), DRUV_STATUS('0', '0'));

  // This run has to happen between the OPEN and the CLOSE, while the lock is still held.
  const ToolRun r = run({"dump", "held.dat"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("held.dat: status 9/065: file locked at OPEN INPUT"), std::string::npos)
      << r.err;

  unsigned char close[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_CLOSE};
  QVFH(close, fcd.data());
  EXPECT_EQ(druv_file_status(fcd.data()), DRUV_STATUS('0', '0'));
  // The same file can be read once it is closed, which ties the earlier failure to the lock and
  // not to the contents.
  EXPECT_EQ(run({"dump", "held.dat", "--lines"}).out, "x\n");
}

}  // namespace
}  // namespace druv::testing
