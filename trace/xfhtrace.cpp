// XFHTRACE: the trace routine that ships with druv, in its own shared library
// (libxfhtrace.so beside libdruv.so, where the handler's call by name finds
// it).  It writes one line per traced operation to the trace log and, when
// asked, a summary per file and operation when the process ends.
//
// Log file: the name a name request gave (TRACEFILENAME in the handler's
// configuration), else the environment variable DRUV_TRACE_LOG, else
// "xfhtrace.log" in the current directory.  It is opened for appending at the
// first line; every line is one write, so several processes can share one
// log.  A log that cannot be opened is not tried again until a name request
// names another.  DRUV_TRACE_SUMMARY set to anything but blank, 0 or OFF
// asks for the summary.
//
// Timing: the "before" request of an operation starts its clock (kept per
// thread and FileControl) and the "after" request ends it and writes the
// line.  An OPEN is reported only once the file is open, so its time covers
// only the rest of that call.
//
// Threads: any; the log and the summary are shared under one mutex, the
// operations in flight are per thread.  State is never destroyed, so calls
// made while the process ends still find it.
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "druv/export.h"
#include "druv/filecontrol.h"
#include "druv/trace.h"
#include "operation_names.h"
#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/thread.h"
#include "summary.h"
#include "trace_line.h"

namespace druvtrace {
namespace {

constexpr std::size_t kMostInFlight = 64;
constexpr std::size_t kMostLogName = 1024;
constexpr const char* kDefaultLog = "xfhtrace.log";

struct InFlight {
  const std::uint8_t* file_control;
  std::uint8_t family;
  std::uint8_t code;
  std::uint64_t started_ns;
};

thread_local std::vector<InFlight> in_flight;

struct Log {
  std::mutex mutex;
  std::string requested_name;  // from a name request
  druv::platform::AppendFile file;
  bool open_failed = false;
  bool summary_wanted = false;
  bool summary_written = false;
  Summary summary;
};

bool asks_for_summary(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string word;
  for (char c : *value) {
    if (c != ' ') word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return !word.empty() && word != "0" && word != "OFF";
}

Log& log() {
  static Log* state = [] {
    auto* l = new Log;
    l->summary_wanted = asks_for_summary(druv::platform::get_env("DRUV_TRACE_SUMMARY"));
    return l;
  }();
  return *state;
}

std::string log_name(const Log& l) {
  if (!l.requested_name.empty()) return l.requested_name;
  if (auto name = druv::platform::get_env("DRUV_TRACE_LOG"); name && !name->empty()) return *name;
  return kDefaultLog;
}

// Under the log's mutex.
void append(Log& l, const std::string& line) {
  if (!l.file.is_open()) {
    if (l.open_failed) return;
    if (l.file.open(log_name(l)) != 0) {
      l.open_failed = true;
      return;
    }
  }
  (void)l.file.append(line);
}

LineHeader header_now() {
  return {druv::platform::local_timestamp(), druv::platform::current_process_id(),
          druv::platform::current_thread_id()};
}

void name_log(const unsigned char* request) {
  std::uint16_t length;
  std::memcpy(&length, request + DRUV_TRACE_NAME_LENGTH, sizeof length);
  const char* name;
  std::memcpy(&name, request + DRUV_TRACE_ADDRESS, sizeof name);
  if (name == nullptr || length == 0 || length > kMostLogName) return;
  std::string text(name, length);
  text.erase(text.find_last_not_of(' ') + 1);
  if (text.empty()) return;
  Log& l = log();
  const std::lock_guard<std::mutex> hold(l.mutex);
  l.requested_name = std::move(text);
  l.file.close();
  l.open_failed = false;
}

void operation_started(const std::uint8_t* fcd, std::uint8_t family, std::uint8_t code) {
  if (in_flight.size() >= kMostInFlight) in_flight.erase(in_flight.begin());
  in_flight.push_back({fcd, family, code, druv::platform::monotonic_ns()});
}

std::optional<std::uint64_t> operation_time(const std::uint8_t* fcd, std::uint8_t family,
                                            std::uint8_t code) {
  const std::uint64_t now = druv::platform::monotonic_ns();
  for (auto it = in_flight.rbegin(); it != in_flight.rend(); ++it) {
    if (it->file_control == fcd && it->family == family && it->code == code) {
      const std::uint64_t took = now - it->started_ns;
      in_flight.erase(std::next(it).base());
      return took;
    }
  }
  return std::nullopt;
}

void operation_ended(const std::uint8_t* fcd, std::uint8_t family, std::uint8_t code) {
  OperationLine line;
  line.nanoseconds = operation_time(fcd, family, code);
  line.header = header_now();
  const std::string file = file_name_of(fcd);
  line.file = file;
  line.family = family;
  line.code = code;
  if (operation_name(family, code).record_operation) line.key = key_of(fcd);
  line.status[0] = fcd[DRUV_FC_FILE_STATUS];
  line.status[1] = fcd[DRUV_FC_FILE_STATUS + 1];
  const std::string text = format_line(line);
  Log& l = log();
  const std::lock_guard<std::mutex> hold(l.mutex);
  append(l, text);
  if (l.summary_wanted) l.summary.add(file, family, code, line.nanoseconds.value_or(0));
}

void trace_operation(const unsigned char* request) {
  const std::uint8_t* fcd;
  std::memcpy(&fcd, request + DRUV_TRACE_ADDRESS, sizeof fcd);
  if (fcd == nullptr) return;
  const std::uint8_t family = request[DRUV_TRACE_OPERATION_CODE];
  const std::uint8_t code = request[DRUV_TRACE_OPERATION_CODE + 1];
  if (request[DRUV_TRACE_PHASE] == DRUV_TRACE_PHASE_BEFORE) {
    operation_started(fcd, family, code);
  } else {
    operation_ended(fcd, family, code);
  }
}

void write_summary() {
  Log& l = log();
  const std::lock_guard<std::mutex> hold(l.mutex);
  if (!l.summary_wanted || l.summary_written || l.summary.empty()) return;
  l.summary_written = true;
  for (const std::string& line : l.summary.lines(header_now())) append(l, line);
}

// Writes the summary when the process ends (or the module is unloaded).
struct SummaryAtExit {
  ~SummaryAtExit() { write_summary(); }
} summary_at_exit;

}  // namespace
}  // namespace druvtrace

DRUV_EXPORT int32_t XFHTRACE(unsigned char* request) {
  if (request == nullptr) return 0;
  switch (request[DRUV_TRACE_FUNCTION]) {
    case DRUV_TRACE_FUNCTION_OPERATION:
      druvtrace::trace_operation(request);
      break;
    case DRUV_TRACE_FUNCTION_NAME_FILE:
      druvtrace::name_log(request);
      break;
    default:
      break;
  }
  return 0;
}
