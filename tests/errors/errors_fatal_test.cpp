// Fatal run-time errors, run in child processes: the report on the error
// stream byte for byte, the exit code, the gateway header, nested errors,
// critical sections, start-up and shut-down, and CBL_ERROR_API_REPORT.
#include <gtest/gtest.h>

#include "config/environment.h"
#include "druv/errors.h"
#include "errors_test_support.h"
#include "platform/endian.h"
#include "errors/errors_context.h"
#include "errors/errors_stream.h"
#include "errors/fatal_report.h"
#include "rtbase/fatal.h"
#include "rtbase/program.h"

namespace druv::rtcore {
namespace {

using test::ChildResult;
using test::run_in_child;

// Every child starts from the running phase with the error stream on
// standard error.
ChildResult child(const std::function<void()>& body) {
  // REQUEST_METHOD is emptied before the reporting is set up, because a request method in the
  // environment would send the report to standard output behind a gateway header. The resets then
  // drop state left over from the parent.
  return run_in_child([&] {
    (void)config::set_variable("REQUEST_METHOD", "");
    error_reporting_initialise();
    reset_error_reporting_for_testing();
    reset_error_stream_for_testing();
    body();
  });
}

// 'druv' stands where the program name goes when no program is current. The leading line feed is
// part of the report.
constexpr const char* kReportStart = "\nExecution error : file 'druv'\nerror code: ";

TEST(FatalError, RoutineErrorReport) {
  ChildResult r = child([] { raise_runtime_error(RuntimeError::kRoutineNotFound, "EXTFHSUB"); });
  ASSERT_TRUE(r.exited);
  // The process ends with the error number itself as its exit code, here 173 for a routine that
  // was not found.
  EXPECT_EQ(r.exit_code, 173);
  EXPECT_EQ(r.err, std::string(kReportStart) + "173, pc=0, call=1, seg=0\n(in EXTFHSUB)\n\n");
  EXPECT_EQ(r.out, "");
}

TEST(FatalError, ProgramErrorHasNoExtraLine) {
  ChildResult r = child([] { raise_program_error(173); });
  EXPECT_EQ(r.exit_code, 173);
  // With no extra text the bracketed line is missing altogether, and the report still ends with
  // two line feeds.
  EXPECT_EQ(r.err, std::string(kReportStart) + "173, pc=0, call=1, seg=0\n\n");
}

TEST(FatalError, ReportNamesTheCurrentProgram) {
  ChildResult r = child([] {
    ProgramDescriptor program;
    program.name = "PROGA";
    // Makes the descriptor the current program until the block ends. The error ends the child
    // inside the block, so the name is still in place when the report is written.
    ProgramScope scope(program);
    raise_program_error(173);
  });
  EXPECT_EQ(r.exit_code, 173);
  EXPECT_EQ(r.err, "\nExecution error : file 'PROGA'\nerror code: 173, pc=0, call=1, seg=0\n\n");
}

TEST(FatalError, IoErrorFromStatus) {
  // For a '9' status the exit code is the second byte, 13, which the report shows as three digits,
  // 9/013. The heading carries the file name from the call instead of a program name.
  ChildResult r = child([] { raise_io_error({'9', 13}, "CUSTOMER.DAT"); });
  EXPECT_EQ(r.exit_code, 13);
  EXPECT_EQ(
      r.err,
      "\nI/O error : file 'CUSTOMER.DAT'\nerror code: 9/013 (ANS74), pc=0, call=1, seg=0\n\n");
}

TEST(FatalError, UnsupportedAndInternalErrors) {
  ChildResult r = child([] { raise_unsupported_operation("FA 99"); });
  EXPECT_EQ(r.exit_code, 107);
  EXPECT_EQ(r.err, std::string(kReportStart) + "107, pc=0, call=1, seg=0\n(FA 99)\n\n");
  int line = 0;
  r = child([&] {
    line = __LINE__ + 1;
    DRUV_INTERNAL_ERROR();
  });
  EXPECT_EQ(r.exit_code, 200);
  // The match stops before the line number, so moving code in this file does not break it.
  EXPECT_NE(r.err.find("error code: 200, pc=0, call=1, seg=0\n(in errors_fatal_test.cpp, line "),
            std::string::npos)
      << r.err;
}

TEST(FatalError, GatewayReportGoesToStandardOutputAfterTheHeader) {
  ChildResult r = run_in_child([] {
    // Set directly in run_in_child, since child() would blank the variable again.
    ASSERT_EQ(config::set_variable("REQUEST_METHOD", "GET"), 0);
    error_reporting_initialise();
    reset_error_reporting_for_testing();
    reset_error_stream_for_testing();
    raise_runtime_error(RuntimeError::kNoMemory, "CBL_ALLOC_MEM");
  });
  EXPECT_EQ(r.exit_code, 105);
  // The header ends with an empty line and the report starts with its own line feed, so three line
  // feeds stand in a row between them.
  EXPECT_EQ(r.out, std::string("Content-type: text/plain\n\n") + kReportStart +
                       "105, pc=0, call=1, seg=0\n(in CBL_ALLOC_MEM)\n\n");
  EXPECT_EQ(r.err, "");
}

TEST(FatalError, StreamChoiceBySwitches) {
  struct Case {
    ErrorStreamSettings settings;
    ErrorStreamTarget target;
  };
  // The rows fix the precedence. The first switch forces standard output even against the third,
  // and the third forces standard error even against the second. The second has effect only when
  // it is alone.
  const Case cases[] = {
      {{false, false, false}, ErrorStreamTarget::kStandardError},
      {{false, true, false}, ErrorStreamTarget::kStandardOutput},
      {{false, true, true}, ErrorStreamTarget::kStandardError},
      {{false, false, true}, ErrorStreamTarget::kStandardError},
      {{true, false, true}, ErrorStreamTarget::kStandardOutput},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_error_stream(c.settings), c.target);
}

// The debugging hook raises a second error while the first is reported.
void raise_inside_hook(int) {
  // The hook removes itself first, so the error it raises next cannot enter it again.
  set_error_debug_hook(nullptr);
  raise_runtime_error(RuntimeError::kNoMemory, "hook");
}

TEST(FatalError, ErrorWhileReportingEndsWithTheFatalLine) {
  ChildResult r = child([] {
    set_error_debug_hook(&raise_inside_hook);
    raise_program_error(173);
  });
  EXPECT_EQ(r.exit_code, 32);
  // The line names the first error, 173, and not the 105 raised by the hook. The exit code is a
  // fixed 32, and none of the normal report appears.
  EXPECT_EQ(r.err, "druv: Fatal Error while attempting to process error 173\n");
}

TEST(FatalError, CriticalSectionError) {
  ChildResult r = child([] {
    // While this object lives, an error gives one short line and exit code 32 in place of the full
    // report.
    CriticalRuntimeSection section;
    raise_program_error(114);
  });
  EXPECT_EQ(r.exit_code, 32);
  EXPECT_EQ(r.err, "druv: Error 114 encountered in critical run-time section\n");
}

TEST(FatalError, ErrorsDuringStartUpAndShutDown) {
  ChildResult r = child([] {
    // Outside the running phase the exit code is 255 whatever the error is, and the line says
    // which phase it was.
    set_reporting_phase(ReportingPhase::kStartingUp);
    raise_program_error(105);
  });
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "druv: Error 105 encountered during initialization\n");
  r = child([] {
    // Moves reporting into its final phase, after which error 198 is reported without its extra
    // text "X".
    error_reporting_finalise();
    raise_runtime_error(RuntimeError::kBadState, "X");
  });
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "druv: Error 198 encountered during finalization\n");
}

TEST(FatalError, ApiErrorReport) {
  struct Case {
    std::uint32_t api_error;
    const char* routine;
    int exit_code;
    std::string tail;
  };
  // API errors map to run-time errors, for example 1006 to 100 and 1011 to 118. A routine name
  // ends at the first blank or null byte, and a null pointer leaves the bare prefix CBL_. 65 is
  // passed on as it is with no extra line, and 1014 becomes 181, reported against
  // CBL_ERROR_API_REPORT itself instead of CBL_Z.
  const Case cases[] = {
      {1006, "CBL_THREAD_PROG_LOCK ", 100,
       "100, pc=0, call=1, seg=0\n(CBL_THREAD_PROG_LOCK API error 1006)"},
      {1011, "CBL_X\0junk", 118, "118, pc=0, call=1, seg=0\n(CBL_X API error 1011)"},
      {1000, nullptr, 105, "105, pc=0, call=1, seg=0\n(CBL_ API error 1000)"},
      {65, "CBL_Y", 65, "65, pc=0, call=1, seg=0"},
      {1014, "CBL_Z", 181, "181, pc=0, call=1, seg=0\n(in CBL_ERROR_API_REPORT)"},
  };
  for (const Case& c : cases) {
    ChildResult r = child([&] {
      unsigned char number[4];
      // The routine takes its number as four big-endian bytes, whatever the byte order of the
      // machine.
      platform::store_be32(number, c.api_error);
      CBL_ERROR_API_REPORT(number, c.routine);
    });
    EXPECT_EQ(r.exit_code, c.exit_code) << c.api_error;
    EXPECT_EQ(r.err, std::string(kReportStart) + c.tail + "\n\n") << c.api_error;
  }
}

}  // namespace
}  // namespace druv::rtcore
