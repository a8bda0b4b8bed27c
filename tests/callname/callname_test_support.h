// Shared pieces of the call-by-name tests: where the test modules are, and
// scoped changes of the tunables that govern names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/tunables.h"
#include "callname/callname_records.h"

namespace druv::rtcore::testing {

// Directory on COBPATH with the test modules, and one on no search path.
inline std::string cobpath_directory() { return DRUV_CALLNAME_COBPATH; }
inline std::string elsewhere_directory() { return DRUV_CALLNAME_ELSEWHERE; }

using ValueEntry = std::int32_t(std::int32_t*);

// Calls a resolved entry of the test modules with `value`.
inline std::int32_t call_value(void* address, std::int32_t value) {
  return reinterpret_cast<ValueEntry*>(address)(&value);
}

class ScopedSwitchM {
 public:
  explicit ScopedSwitchM(bool on) : saved_(byte()) {
    byte() = static_cast<std::uint8_t>(on ? (saved_ | 1) : (saved_ & ~1));
  }
  ~ScopedSwitchM() { byte() = saved_; }

 private:
  static std::uint8_t& byte() { return config::mutable_tunables().upper_switches['M' - 'A']; }
  std::uint8_t saved_;
};

class ScopedCaseSensitivity {
 public:
  explicit ScopedCaseSensitivity(bool on) : saved_(config::mutable_tunables().case_sensitivity) {
    config::mutable_tunables().case_sensitivity = on ? 1 : 0;
  }
  ~ScopedCaseSensitivity() { config::mutable_tunables().case_sensitivity = saved_; }

 private:
  std::uint8_t saved_;
};

// A death-test pattern for the report of run-time error `error` that names
// `name` (a pattern itself), in either order.
inline std::string report_pattern(int error, const std::string& name) {
  const std::string number = std::to_string(error);
  return "(" + number + ".*" + name + ")|(" + name + ".*" + number + ")";
}

// Searches made by this thread so far.
std::uint32_t searches_made();

}  // namespace druv::rtcore::testing
