/*
 * Gives the call-by-name code one context per thread and one process-wide cache lock, and reports
 * entry errors. An entry name is shortened to fit the report text before it reaches
 * raise_runtime_error(), which ends the process.
 */
#include "rtcore/callname_context.h"

#include <cstdio>

#include "config/setup.h"
#include "rtcore/fatal.h"

namespace druv::rtcore {
namespace {

constexpr std::size_t kReportLimit = 260;
constexpr const char* kReportTemplate =
    "\n%s error : file '%s'\nerror code: %s, pc=%X, call=%d, seg=%d\n";

}  // namespace

CallNameContext& callname_context() {
  thread_local CallNameContext context;
  return context;
}

CallNameLock& current_cache_lock() {
  static CallNameLock* lock = new CallNameLock;
  return *lock;
}

bool current_program_caches() { return false; }

const void* current_program_instance() { return nullptr; }

void ensure_callname_runtime() { config::ensure_set_up(); }

std::string report_entry_name(int error, std::string_view entry) {
  char code[16];
  std::snprintf(code, sizeof(code), "%d", error);
  // Measures the report text with an empty name; code 105 gives 64 characters, leaving 196 for the
  // name. A longer one keeps its first 193 characters plus three dots.
  const int overhead = std::snprintf(nullptr, 0, kReportTemplate, "Execution", "", code, 0u, 1, 0);
  const std::size_t budget = kReportLimit - static_cast<std::size_t>(overhead);
  if (entry.size() <= budget) return std::string(entry);
  std::string cut(entry.substr(0, budget - 3));
  cut += "...";
  return cut;
}

void report_entry_error(int error, std::string_view entry) {
  raise_runtime_error(static_cast<RuntimeError>(error), report_entry_name(error, entry));
}

}  // namespace druv::rtcore
