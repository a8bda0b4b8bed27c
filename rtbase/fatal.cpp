// The entry to fatal run-time errors for every layer: each call becomes a
// FatalError handed to the handler that error reporting installed.
#include "rtbase/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace druv::rtcore {
namespace {

// A parent process sees this as exit status 255, since the system keeps the low eight bits.
constexpr int kPhaseErrorExitCode = -1;

std::atomic<FatalErrorHandler> g_handler{nullptr};

// Every raise function ends here. The acquire load pairs with the release store in
// install_fatal_error_handler, so a thread that sees the handler also sees what was written before
// it was installed. If a handler did return, control would fall through to the start-up message
// and exit.
[[noreturn]] void raise(const FatalError& error) {
  if (FatalErrorHandler handler = g_handler.load(std::memory_order_acquire)) handler(error);
  // No report is possible yet: the start-up has not reached error reporting.
  const int number = error.form == FatalError::Form::kReport && error.request != nullptr
                         ? error.request->error
                         : error.error;
  std::fprintf(stderr, "druv: Error %d encountered during initialization\n", number);
  // _Exit skips the usual flushing of streams, as well as atexit functions and static destructors,
  // so pending output is written out first.
  std::fflush(nullptr);
  std::_Exit(kPhaseErrorExitCode);
}

// Fills the fields common to the forms; callers add the rest. The text is a view, not a copy, and
// stays valid because the raising caller never gets control back.
FatalError with(FatalError::Form form, int error, std::string_view text = {}) {
  FatalError fatal;
  fatal.form = form;
  fatal.error = error;
  fatal.text = text;
  return fatal;
}

}  // namespace

void install_fatal_error_handler(FatalErrorHandler handler) {
  g_handler.store(handler, std::memory_order_release);
}

void report_runtime_error(const ErrorReportRequest& request) {
  FatalError fatal = with(FatalError::Form::kReport, request.error);
  // Points at the caller's own request, which outlives its use because raise does not return.
  fatal.request = &request;
  raise(fatal);
}

void raise_runtime_error(RuntimeError error, std::string_view context) {
  raise_runtime_error(error_number(error), context);
}

void raise_runtime_error(int error, std::string_view context) {
  raise(with(FatalError::Form::kRuntime, error, context));
}

void raise_program_error(int error) { raise(with(FatalError::Form::kProgram, error)); }

void raise_unsupported_operation(std::string_view what) {
  raise(with(FatalError::Form::kUnsupported, error_number(RuntimeError::kNotSupported), what));
}

void raise_internal_error(std::string_view source_id, unsigned line) {
  FatalError fatal = with(FatalError::Form::kInternal, error_number(RuntimeError::kInternal), source_id);
  fatal.line = line;
  raise(fatal);
}

void raise_io_error(std::array<std::uint8_t, 2> status, std::string_view file_name) {
  // Packs the status high byte first: the characters '3' and '5' (0x33, 0x35) give 0x3335, or
  // 13109.
  FatalError fatal = with(FatalError::Form::kIo, status[0] << 8 | status[1], file_name);
  fatal.status = status;
  raise(fatal);
}

void raise_api_error(std::uint32_t api_error, std::string_view routine) {
  FatalError fatal = with(FatalError::Form::kApi, static_cast<int>(api_error), routine);
  // The number is kept twice: as the int that the start-up message prints, and unsigned as it came
  // for the handler.
  fatal.api_error = api_error;
  raise(fatal);
}

}  // namespace druv::rtcore
