// The error stream over the C library's standard streams.  The console lock
// below is the one lock of this module.
#include "errors/errors_stream.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "config/tunables.h"
#include "platform/sync.h"
#include "errors/message_file_templates.h"

namespace druv::rtcore {

namespace {

// Chooses where error output goes and writes it there, flushing after each text. Settings are read
// afresh for every write, while the gateway flag and the header flag sit in one shared state
// object. Reports go through the same path as plain text, with an optional pause afterwards.
constexpr std::string_view kGatewayHeader = "Content-type: text/plain\n\n";

struct StreamState {
  platform::Mutex console_lock{platform::Mutex::Kind::kRecursive};
  std::atomic<bool> gateway{false};
  bool header_written = false;
};

StreamState& state() {
  // Allocated once and never deleted, so it stays usable for errors written while static objects
  // are being destroyed at exit.
  static StreamState* instance = new StreamState;
  return *instance;
}

void put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

ErrorStreamSettings current_settings() {
  return {state().gateway.load(), config::console_redirection(), config::errors_to_stderr()};
}

}  // namespace

ErrorStreamTarget choose_error_stream(const ErrorStreamSettings& settings) {
  if (settings.gateway) return ErrorStreamTarget::kStandardOutput;
  if (settings.console_redirection && !settings.errors_to_stderr)
    return ErrorStreamTarget::kStandardOutput;
  return ErrorStreamTarget::kStandardError;
}

void set_up_error_stream(bool gateway) { state().gateway.store(gateway); }

bool error_stream_is_gateway() { return state().gateway.load(); }

void write_error_stream(std::string_view text) {
  StreamState& s = state();
  platform::MutexLock lock(s.console_lock);
  ErrorStreamSettings settings = current_settings();
  std::FILE* stream =
      choose_error_stream(settings) == ErrorStreamTarget::kStandardOutput ? stdout : stderr;
  // In gateway mode the chosen stream is also standard output, so the header and the text keep
  // their order. The flag is read and set under the lock, which keeps two threads from both
  // writing the header.
  if (settings.gateway && !s.header_written) {
    s.header_written = true;
    put(stdout, kGatewayHeader);
  }
  put(stream, text);
  std::fflush(stream);
}

void write_report(std::string_view report) {
  StreamState& s = state();
  // Held across the text, the prompt and the key press, so other threads' output cannot come
  // between them. write_error_stream takes the lock again, which is why it must be recursive.
  platform::MutexLock lock(s.console_lock);
  std::string text(report);
  text.append("\n\n");
  write_error_stream(text);
  if (config::switch_level('K', 4)) {
    put(stderr, template_text(kTemplatePressAnyKey));
    std::fflush(stderr);
    (void)std::fgetc(stdin);
  }
}

void reset_error_stream_for_testing() {
  StreamState& s = state();
  platform::MutexLock lock(s.console_lock);
  s.header_written = false;
}

}  // namespace druv::rtcore
