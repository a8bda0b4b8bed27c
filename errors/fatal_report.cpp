// The report of fatal run-time errors: the handler behind rtbase/fatal.h,
// installed at the start of the start-up.  The per-thread report state (how deep the
// thread is inside writing a report, and its current error) is thread-local;
// the error stream holds the console lock while it writes.
#include "errors/fatal_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/environment.h"
#include "config/tunables.h"
#include "druv/runtime.h"
#include "errors/errors_context.h"
#include "errors/errors_report.h"
#include "errors/errors_stream.h"
#include "rtbase/init_records.h"
#include "errors/message_file_store.h"
#include "rtbase/fatal.h"

namespace druv::rtcore {

namespace {

// Turns a fatal error into a printed report and then ends the run unit or the process, so the
// failing code does not get control back. handle_fatal_error picks a function by the form of the
// error; these build a request for report_error, which chooses between the full report and a short
// fixed line. That choice rests on the reporting phase, the thread's report_state and the
// critical-section depth. The phase becomes running at priority 205 of the start-up and finalising
// at shut-down.
constexpr int kNestedErrorExitCode = 32;
constexpr int kPhaseErrorExitCode = -1;
constexpr std::string_view kDefaultContext = "druv";

struct ReportState {
  int depth = 0;  // 1 while writing a report, 2 while writing the fatal line
  int current_error = 0;
};

thread_local ReportState report_state;

// Formats one fixed line into `buffer` (no allocation: these lines are also
// written when memory is exhausted).
std::string_view fixed_line(char (&buffer)[160], const char* format, int number,
                            const char* word = "") {
  int length = std::snprintf(buffer, sizeof buffer, format, number, word);
  // snprintf returns the length the full line would have had, so it is cut to what the buffer
  // holds: a 200-byte line gives a view of 159 bytes. A negative result gives an empty view.
  return {buffer, length > 0
                      ? std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1)
                      : 0};
}

[[noreturn]] void phase_error(int error, ReportingPhase phase) {
  const char* word = phase == ReportingPhase::kStartingUp ? "initialization" : "finalization";
  char buffer[160];
  std::string_view line = fixed_line(buffer, "druv: Error %d encountered during %s\n", error, word);
  // Written straight to stderr, because the error stream is not set up until
  // error_reporting_initialise, just before the phase becomes running.
  std::fwrite(line.data(), 1, line.size(), stderr);
  end_process_now(kPhaseErrorExitCode);
}

// An error inside a report arrives with depth 1 and prints the fatal line at depth 2; an error
// inside that write arrives with depth 2 and ends the process at once, which stops the recursion.
[[noreturn]] void nested_error() {
  if (report_state.depth >= 2) end_process_now(kNestedErrorExitCode);
  report_state.depth = 2;
  char buffer[160];
  write_error_stream(fixed_line(buffer, "druv: Fatal Error while attempting to process error %d\n",
                                report_state.current_error));
  report_state.depth = 0;
  end_run_unit(kNestedErrorExitCode);
}

[[noreturn]] void critical_section_error(int error) {
  report_state.depth = 1;
  char buffer[160];
  write_error_stream(
      fixed_line(buffer, "druv: Error %d encountered in critical run-time section\n", error));
  report_state.depth = 0;
  // report_error tests critical_section_depth, so the sections are given up before the run unit
  // ends; an error raised during the ending would otherwise be sent back here.
  abandon_critical_sections();
  end_run_unit(kNestedErrorExitCode);
}

// The report with the built-in texts and no allocation, for when building
// the full one ran out of memory.
void write_plain_report(const ErrorReportRequest& request) {
  std::string_view context = request.context.empty() ? kDefaultContext : request.context;
  char buffer[400];
  // The context is a view that need not end in a NUL, hence the precision. Its limit of 256 bytes
  // leaves room in the 400 for the fixed text and the error number.
  int length = std::snprintf(buffer, sizeof buffer,
                             "\nExecution error : file '%.*s'\nerror code: %d, pc=0, call=1, "
                             "seg=0\n\n",
                             static_cast<int>(std::min<std::size_t>(context.size(), 256)),
                             context.data(), request.error);
  if (length > 0)
    write_error_stream(
        {buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1)});
}

// Builds an extra text; empty when memory is exhausted.
template <typename Build>
std::string extra_text(Build build) noexcept {
  try {
    return build();
  } catch (...) {
    return {};
  }
}

// The caller owns program_name, so a context that refers to it is still valid after the return.
ReportInput report_input(const ErrorReportRequest& request, std::string& program_name) {
  std::optional<ProgramFacts> program = current_program_facts();
  ReportInput input;
  input.error = request.error;
  input.kind = static_cast<int>(request.kind);
  input.extra = request.extra;
  input.code_position = request.code_position;
  input.extended_statuses = config::switch_level('Q', 0) || (program && program->extended_statuses);
  input.later_standard = program && program->later_standard;
  if (!request.context.empty()) {
    input.context = request.context;
  } else {
    program_name = program ? program->name : std::string(kDefaultContext);
    input.context = program_name;
  }
  return input;
}

ErrorReportRequest execution_error(int error, std::string_view extra = {}) {
  ErrorReportRequest request;
  request.error = error;
  request.extra = extra;
  return request;
}

void warn_no_memory_for_message() { write_error_stream("druv: Not enough memory for message\n"); }

// The run-time's exit procedure: frees every loaded message file.
void release_message_files() {
  message_store().release_all();
  clear_template_cache();
}

// Registered once, at priority 0: stored at 255, it runs after every other
// exit procedure.
void install_message_release() {
  static const druv_exit_procedure procedure = &release_message_files;
  static const unsigned char priority[4] = {0, 0, 0, 0};
  (void)cobpostexitproc(priority, &procedure);
}

void mark_start_up() { set_reporting_phase(ReportingPhase::kStartingUp); }
void initialise_record() { error_reporting_initialise(); }
void finalise_record(ThreadContext*) { error_reporting_finalise(); }

[[noreturn]] void report_error(const ErrorReportRequest& request) {
  ReportingPhase phase = reporting_phase();
  if (phase != ReportingPhase::kRunning) phase_error(request.error, phase);
  // Tested before the critical section: an error while critical_section_error writes its line
  // comes back with depth 1 and must go to nested_error. In the other order it would re-enter
  // critical_section_error without end.
  if (report_state.depth > 0) nested_error();
  if (critical_section_depth() > 0) critical_section_error(request.error);

  // Set before the debug hook runs, so an error raised by the hook counts as nested and the nested
  // line names this error.
  report_state.depth = 1;
  report_state.current_error = request.error;
  notify_error_debug_hook(request.error);
  int exit_code = request.error;
  try {
    std::string program_name;
    ReportInput input = report_input(request, program_name);
    FormattedReport report = format_report(input, cached_templates());
    // The formatted report carries its own number, which becomes the exit code and the number a
    // nested error would name. If formatting throws first, the request's number stays.
    report_state.current_error = exit_code = report.error_number;
    write_report(report.text);
  } catch (...) {
    write_plain_report(request);
  }
  report_state.depth = 0;
  end_run_unit(exit_code);
}

[[noreturn]] void runtime_error(int error, std::string_view context) {
  // report_error does not return, so what follows runs just for a non-empty context.
  if (context.empty()) report_error(execution_error(error));
  std::string extra = extra_text([&] { return in_routine_text(context, cached_templates()); });
  report_error(execution_error(error, extra));
}

[[noreturn]] void unsupported_operation(std::string_view what) {
  std::string extra = extra_text([&] { return unsupported_text(what, cached_templates()); });
  report_error(execution_error(error_number(RuntimeError::kNotSupported), extra));
}

[[noreturn]] void internal_error(std::string_view source_id, unsigned line) {
  std::string extra =
      extra_text([&] { return source_line_text(source_id, line, cached_templates()); });
  report_error(execution_error(error_number(RuntimeError::kInternal), extra));
}

[[noreturn]] void io_error(std::array<std::uint8_t, 2> status, std::string_view file_name) {
  // The two status bytes form one number, first byte high: '3' and '5' (0x33, 0x35) give 0x3335,
  // or 13109.
  ErrorReportRequest request = execution_error(status[0] << 8 | status[1]);
  request.kind = ReportKind::kIo;
  request.context = file_name;
  report_error(request);
}

// Three cases: a number below kFirstApiError is reported unchanged, without the routine; a mapped
// number is reported as its run-time error with a text naming the routine; the rest become
// kBadParameter.
[[noreturn]] void api_error(std::uint32_t api_error, std::string_view routine) {
  if (routine.empty()) routine = "CBL_";
  if (api_error < kFirstApiError) report_error(execution_error(static_cast<int>(api_error)));
  if (std::optional<int> mapped = runtime_error_for_api_error(api_error)) {
    std::string extra =
        extra_text([&] { return api_error_text(routine, api_error, cached_templates()); });
    report_error(execution_error(*mapped, extra));
  }
  runtime_error(error_number(RuntimeError::kBadParameter), "CBL_ERROR_API_REPORT");
}

[[noreturn]] void handle_fatal_error(const FatalError& fatal) {
  using Form = FatalError::Form;
  // The cases need no break, since the functions called are [[noreturn]]. kReport requires
  // fatal.request to be set. A form outside the list is reported by its number alone.
  switch (fatal.form) {
    case Form::kReport: report_error(*fatal.request);
    case Form::kRuntime: runtime_error(fatal.error, fatal.text);
    case Form::kProgram: report_error(execution_error(fatal.error));
    case Form::kUnsupported: unsupported_operation(fatal.text);
    case Form::kInternal: internal_error(fatal.text, fatal.line);
    case Form::kIo: io_error(fatal.status, fatal.text);
    case Form::kApi: api_error(fatal.api_error, fatal.text);
  }
  report_error(execution_error(fatal.error));
}

void install_handler() { install_fatal_error_handler(&handle_fatal_error); }

}  // namespace

// The handler comes first of all, so that an error during the start-up gets
// its start-up line from the phase.
DRUV_INIT_RECORD(install_handler, 0);
DRUV_INIT_RECORD(mark_start_up, 0);
DRUV_INIT_RECORD(initialise_record, 205);
DRUV_EXIT_RECORD(finalise_record, 205);

void error_reporting_initialise() {
  set_template_memory_warning(&warn_no_memory_for_message);
  set_up_error_stream(config::get_variable("REQUEST_METHOD").has_value());
  install_message_release();
  // Comes last, so that an error in the steps above still gets the start-up line.
  set_reporting_phase(ReportingPhase::kRunning);
}

void error_reporting_finalise() { set_reporting_phase(ReportingPhase::kFinalising); }

void reset_error_reporting_for_testing() {
  report_state = ReportState{};
  set_reporting_phase(ReportingPhase::kRunning);
}

}  // namespace druv::rtcore
