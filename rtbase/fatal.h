// Fatal run-time errors: a numbered error that cannot be handed back to a
// caller is formatted into a report (errors/errors_report.h), written to the
// error stream (errors/errors_stream.h), and the run unit ends with the
// error number as its exit code.  None of these functions returns.  The
// modules of every layer call them; error reporting (errors/fatal_report.cpp)
// installs the handler that does the work.
//
// Writing a report:
//   1. An error during start-up (before error reporting initialised) or
//      shut-down (after it finalised) prints
//      "druv: Error <n> encountered during initialization|finalization\n"
//      and ends the process with -1.
//   2. An error raised while the thread is already writing a report prints
//      "druv: Fatal Error while attempting to process error <n>\n" and ends
//      the run unit with 32; one raised while even that line is written ends
//      the process with 32.
//   3. An error raised inside a critical run-time section prints
//      "druv: Error <n> encountered in critical run-time section\n" and ends
//      the run unit with 32.
//   4. Otherwise the error becomes the thread's current error, the debugging
//      hook is told, and the report is formatted, written and handed to the
//      run-unit stop.
//
// Threads: any thread; a report ends the run unit of the thread that raised
// it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rtbase/runtime_errors.h"

namespace druv::rtcore {

struct ErrorReportRequest {
  int error = 0;  // kind I/O: the two status bytes, high byte first
  ReportKind kind = ReportKind::kExecution;
  std::string_view context;  // empty: the current program
  std::string_view extra;    // text appended to the report
  std::optional<std::uint32_t> code_position;
};

[[noreturn]] void report_runtime_error(const ErrorReportRequest& request);

// Error `error` naming the routine or module `context` ("(in <context>)");
// an empty context reports it for the current program alone.
[[noreturn]] void raise_runtime_error(RuntimeError error, std::string_view context);
[[noreturn]] void raise_runtime_error(int error, std::string_view context);

// Error `error` for the current program (kind Execution, no extra text).
[[noreturn]] void raise_program_error(int error);

// Error 107 for an unsupported operation, "(<what>)".
[[noreturn]] void raise_unsupported_operation(std::string_view what);

// Internal error 200 with the source identification and line
// ("(in <file>:<version>, line <n>)"); use DRUV_INTERNAL_ERROR().
[[noreturn]] void raise_internal_error(std::string_view source_id, unsigned line);

// I/O error from a two-byte file status, for data file `file_name`.
[[noreturn]] void raise_io_error(std::array<std::uint8_t, 2> status, std::string_view file_name);

// An API error number: below 1000 the run-time error of the same number;
// 1000-1013 mapped and shown as "(<routine> API error <n>)"; anything else
// error 181 naming CBL_ERROR_API_REPORT.  An empty routine is "CBL_".
[[noreturn]] void raise_api_error(std::uint32_t api_error, std::string_view routine);

// The report itself belongs to error reporting, a layer above this one,
// which installs its handler at the start of the start-up.  A FatalError is
// one of the calls above; the handler never returns.  Before a handler is
// installed an error ends the process with the start-up line of case 1.
struct FatalError {
  enum class Form : std::uint8_t { kReport, kRuntime, kProgram, kUnsupported, kInternal, kIo, kApi };
  Form form = Form::kReport;
  int error = 0;
  std::string_view text;  // the context, what, source id, file name or routine
  unsigned line = 0;
  std::uint32_t api_error = 0;
  std::array<std::uint8_t, 2> status{};
  const ErrorReportRequest* request = nullptr;  // kReport
};
using FatalErrorHandler = void (*)(const FatalError& error);
void install_fatal_error_handler(FatalErrorHandler handler);

}  // namespace druv::rtcore

// The source identification of the file that expands it.
#define DRUV_SOURCE_ID "@(#)" __FILE_NAME__ "\t3.0"

// Raises internal error 200 at this source line.
#define DRUV_INTERNAL_ERROR() ::druv::rtcore::raise_internal_error(DRUV_SOURCE_ID, __LINE__)
