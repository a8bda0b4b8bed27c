/*
 * Hands the call-by-name code its per-thread context, the lock and identity of the current
 * program, and the report of an error that names an entry. The lock, caching and instance queries
 * each start from current_program() and have a fallback for callers outside a program. Error
 * reports pass through report_entry_name() first, so the name is already cut when the request is
 * built.
 */
#include "callname/callname_context.h"

#include <cstdio>

#include "rtbase/fatal.h"
#include "rtbase/init_records.h"
#include "rtbase/program.h"
#include "startup/program_registry.h"
#include "startup/startup.h"
#include "rtbase/thread_data.h"

namespace druv::rtcore {
namespace {

constexpr std::size_t kReportLimit = 260;
constexpr const char* kReportTemplate =
    "\n%s error : file '%s'\nerror code: %s, pc=%X, call=%d, seg=%d\n";

// The key of the call-name context; it lives for the whole process, so the
// context can be used as long as the run-time can be called.
TypedThreadDataKey<CallNameContext>& context_key() {
  static auto* key = new TypedThreadDataKey<CallNameContext>();
  return *key;
}

void callname_context_key_initialise() { (void)context_key(); }

}  // namespace

CallNameContext& callname_context() { return context_key().get(); }

RtLock& current_cache_lock() {
  if (ProgramDescriptor* program = current_program()) return program_lock(*program);
  static auto* outside = new RtLock(kLockKindDefault | kLockUnlisted);
  return *outside;
}

bool current_program_caches() { return current_program() != nullptr; }

const void* current_program_instance() {
  ProgramDescriptor* program = current_program();
  return program != nullptr ? program->registration.instance : nullptr;
}

void ensure_callname_runtime() { ensure_runtime_started(); }

std::string report_entry_name(int error, std::string_view entry) {
  char code[16];
  std::snprintf(code, sizeof(code), "%d", error);
  // The template is measured with an empty file name: with error 105 it takes 64 characters,
  // leaving 196 for the name. A name of 200 characters is then cut to 193 and gets "...", which
  // makes 196 again.
  const int overhead = std::snprintf(nullptr, 0, kReportTemplate, "Execution", "", code, 0u, 1, 0);
  const std::size_t budget = kReportLimit - static_cast<std::size_t>(overhead);
  if (entry.size() <= budget) return std::string(entry);
  std::string cut(entry.substr(0, budget - 3));
  cut += "...";
  return cut;
}

void report_entry_error(int error, std::string_view entry) {
  const std::string name = report_entry_name(error, entry);
  ErrorReportRequest request;
  request.error = error;
  request.kind = ReportKind::kExecution;
  request.context = name;
  report_runtime_error(request);
}

DRUV_INIT_RECORD(callname_context_key_initialise, 199);

}  // namespace druv::rtcore
