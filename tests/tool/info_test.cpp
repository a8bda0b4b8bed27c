// druvutil info end to end: the file information of files with a header, the
// header's fields, and files without one.
#include <filesystem>

#include "tool/tool_test_support.h"

namespace druv::testing {
namespace {

class InfoTest : public ToolTest {
 protected:
  // A substring search that ignores where the match stands, so the leading blanks in an expected
  // line matter: they tell an indented header field from a general line with the same label.
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(InfoTest, VariableFileShowsAttributesSizeAndHeader) {
  ASSERT_EQ(run({"load", "v.dat", "--org", "record", "--compression", "3", "--record-length", "10",
                 "--min-length", "1"},
                "abc\nabcdefghij\n")
                .exit_code,
            0);
  const ToolRun info = run({"info", "v.dat"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  // The size is taken from the file system, so the expectation holds whatever length the
  // compressed records come to.
  const std::string size = std::to_string(std::filesystem::file_size(file("v.dat")));
  for (const std::string& line :
       {std::string("organisation       1 (record sequential)"),
        std::string("file format        0 (default)"),
        std::string("recording mode     1 (variable)"),
        std::string("record length      1 to 10 bytes"),
        std::string("compression        3 (routine CBLDC003)"),
        "size               " + size + " bytes", std::string("header (128 bytes at offset 0):"),
        std::string("  record header      30 7E 00 00 (2-byte record headers)"),
        std::string("  max record length  10"), std::string("  min record length  1"),
        std::string("  character set      1 (ASCII)"),
        std::string("  version stamps     58 00 2B 29 / 58 00 2B 29"),
        std::string("  user area (00 04)  \\x00\\x00")})
    EXPECT_TRUE(has(info.out, line)) << "missing \"" << line << "\" in\n" << info.out;
}

// The stamp changes from run to run, so the test checks the separators and leaves the digits
// alone.
TEST_F(InfoTest, CreationStampIsReadable) {
  ASSERT_EQ(run({"load", "v.dat", "--org", "record", "--variable"}, "x\n").exit_code, 0);
  const ToolRun info = run({"info", "v.dat"});
  const auto at = info.out.find("  created            ");
  ASSERT_NE(at, std::string::npos) << info.out;
  // "YY-MM-DD HH:MM:SS.cc"
  const std::string stamp = info.out.substr(at + 21, 20);
  for (std::size_t i : {2u, 5u}) EXPECT_EQ(stamp[i], '-') << stamp;
  for (std::size_t i : {11u, 14u}) EXPECT_EQ(stamp[i], ':') << stamp;
  EXPECT_EQ(stamp[17], '.') << stamp;
}

TEST_F(InfoTest, RelativeFileWithHeader) {
  ASSERT_EQ(run({"load", "r.dat", "--org", "relative", "--variable"}, "one\n").exit_code, 0);
  const ToolRun info = run({"info", "r.dat"});
  ASSERT_EQ(info.exit_code, 0);
  EXPECT_TRUE(has(info.out, "organisation       3 (relative)")) << info.out;
  // The two leading blanks select the field in the header listing; the line checked before it
  // starts at the left margin and carries the name of the organisation.
  EXPECT_TRUE(has(info.out, "  organisation       3")) << info.out;
}

// A file without a header is no error for info: the exit code stays 0 and the refused status is
// shown as the reason. The 5 bytes are abc plus the CR LF that load writes by default.
TEST_F(InfoTest, FileWithoutHeaderShowsItsSize) {
  ASSERT_EQ(run({"load", "l.txt"}, "abc\n").exit_code, 0);
  const ToolRun info = run({"info", "l.txt"});
  ASSERT_EQ(info.exit_code, 0);
  EXPECT_TRUE(has(info.out, "header             none (00 06 answered 9/161 not supported"))
      << info.out;
  EXPECT_TRUE(has(info.out, "size               5 bytes")) << info.out;
}

TEST_F(InfoTest, FixedRelativeFileCountsItsSlots) {
  // Writing record 5 alone also creates the empty slots 1 to 4. Each slot has 4 data bytes and a
  // 2-byte marker, so the file holds 5 slots of 6 bytes. It has no header, so info must be told
  // the organisation and length.
  ASSERT_EQ(
      run({"load", "r.dat", "--org", "relative", "--input-format", "numbered"}, "       5  abcd\n")
          .exit_code,
      0);
  const ToolRun info = run({"info", "r.dat", "--org", "relative", "--record-length", "4"});
  ASSERT_EQ(info.exit_code, 0);
  EXPECT_TRUE(has(info.out, "holds              5 slots of 6 bytes")) << info.out;
}

TEST_F(InfoTest, MissingFileNamesTheStatus) {
  const ToolRun info = run({"info", "missing.dat"});
  EXPECT_EQ(info.exit_code, 1);
  EXPECT_TRUE(has(info.err, "druvutil info: missing.dat: status 35: file not found")) << info.err;
  EXPECT_EQ(info.out, "");
}

}  // namespace
}  // namespace druv::testing
