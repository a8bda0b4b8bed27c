// The operating-system error tables and the facts of named files.
#include "platform/file_info.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>

#include "platform/os_error.h"
#include "platform/os_path.h"
#include "rtfile/names/file_query.h"
#include "rtfile_test_support.h"

namespace druv::platform {
namespace {

// One row of the two-step translation: an errno value, the system error number it becomes, and the
// runtime error that number becomes.
struct ErrorCase {
  int errno_value;
  std::uint32_t os_error;
  int runtime_error;
};

class ErrorTables : public ::testing::TestWithParam<ErrorCase> {};

// The second step takes the result of the first, as in ENOENT to 2 to 13. A mistake in the first
// table can therefore show up as two failures for one row.
TEST_P(ErrorTables, ErrnoToOsErrorToRuntimeError) {
  const ErrorCase& c = GetParam();
  const OsError os = os_error_from_errno(c.errno_value);
  EXPECT_EQ(os_error_number(os), c.os_error) << c.errno_value;
  EXPECT_EQ(runtime_error_for_os_error(os), c.runtime_error) << c.errno_value;
}

// Several inputs may share a result: EACCES and EPERM both become 5 and then 37, and ENOSPC and
// EFBIG keep separate system numbers but both end at 7. The way back from a runtime error to an
// errno is therefore not unique.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorTables,
                         ::testing::Values(ErrorCase{0, 0, 0}, ErrorCase{ENOENT, 2, 13},
                                           ErrorCase{ENOTDIR, 3, 9}, ErrorCase{EMFILE, 4, 14},
                                           ErrorCase{EACCES, 5, 37}, ErrorCase{EPERM, 5, 37},
                                           ErrorCase{EBADF, 6, 181}, ErrorCase{ENOMEM, 8, 105},
                                           ErrorCase{EROFS, 19, 148}, ErrorCase{ETXTBSY, 32, 65},
                                           ErrorCase{EAGAIN, 33, 65}, ErrorCase{ENODEV, 55, 27},
                                           ErrorCase{ENOSPC, 112, 7}, ErrorCase{EFBIG, 223, 7},
                                           ErrorCase{ENAMETOOLONG, 206, 4},
                                           ErrorCase{EISDIR, 267, 21}, ErrorCase{EIO, 1117, 33},
                                           ErrorCase{ENOSYS, 1, 181}, ErrorCase{EINVAL, 87, 199},
                                           ErrorCase{EDOM, 31, 199}));

TEST(ErrorTables, RuntimeTableEntriesWithoutErrno) {
  for (auto [os, runtime] : {std::pair{7u, 114},
                             {9u, 114},
                             {12u, 37},
                             {18u, 14},
                             {110u, 13},
                             {111u, 188},
                             {123u, 4},
                             {167u, 65},
                             {21u, 33},
                             {5000u, 199}}) {
    // Here the table is entered with plain numbers, without the errno step. 5000 ends at 199, like
    // the 87 and 31 in the cases above.
    EXPECT_EQ(runtime_error_for_os_error(os), runtime) << os;
  }
}

// Only the separators change: the drive prefix stays, and slashes that are already there pass
// through.
TEST(OsPath, BackslashesBecomeSlashes) {
  EXPECT_EQ(os_path("C:\\data\\x.dat"), "C:/data/x.dat");
  EXPECT_EQ(os_path("/tmp/a\\b"), "/tmp/a/b");
}

TEST(FileInfo, KindsSizeAndTime) {
  rtfile::test::TempDir dir;
  const std::string file = dir.write("f", "abcdef");
  FileInfo info;
  ASSERT_EQ(file_info_by_name(file.c_str(), info), OsError::kNone);
  EXPECT_EQ(info.kind, NodeKind::kRegular);
  EXPECT_EQ(info.size, 6u);
  // A minute of tolerance, since the file's time and the clock are read at different moments.
  EXPECT_LE(std::abs(info.modified_seconds - static_cast<std::int64_t>(std::time(nullptr))), 60);
  ASSERT_EQ(file_info_by_name(dir.path().c_str(), info), OsError::kNone);
  EXPECT_EQ(info.kind, NodeKind::kDirectory);
  ASSERT_EQ(file_info_by_name("/dev/null", info), OsError::kNone);
  EXPECT_EQ(info.kind, NodeKind::kDevice);
  EXPECT_EQ(file_info_by_name((dir.path() + "/none").c_str(), info), OsError::kFileNotFound);
  // A regular file used as a directory gives kPathNotFound, while a missing last component gives
  // kFileNotFound.
  EXPECT_EQ(file_info_by_name((file + "/x").c_str(), info), OsError::kPathNotFound);
  EXPECT_TRUE(directory_exists(dir.path().c_str()));
  EXPECT_FALSE(directory_exists(file.c_str()));
}

// std::tm counts years from 1900 and months from 0, so 99 and 11 must come back as 1999 and 12.
// Both conversions use the local zone, which makes the result independent of where the test runs.
// Two seconds before the new year, a small shift would change every field.
TEST(FileInfo, LocalTime) {
  std::tm when{};
  when.tm_year = 99;
  when.tm_mon = 11;
  when.tm_mday = 31;
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 58;
  when.tm_isdst = -1;
  const std::optional<LocalTime> t = local_time(std::mktime(&when));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->year, 1999);
  EXPECT_EQ(t->month, 12);
  EXPECT_EQ(t->day, 31);
  EXPECT_EQ(t->hour, 23);
  EXPECT_EQ(t->minute, 59);
  EXPECT_EQ(t->second, 58);
}

// Knows a single name that cannot come from the disk, and answers 13 for others, the same error
// that ENOENT leads to. The output is filled only on success.
int fake_query(std::string_view name, FileInfo& out) {
  if (name != ":special:") return 13;
  out = FileInfo{NodeKind::kRegular, 42, 0};
  return 0;
}

TEST(NameQuery, InstalledFunctionAnswersForEveryCaller) {
  // The function is shared by the whole process, so it is saved here and put back at the end;
  // otherwise later tests would query the fake.
  const rtfile::NameQueryFunction installed = rtfile::name_query_function();
  EXPECT_FALSE(rtfile::regular_file_exists(":special:"));
  rtfile::set_name_query_function(fake_query);
  EXPECT_TRUE(rtfile::regular_file_exists(":special:"));
  FileInfo info;
  EXPECT_EQ(rtfile::query_name(":special:", info), 0);
  EXPECT_EQ(info.size, 42u);
  // With null set, the fake's name is gone, but query_name still works and reports 13 for a
  // missing path.
  rtfile::set_name_query_function(nullptr);
  EXPECT_FALSE(rtfile::name_exists(":special:"));
  EXPECT_EQ(rtfile::query_name("/nonexistent-druv-x", info), 13);
  EXPECT_EQ(rtfile::query_name_on_disk("/nonexistent-druv/x", info), 13);
  rtfile::set_name_query_function(installed);
}

}  // namespace
}  // namespace druv::platform
