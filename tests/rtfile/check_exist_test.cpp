// CBL_CHECK_FILE_EXIST: the details of a regular file, -1 for other
// objects, the statuses of missing and invalid names, mapped names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <string>

#include "druv/files.h"
#include "platform/endian.h"
#include "rtfile_test_support.h"

namespace druv::rtfile {
namespace {

using test::ScopedVariables;
using test::TempDir;

int32_t check(const std::string& name, std::uint8_t (&details)[16]) {
  std::memset(details, 0xEE, sizeof details);
  const std::string item = test::item(name, 200);
  return CBL_CHECK_FILE_EXIST(item.c_str(), details);
}

TEST(CheckFileExist, RegularFileDetails) {
  TempDir dir;
  const std::string file = dir.write("f.dat", std::string(1234, 'x'));
  std::tm when{};
  when.tm_year = 2021 - 1900;
  when.tm_mon = 2;  // March
  when.tm_mday = 4;
  when.tm_hour = 5;
  when.tm_min = 6;
  when.tm_sec = 7;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  const utimbuf times{t, t};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);

  std::uint8_t details[16];
  ASSERT_EQ(check(file, details), 0);
  EXPECT_EQ(platform::load_be64(details), 1234u);
  EXPECT_EQ(details[8], 4);  // day
  EXPECT_EQ(details[9], 3);  // month
  EXPECT_EQ(platform::load_be16(details + 10), 2021);
  EXPECT_EQ(details[12], 5);
  EXPECT_EQ(details[13], 6);
  EXPECT_EQ(details[14], 7);
  EXPECT_EQ(details[15], 0);  // hundredths
}

TEST(CheckFileExist, DirectoryAndDeviceAreNotRegularFiles) {
  TempDir dir;
  std::uint8_t details[16];
  EXPECT_EQ(check(dir.path(), details), -1);
  EXPECT_EQ(details[0], 0xEE);  // untouched
  EXPECT_EQ(check("/dev/null", details), -1);
}

TEST(CheckFileExist, MissingAndInvalidNames) {
  TempDir dir;
  const std::string file = dir.write("plain", "x");
  std::uint8_t details[16];
  EXPECT_EQ(check(dir.path() + "/missing", details), 0x390D);
  // A missing directory: 13 from the operating system, 9 once the file
  // systems answer (no file system accepts a name in a missing directory).
  const int32_t no_directory = check(dir.path() + "/nodir/missing", details);
  EXPECT_TRUE(no_directory == 0x390D || no_directory == 0x3909) << no_directory;
  EXPECT_EQ(check(file + "/under-a-file", details), 0x3909);
  EXPECT_EQ(check("a|b", details), 0x3904);
  EXPECT_EQ(check("a//b", details), 0x3904);
  EXPECT_EQ(check("", details), 0x3904);
  EXPECT_EQ(check("\"open", details), 0x3904);
  EXPECT_EQ(check(std::string(260, 'a'), details), 0x3904);
}

TEST(CheckFileExist, MappedNames) {
  TempDir dir;
  const std::string file = dir.write("mapped.dat", "12345");
  ScopedVariables vars;
  vars.set("dd_CHECKED", file);
  vars.set("dd_HUGE", std::string(250, 'h'));
  std::uint8_t details[16];
  EXPECT_EQ(check("checked", details), 0);
  EXPECT_EQ(platform::load_be64(details), 5u);
  EXPECT_EQ(check("stdin", details), 0x3904);             // maps to a stream, not a file
  EXPECT_EQ(check("HUGE\\0123456789", details), 0x390D);  // cannot be resolved
}

}  // namespace
}  // namespace druv::rtfile
