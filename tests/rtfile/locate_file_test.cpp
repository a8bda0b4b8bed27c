// CBL_LOCATE_FILE: "$" expansion, enumeration, the existing-file and
// new-file modes, the statuses, and error 164 for a bad mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "druv/files.h"
#include "platform/endian.h"
#include "rtfile/names/dollar_expand.h"
#include "rtfile_test_support.h"

namespace druv::rtfile {
namespace {

using test::ScopedVariables;
using test::TempDir;

// What one call gave back. The path flag is both input and output: the value returned is passed to
// the next call to continue through the list.
struct Located {
  int32_t status;
  std::string name;  // the actual name as a text (the item up to its first space)
  std::uint8_t exist;
  std::uint8_t path_flag;
};

// The result buffer starts with its own capacity as two big-endian bytes, and the name follows
// them. The array has room for 300 characters, so a larger capacity must not be passed.
Located locate(const std::string& name, std::uint8_t mode, std::uint8_t path_flag = 0,
               std::uint16_t buffer = 260) {
  const std::string user = test::item(name, 80);
  std::uint8_t actual[2 + 300];
  std::memset(actual, '#', sizeof actual);
  platform::store_be16(actual, buffer);
  // 99 is neither of the values the tests expect, 0 and 3, so a call that leaves the byte unset is
  // noticed.
  std::uint8_t exist = 99;
  Located out{};
  out.status = CBL_LOCATE_FILE(user.c_str(), &mode, actual, &exist, &path_flag);
  const char* text = reinterpret_cast<const char*>(actual + 2);
  out.name.assign(text, std::min<std::size_t>(buffer, ::strnlen(text, buffer)));
  // Cuts at the first space, or keeps the whole text if there is none. A name that contains a
  // space cannot be checked through this helper.
  out.name = out.name.substr(0, out.name.find(' '));
  out.exist = exist;
  out.path_flag = path_flag;
  return out;
}

class LocateFile : public ::testing::Test {
 protected:
  // Removed before each test of this fixture, so that a setting in the caller's environment cannot
  // change the results.
  void SetUp() override { vars_.remove("COBDATA"); }
  ScopedVariables vars_;
};

TEST_F(LocateFile, EnumeratesTheElementsOfADollarList) {
  vars_.set("P", "a;b;c");
  std::uint8_t flag = 0;
  for (const char* expected : {"a\\f", "b\\f", "c\\f"}) {
    const Located r = locate("$P\\f", 2, flag);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.name, expected);
    EXPECT_EQ(r.exist, 0);
    // The flag names the element to take next. Starting from 0 the three calls return 2, 3 and 4;
    // the fourth call finds no element 4, gives status 2 and resets the flag to 0.
    EXPECT_EQ(r.path_flag, flag == 0 ? 2 : flag + 1);
    flag = r.path_flag;
  }
  EXPECT_EQ(flag, 4);
  const Located end = locate("$P\\f", 2, flag);
  EXPECT_EQ(end.status, 2);
  EXPECT_EQ(end.path_flag, 0);
  EXPECT_EQ(end.exist, 0);
}

TEST_F(LocateFile, EnumerationStatuses) {
  vars_.remove("DRUVNOTSET");
  EXPECT_EQ(locate("$DRUVNOTSET\\f", 2).status, 1);
  // A name without "$" is a list of one element.
  Located r = locate("plain.dat", 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.name, "plain.dat");
  EXPECT_EQ(r.path_flag, 2);
  // Flag 2 asks for a second element, which a plain name does not have.
  EXPECT_EQ(locate("plain.dat", 2, 2).status, 2);
  vars_.set("P", "a-long-directory-name");
  // The expanded name has 21 + 2 = 23 characters, against a capacity of 10.
  EXPECT_EQ(locate("$P\\f", 2, 0, 10).status, 3);  // the buffer is too small
}

// Mode 0 walks the list itself and stops at the first element where the file exists. Running out
// is not an error here: the status stays 0 and the empty name tells it, whereas enumeration
// reports status 2.
TEST_F(LocateFile, ExistingModeTriesTheElementsInTurn) {
  TempDir dir;
  const std::string d1 = dir.make_directory("d1");
  const std::string d2 = dir.make_directory("d2");
  dir.write("d1/one", "x");
  dir.write("d2/two", "x");
  vars_.set("P", d1 + ";" + d2);
  Located r = locate("$P\\one", 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.name, d1 + "\\one");
  EXPECT_EQ(r.exist, 3);
  EXPECT_EQ(r.path_flag, 2);
  r = locate("$P\\two", 0);
  EXPECT_EQ(r.name, d2 + "\\two");
  EXPECT_EQ(r.exist, 3);
  EXPECT_EQ(r.path_flag, 3);  // the next element to try
  r = locate("$P\\none", 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.name, "");  // the elements ran out
  EXPECT_EQ(r.exist, 0);
}

TEST_F(LocateFile, ExistingModeWithoutDollar) {
  TempDir dir;
  const std::string file = dir.write("here.dat", "x");
  Located r = locate(file, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.name, file);
  EXPECT_EQ(r.exist, 3);
  EXPECT_EQ(r.path_flag, 0);
  // Status judges the name and the exist byte judges the file: a well-formed name of a missing
  // file comes back unchanged with status 0.
  r = locate(dir.path() + "/missing.dat", 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.name, dir.path() + "/missing.dat");
  EXPECT_EQ(r.exist, 0);
  r = locate(dir.path(), 0);  // a directory is not an existing file
  EXPECT_EQ(r.exist, 0);
  EXPECT_EQ(locate("a|b", 0).status, 4);
  EXPECT_EQ(locate("dir//x", 1).status, 4);
  EXPECT_EQ(locate("", 0).status, 4);
  EXPECT_EQ(locate("\"unbalanced", 0).status, 4);
  // 260 characters do not fit a name; 259 in short components do.
  const std::string user = std::string(260, 'n') + " ";
  std::uint8_t actual[2 + 260];
  platform::store_be16(actual, 260);
  std::uint8_t mode = 1, exist = 0, flag = 0;
  EXPECT_EQ(CBL_LOCATE_FILE(user.c_str(), &mode, actual, &exist, &flag), 4);
}

TEST_F(LocateFile, MappedNamesAreLocated) {
  TempDir dir;
  const std::string file = dir.write("cust.dat", "x");
  vars_.set("dd_CUSTFILE", file);
  // The variable is found although the name is given in lower case.
  Located r = locate("custfile", 0);
  EXPECT_EQ(r.name, file);
  EXPECT_EQ(r.exist, 3);
  r = locate("CUSTFILE", 1);  // created where it is opened
  EXPECT_EQ(r.name, file);
  // Stays 0 although the file is there: mode 1 does not report existence.
  EXPECT_EQ(r.exist, 0);
}

// Neither element is searched for the file; the first is taken as it is, and the flag already
// points to the second.
TEST_F(LocateFile, NewModeTakesTheFirstElement) {
  vars_.set("P", "/tmp/p1;/tmp/p2");
  const Located r = locate("$P/new.dat", 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.name, "/tmp/p1/new.dat");
  EXPECT_EQ(r.path_flag, 2);
  EXPECT_EQ(r.exist, 0);
}

TEST_F(LocateFile, NameWithSpaceComesBackQuoted) {
  TempDir dir;
  const std::string file = dir.write("a b.dat", "x");
  const std::string quoted = "\"" + file + "\"";
  const std::string user = test::item(quoted, 120);
  std::uint8_t actual[2 + 260];
  platform::store_be16(actual, 260);
  std::uint8_t mode = 0, exist = 0, flag = 0;
  ASSERT_EQ(CBL_LOCATE_FILE(user.c_str(), &mode, actual, &exist, &flag), 0);
  // Compares exactly the quoted length, since the name itself contains a space and the buffer
  // continues behind it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(actual + 2), quoted.size()), quoted);
  EXPECT_EQ(exist, 3);
}

// A function of its own, because the commas in these declarations would split the arguments of the
// EXPECT_EXIT macro.
void locate_with_mode_three() {
  std::uint8_t mode = 3, exist = 0, flag = 0;
  // The bytes 1 and 4 are the capacity: 1 * 256 + 4 = 260.
  std::uint8_t actual[2 + 260] = {1, 4};
  (void)CBL_LOCATE_FILE("name ", &mode, actual, &exist, &flag);
}

TEST(LocateFileDeathTest, OtherModesAreRuntimeError164) {
  // The runtime error number is also the exit code of the process, and the message must name the
  // routine.
  EXPECT_EXIT(locate_with_mode_three(), ::testing::ExitedWithCode(164), "CBL_LOCATE_FILE");
}

TEST(DollarExpansion, Forms) {
  ScopedVariables vars;
  // Three elements: "/e1/", "/e2" and an empty one. The last ";" only closes the third, so asking
  // for a fourth gives kNoElement.
  vars.set("DRUVX", "/e1/;/e2;;");
  Expansion e = expand_dollar("$DRUVX\\rest", 1);
  EXPECT_TRUE(e.expanded);
  EXPECT_EQ(e.name.view(), "/e1/rest");  // no doubled separator
  e = expand_dollar("$DRUVX/rest", 2);
  EXPECT_EQ(e.name.view(), "/e2/rest");
  e = expand_dollar("$DRUVX/rest", 3);  // an empty element: no separator put in front
  EXPECT_EQ(e.name.view(), "rest");
  EXPECT_EQ(expand_dollar("$DRUVX/rest", 4).status, ExpandStatus::kNoElement);
  e = expand_dollar("$DRUVX", 1);  // no separator: left to the mapping
  EXPECT_FALSE(e.expanded);
  EXPECT_EQ(e.name.view(), "$DRUVX");
  // A "$" counts only as the first character of the name.
  e = expand_dollar("a$DRUVX/x", 1);
  EXPECT_FALSE(e.expanded);
  vars.set("DRUVX", std::string(250, 'x'));
  // 250 + 1 + 10 = 261 characters, too many for a name.
  EXPECT_EQ(expand_dollar("$DRUVX/0123456789", 1).status, ExpandStatus::kTooLong);
}

}  // namespace
}  // namespace druv::rtfile
