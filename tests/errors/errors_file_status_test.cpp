// The file status routines: both pending-error tables, the end-of-file
// rules, the operating-system index and the two-digit conversion.
#include "errors/errors_file_status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "druv/errors.h"
#include "errors_test_support.h"
#include "platform/endian.h"
#include "errors/fatal_report.h"
#include "rtbase/fatal.h"
#include "rtbase/program.h"

namespace druv::rtcore {
namespace {

// The array type accepts exactly two characters and the closing null, so a literal of another
// length does not compile.
TwoByteStatus st(const char (&text)[3]) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1])};
}
TwoByteStatus nine(std::uint8_t byte) { return {'9', byte}; }

TEST(FileStatusTables, EveryPendingIndexInBothForms) {
  struct Case {
    std::uint32_t index;
    TwoByteStatus newer, older;
  };
  // Each row gives the newer form and then the older one, so index 14 is "35" or 9/013. Several
  // indexes share an older form, 17 and 21 both giving 9/139, so an index cannot be recovered from
  // it. Index 99 lies past the last entry and gets the same pair as index 11.
  const Case cases[] = {
      {0, st("00"), st("00")},    {1, st("02"), st("02")},   {2, st("04"), st("00")},
      {3, st("05"), st("00")},    {4, st("07"), st("00")},   {5, st("10"), st("10")},
      {6, st("14"), nine(196)},   {7, st("21"), st("21")},   {8, st("22"), st("22")},
      {9, st("23"), st("23")},    {10, st("24"), st("24")},  {11, st("30"), nine(33)},
      {12, nine(18), nine(18)},   {13, st("34"), nine(194)}, {14, st("35"), nine(13)},
      {15, st("37"), nine(37)},   {16, st("38"), nine(210)}, {17, st("39"), nine(139)},
      {18, st("41"), nine(141)},  {19, st("42"), nine(142)}, {20, st("43"), nine(143)},
      {21, st("44"), nine(139)},  {22, st("46"), nine(146)}, {23, st("47"), nine(147)},
      {24, st("48"), nine(148)},  {25, st("49"), nine(149)}, {26, nine(65), nine(65)},
      {27, nine(68), nine(68)},   {28, nine(77), nine(77)},  {29, nine(43), nine(43)},
      {30, nine(126), nine(126)}, {31, nine(9), nine(9)},    {99, st("30"), nine(33)},
  };
  for (const Case& c : cases) {
    // The last argument is the operating-system error. Only index 28 uses it, which is why that
    // row expects 9/077 in both forms. The "00" keeps the end-of-file rules out of play.
    EXPECT_EQ(pending_error_status(c.index, true, st("00"), 77), c.newer) << c.index;
    EXPECT_EQ(pending_error_status(c.index, false, st("00"), 77), c.older) << c.index;
  }
}

TEST(FileStatusTables, EndOfFileRulesOnAFileAtStatus10) {
  // The file already stands at end of file, so a second end-of-file error becomes "46" in the
  // newer form.
  EXPECT_EQ(pending_error_status(5, true, st("10"), 0), st("46"));
  // The older form has no such step. Index 22 would normally give 9/146, but on a file at "10" the
  // status stays "10".
  EXPECT_EQ(pending_error_status(22, false, st("10"), 0), st("10"));
  EXPECT_EQ(pending_error_status(22, true, st("10"), 0), st("46"));
  EXPECT_EQ(pending_error_status(5, false, st("10"), 0), st("10"));
}

TEST(FileStatusTables, TwoDigitConversionTable) {
  struct Case {
    std::uint8_t error;
    const char* digits;
  };
  // Many errors share one pair of digits, so the conversion cannot be undone. The last four rows
  // have no entry of their own and fall back to "30".
  const Case cases[] = {{13, "94"},  {35, "94"},  {37, "94"},  {139, "94"}, {182, "94"},
                        {183, "94"}, {188, "94"}, {65, "99"},  {68, "99"},  {71, "98"},
                        {138, "93"}, {210, "93"}, {141, "92"}, {142, "91"}, {143, "90"},
                        {147, "90"}, {148, "90"}, {149, "90"}, {146, "96"}, {194, "34"},
                        {0, "30"},   {14, "30"},  {255, "30"}, {66, "30"}};
  for (const Case& c : cases) {
    TwoByteStatus expected = {static_cast<std::uint8_t>(c.digits[0]),
                              static_cast<std::uint8_t>(c.digits[1])};
    EXPECT_EQ(two_digit_status(c.error), expected) << int(c.error);
  }
  // The switch matters only for statuses that start with '9'. 9/065 becomes "99" when it is on and
  // stays when it is off, while "35" is left alone either way.
  EXPECT_EQ(identify_status(nine(65), true), st("99"));
  EXPECT_EQ(identify_status(nine(65), false), nine(65));
  EXPECT_EQ(identify_status(st("35"), true), st("35"));
}

TEST(FileStatusRoutines, ExportedRoutines) {
  unsigned char index[4];
  platform::store_be32(index, 14);
  // The index arrives as four big-endian bytes, is kept in this thread's error record and is also
  // returned.
  EXPECT_EQ(qV_fh_set_fe_stat(index), 14);
  EXPECT_EQ(thread_file_error().pending_index, 14u);
  // Switch Q is clear and no program is current: the status stays.
  unsigned char status[2] = {'9', 65};
  // The result is the status read as one number, '9' being 0x39 and 65 being 0x41.
  EXPECT_EQ(qV_fh_set_id_stat(status), 0x3941);
  EXPECT_EQ(status[1], 65);
}

TEST(FileStatusRoutines, PendingErrorIntoFileControl) {
  std::uint8_t fcd[0x60] = {};
  thread_file_error() = FileErrorRecord{14, 0};
  // The high bit of byte 0x21 selects the newer form, so pending index 14 gives "35".
  fcd[0x21] = 0x80;
  set_status_from_pending_error(fcd);
  EXPECT_EQ(fcd[0], '3');
  EXPECT_EQ(fcd[1], '5');
  fcd[0x21] = 0;
  // The first call did not use up the pending error. The same index 14 is converted again, now to
  // the older form 9/013.
  set_status_from_pending_error(fcd);
  EXPECT_EQ(fcd[0], '9');
  EXPECT_EQ(fcd[1], 13);
  // Index 28: the recorded error, else the C library's error mapped.
  thread_file_error() = FileErrorRecord{kPendingOsError, 0x1234};
  set_status_from_pending_error(fcd);
  // A status has one byte for the error, so only the low byte of 0x1234 survives.
  EXPECT_EQ(fcd[1], 0x34);
  thread_file_error() = FileErrorRecord{kPendingOsError, 0};
  // Set directly before the call, because library calls in between could change errno. With no
  // recorded error, ENOENT is mapped to 13.
  errno = ENOENT;
  set_status_from_pending_error(fcd);
  EXPECT_EQ(fcd[0], '9');
  EXPECT_EQ(fcd[1], 13);
  // The record belongs to the thread and outlives the test, so it is cleared for the tests that
  // follow.
  thread_file_error() = FileErrorRecord{};
}

TEST(FileStatusRoutines, LastErrorIsKeptForTheCurrentProgram) {
  ProgramDescriptor program;
  program.name = "FSTAT";
  // qV_fh_set_lasterror needs a current program. Without one it ends the process with error 200,
  // as the next test shows.
  ProgramScope scope(program);
  unsigned char error[4];
  platform::store_be32(error, 0x105);
  EXPECT_EQ(qV_fh_set_lasterror(error), 0);
  // The record keeps the full value 0x105. It is cut to 0x05 only when it is put into the status
  // below.
  EXPECT_EQ(thread_file_error().last_os_error, 0x105u);
  std::uint8_t fcd[0x60] = {};
  thread_file_error().pending_index = kPendingOsError;
  set_status_from_pending_error(fcd);
  EXPECT_EQ(fcd[0], '9');
  EXPECT_EQ(fcd[1], 0x05);
  thread_file_error() = FileErrorRecord{};
}

TEST(FileStatusRoutines, LastErrorWithoutProgramIsInternalError200) {
  // Run in a child because the error ends the process. No ProgramScope is opened, and that is what
  // triggers it.
  test::ChildResult child = test::run_in_child([] {
    error_reporting_initialise();
    reset_error_reporting_for_testing();
    unsigned char error[4];
    platform::store_be32(error, 5);
    qV_fh_set_lasterror(error);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 200);
  EXPECT_NE(child.err.find("error code: 200"), std::string::npos) << child.err;
  // The name field holds 21 characters, so the last letter of ".cpp" is cut off.
  EXPECT_NE(child.err.find("(in errors_file_status.cp, line "), std::string::npos) << child.err;
}

}  // namespace
}  // namespace druv::rtcore
