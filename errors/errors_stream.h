// The error stream: where run-time error reports and the run-time's fatal
// lines are written.
//
// It is standard error, except
//   - when REQUEST_METHOD was set at start-up (the program runs as a web
//     server gateway): standard output, and the first output is preceded by
//     "Content-type: text/plain\n\n";
//   - when switch S bit 5 (console_redirection) is on and switch I bit 2
//     (errors_to_stderr) is off: standard output.
// A report is written as "<report>\n\n".  When switch K bit 4 is on, "Press
// any key to continue...\n" then goes to standard error and one character
// is read from standard input.
//
// Threads: output is written under the console lock (re-entrant, so that a
// report raised while the same thread writes one does not deadlock).
#pragma once

#include <string_view>

namespace druv::rtcore {

enum class ErrorStreamTarget { kStandardError, kStandardOutput };

struct ErrorStreamSettings {
  bool gateway = false;              // REQUEST_METHOD set at start-up
  bool console_redirection = false;  // switch S bit 5
  bool errors_to_stderr = false;     // switch I bit 2
};

ErrorStreamTarget choose_error_stream(const ErrorStreamSettings& settings);

// Taken at start-up: whether REQUEST_METHOD is set.
void set_up_error_stream(bool gateway);
bool error_stream_is_gateway();

// Writes `text` as it stands to the error stream (header first when due).
void write_error_stream(std::string_view text);
// Writes a report: "<report>\n\n", then the key-press pause of switch K.
void write_report(std::string_view report);

// Forgets that the gateway header was written (tests).
void reset_error_stream_for_testing();

}  // namespace druv::rtcore
