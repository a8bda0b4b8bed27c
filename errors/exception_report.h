// The exception report: when the process takes a processor fault (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL) that the host program does not handle, the file
// "qvdebug.log" is written, and the process then ends by the same signal with
// its default action.
//
// Where: in the directory named by the environment variable
// DRUV_EXCEPTION_DIR when it is set at start-up, else in the current
// directory at the time of the fault.  An old report is replaced; the new
// file is created exclusively, never through a symbolic link, and readable by
// its owner only (it holds addresses and register values).
// Display: when DRUV_EXCEPTION_DISPLAY is "1", "ON", "YES" or "TRUE" at
// start-up, the report is also copied to standard error.  Off by default.
//
// The report, lines ending in CR LF:
//   druv Exception Handler - <date> <hh:mm:ss>
//   <program> caused an exception at address : 0x<instruction address>
//   Exception type - <EXCEPTION_...>[ on Read. Address 0x<a>| on Write. Address 0x<a>]
//   Registers :
//   EAX=... EBX=... ECX=... EDX=...
//   ESI=... EDI=... EBP=... ESP=...
//   EIP=... EFL=...
//   CS=... DS=... ES=... FS=... GS=... SS=...
//   Error occurred in : <module>, loaded at 0x<base>
//   COBOL call stack :
//   (<name> program), loaded from <module>      (one per active program)
//   Operating system : <system> <release> <version>
//   Processor : <machine>, <count> processor(s)
//   Available memory : <n> KB
// The date is year/month/day, or day/month/year when the user's locale
// writes the day first; the time is local time (time-zone offset taken at
// start-up).
//
// Threads: the settings are taken at start-up; the report is written on the
// faulting thread inside the signal handler with async-signal-safe calls
// only, no memory allocation and no locks.
#pragma once

#include <string_view>

#include "platform/signals.h"

namespace druv::rtcore {

inline constexpr char kExceptionReportName[] = "qvdebug.log";

struct ExceptionReportSettings {
  std::string_view directory;  // empty: the current directory
  bool display = false;
};

// Takes the settings from the environment, takes the time snapshot and
// installs the fault handlers where the host has none (start-up, priority
// 250).  Removal puts the default actions back (shut-down, 250).
void exception_report_initialise();
void exception_report_finalise();

// Sets the settings directly (start-up and tests); a directory too long for
// a path is ignored.
void set_exception_report_settings(const ExceptionReportSettings& settings);

// The name of a fault as the report gives it ("EXCEPTION_ACCESS_VIOLATION").
const char* exception_name(const platform::FaultInfo& fault);

// Writes the report for `fault` (and shows it when display is on).
// Async-signal-safe.
void write_exception_report(const platform::FaultInfo& fault);

}  // namespace druv::rtcore
