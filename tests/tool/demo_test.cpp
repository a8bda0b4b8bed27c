// druvutil demo end to end: the operations it shows with their statuses, the
// tunables section after them, and its sample files.
#include <filesystem>

#include "tool/tool_test_support.h"

namespace druv::testing {
namespace {

// Each test runs the demo command afresh and judges it from outside, by its exit code, its output
// and the files it leaves. The exit code is asserted first, so a failed run ends the test before
// anything else is examined. Without a directory argument the samples go to a place named in the
// output, which must be gone afterwards; with one they stay, and the dump command reads them back.
class DemoTest : public ToolTest {};

TEST_F(DemoTest, ShowsTheMainOperationsWithTheirStatuses) {
  const ToolRun r = run({"demo"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("<- expected"), std::string::npos) << r.out;
  // Every part is searched for from the start of the output, so this loop proves presence and not
  // order.
  for (const char* part : {"OPEN OUTPUT",
                           "WRITE \"apples\"",
                           "CLOSE",
                           "OPEN INPUT",
                           "READ NEXT -> \"apples\"",
                           "10 end of file",
                           "OPEN I-O",
                           "REWRITE \"SECOND (new)\"",
                           "READ NEXT -> \"SECOND (new)\"",
                           "00 06 FILE INFORMATION",
                           "organisation 1 (record sequential), recording mode 1",
                           "WRITE record 5",
                           "(record 5)",
                           "READ record 3 (random)",
                           "23 record not found",
                           "compression 1, size",
                           "(100 records as written)",
                           "Run-time tunables readable by name (qV_getrtsconf):",
                           "isam_block_size",
                           "Values the file handler reads through its getters:",
                           "qV_GETLOCKMODE"})
    EXPECT_NE(r.out.find(part), std::string::npos) << "missing \"" << part << "\" in\n" << r.out;
  // The tunables come after the file operations.
  EXPECT_LT(r.out.find("23 record not found"), r.out.find("qV_getrtsconf"));
}

TEST_F(DemoTest, RemovesItsTemporaryDirectory) {
  const ToolRun r = run({"demo"});
  ASSERT_EQ(r.exit_code, 0);
  const std::string intro = "sample files in ";
  const auto at = r.out.find(intro);
  ASSERT_NE(at, std::string::npos);
  // The path runs from the end of the intro to the end of its line: with the 16-character intro at
  // 10 and the newline at 50, it is the 24 characters from 26.
  const std::string dir = r.out.substr(at + intro.size(), r.out.find('\n', at) - at - intro.size());
  EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
}

TEST_F(DemoTest, KeepsItsFilesInAChosenDirectory) {
  const ToolRun r = run({"demo", "--dir", "samples"});
  ASSERT_EQ(r.exit_code, 0);
  for (const char* name :
       {"lines.txt", "fixed.dat", "variable.dat", "relative.dat", "plain.dat", "packed.dat"})
    EXPECT_TRUE(std::filesystem::exists(file(std::string("samples/") + name))) << name;
  EXPECT_EQ(run({"dump", "samples/lines.txt", "--lines"}).out,
            "apples\npears\nplums and cherries\n");
  // Numbers 3 and 4 are absent from the listing, which goes from 2 to 5, and each record is padded
  // with spaces to its 16 bytes.
  EXPECT_EQ(run({"dump", "samples/relative.dat", "--org", "relative", "--record-length", "16"}).out,
            "       1  record one      \n       2  record two      \n       5  record five     \n");
}

}  // namespace
}  // namespace druv::testing
