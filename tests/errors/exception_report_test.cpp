// The exception report: written by a child that takes SIGSEGV with the
// default action in place, which must then end by the same signal; a host
// handler installed first is left alone.
#include "errors/exception_report.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "errors_test_support.h"
#include "platform/signal_safe.h"
#include "platform/signals.h"
#include "rtbase/program.h"

namespace druv::rtcore {
namespace {

using test::ChildResult;
using test::run_in_child;

// Only signals still at their default action are taken over, so handlers inherited from the parent
// are removed first.
void default_actions() {
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(s, SIG_DFL);
}

TEST(ExceptionReport, SegmentationFaultWritesTheReportAndReraises) {
  test::TempDir dir;
  std::string directory = dir.path();
  // A stale report that must be replaced, not appended to.
  test::write_file_contents(dir.path(kExceptionReportName), {'o', 'l', 'd'});
  ChildResult r = run_in_child([&] {
    default_actions();
    // The second setting turns display on, which copies the report to standard error.
    set_exception_report_settings({directory, true});
    // This is the one test here that takes the snapshot, and also the one that checks the
    // operating system, processor and memory lines.
    platform::take_fault_time_snapshot();
    // One handler for each of the four signals. The _exit codes show up as a normal end, so the
    // signalled check below tells them apart from the re-raised signal.
    if (platform::install_fault_handlers(&write_exception_report) != 4) ::_exit(3);
    ::raise(SIGSEGV);
    ::_exit(4);
  });
  ASSERT_TRUE(r.signalled) << "exit code " << r.exit_code;
  EXPECT_EQ(r.signal, SIGSEGV);
  std::string report = test::read_file_contents(dir.path(kExceptionReportName));
  // rfind from position 0 can match only at the start, so this checks how the report begins.
  EXPECT_EQ(report.rfind("druv Exception Handler - ", 0), 0u) << report;
  for (const char* line :
       {" caused an exception at address : 0x",
        "\r\nException type - EXCEPTION_ACCESS_VIOLATION (signal 11 sent by a process)\r\n",
        "\r\nRegisters :\r\nEAX=", " ESP=", "\r\nEIP=", "\r\nError occurred in : ",
        ", loaded at 0x", "\r\nCOBOL call stack :\r\n", "\r\nOperating system : Linux ",
        "\r\nProcessor : ", " processor(s)\r\n", "\r\nAvailable memory : "}) {
    // The pieces are looked for one by one, in no set order. "Sent by a process" is expected
    // because raise() sends the signal and no bad access takes place.
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  EXPECT_TRUE(report.ends_with(" KB\r\n")) << report;
  EXPECT_EQ(report.find("old"), std::string::npos);
  // The first line feed must directly follow the first carriage return, so the first line ends in
  // CR LF.
  EXPECT_EQ(report.find('\n', 0), report.find("\r\n") + 1);
  // Display was on: the same text went to standard error.
  EXPECT_EQ(r.err, report);
}

TEST(ExceptionReport, WriteFaultNamesTheAddressAndTheModule) {
  test::TempDir dir;
  std::string directory = dir.path();
  static const char kReadOnly[] = "read-only text";
  // Taken before the child starts. The child inherits the same memory layout, so the address holds
  // there too.
  std::uintptr_t target = reinterpret_cast<std::uintptr_t>(kReadOnly + 3);
  ChildResult r = run_in_child([&] {
    default_actions();
    set_exception_report_settings({directory, false});
    platform::install_fault_handlers(&write_exception_report);
    ProgramDescriptor outer;
    outer.name = "OUTER";
    ProgramDescriptor inner;
    inner.name = "INNER";
    ProgramScope outer_scope(outer);
    ProgramScope inner_scope(inner);
    // volatile keeps the compiler from dropping the store. The text is constant data, so the write
    // faults on a mapped page that may only be read.
    volatile char* p = const_cast<volatile char*>(kReadOnly + 3);
    *p = 'x';
  });
  ASSERT_TRUE(r.signalled);
  EXPECT_EQ(r.signal, SIGSEGV);
  char address[16];
  // The report shows the low 32 bits as eight upper-case digits, so an address 0x5581A2B3C4D3
  // would appear as 0xA2B3C4D3.
  std::snprintf(address, sizeof address, "0x%08X", static_cast<unsigned>(target));
  std::string report = test::read_file_contents(dir.path(kExceptionReportName));
  EXPECT_NE(report.find(std::string("Exception type - EXCEPTION_ACCESS_VIOLATION on Write. "
                                    "Address ") +
                        address + "\r\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Error occurred in : /"), std::string::npos) << report;
  // This is the name of the test executable, so renaming that target means changing this text.
  EXPECT_NE(report.find("druv_errors_tests, loaded at 0x"), std::string::npos) << report;
  std::size_t inner_line = report.find("\r\n(INNER program), loaded from /");
  std::size_t outer_line = report.find("\r\n(OUTER program), loaded from /");
  EXPECT_NE(inner_line, std::string::npos) << report;
  // The call stack lists the innermost program first.
  EXPECT_LT(inner_line, outer_line) << report;
}

TEST(ExceptionReport, ReportFileIsPrivateAndNeverFollowsALink) {
  test::TempDir dir;
  std::string directory = dir.path();
  test::write_file_contents(dir.path("target"), {'k', 'e', 'e', 'p'});
  // The link stands where the report will be written. Following it would overwrite the target's
  // "keep".
  std::filesystem::create_symlink(dir.path("target"), dir.path(kExceptionReportName));
  ChildResult r = run_in_child([&] {
    default_actions();
    set_exception_report_settings({directory, false});
    platform::install_fault_handlers(&write_exception_report);
    ::raise(SIGFPE);
  });
  ASSERT_TRUE(r.signalled);
  EXPECT_EQ(r.signal, SIGFPE);
  EXPECT_EQ(test::read_file_contents(dir.path("target")), "keep");
  const std::string path = dir.path(kExceptionReportName);
  // The link itself has been replaced by a file. This is checked before the permissions, because
  // status() follows links and would otherwise describe the target.
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  // A SIGFPE sent by raise() is reported under the integer-divide name.
  EXPECT_NE(test::read_file_contents(path).find("EXCEPTION_INT_DIVIDE_BY_ZERO"), std::string::npos);
  auto perms = std::filesystem::status(path).permissions();
  // No permission bit may be left for group or others.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  EXPECT_EQ(r.err, "");
}

// Ends the child with a code used nowhere else in the test, so 42 proves that this handler ran.
// _exit may be called from a signal handler.
void host_handler(int) { ::_exit(42); }

TEST(ExceptionReport, HostHandlerIsKept) {
  test::TempDir dir;
  std::string directory = dir.path();
  ChildResult r = run_in_child([&] {
    default_actions();
    ::signal(SIGSEGV, &host_handler);
    // The host's handler is already in place at this point, so only three of the four signals can
    // be taken over, and SIGSEGV must be reported as not ours.
    set_exception_report_settings({directory, false});
    if (platform::install_fault_handlers(&write_exception_report) != 3) ::_exit(3);
    if (platform::fault_handler_installed(platform::FaultKind::kSegmentation)) ::_exit(4);
    ::raise(SIGSEGV);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 42);
  EXPECT_FALSE(std::filesystem::exists(dir.path(kExceptionReportName)));
}

TEST(ExceptionReport, NamesOfFaults) {
  using platform::FaultCause;
  using platform::FaultKind;
  struct Case {
    FaultKind kind;
    FaultCause cause;
    const char* name;
  };
  // The cause picks the name within a kind, so one signal can have several names. An unknown cause
  // of an illegal instruction falls back to the general name.
  const Case cases[] = {
      {FaultKind::kSegmentation, FaultCause::kMapping, "EXCEPTION_ACCESS_VIOLATION"},
      {FaultKind::kSegmentation, FaultCause::kStackOverflow, "EXCEPTION_STACK_OVERFLOW"},
      {FaultKind::kBus, FaultCause::kMisaligned, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {FaultKind::kArithmetic, FaultCause::kIntegerDivide, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {FaultKind::kArithmetic, FaultCause::kFloatInvalid, "EXCEPTION_FLT_INVALID_OPERATION"},
      {FaultKind::kIllegalInstruction, FaultCause::kPrivilegedOpcode, "EXCEPTION_PRIV_INSTRUCTION"},
      {FaultKind::kIllegalInstruction, FaultCause::kUnknown, "EXCEPTION_ILLEGAL_INSTRUCTION"},
  };
  for (const Case& c : cases) {
    platform::FaultInfo fault;
    fault.kind = c.kind;
    fault.cause = c.cause;
    EXPECT_STREQ(exception_name(fault), c.name);
  }
}

}  // namespace
}  // namespace druv::rtcore
