// Environment variables set for the life of one object and put back as they
// were when it goes (a variable that was absent is removed again).  They are
// set either through the run-time's environment, which keeps its snapshot
// and the process environment in step, or in the process environment alone,
// beneath the run-time, for the tests of that environment itself.  One
// thread at a time.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "config/environment.h"
#include "platform/env.h"

namespace druv::test_support {

enum class VariableStore {
  kRunTime,  // config::set_variable: the snapshot and the process
  kProcess,  // platform::set_env: the process only
};

class ScopedVariables {
 public:
  explicit ScopedVariables(VariableStore store = VariableStore::kRunTime) : store_(store) {}
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) (void)put(name, value.value_or(""));
  }
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;

  // An empty value removes the variable.
  void set(const std::string& name, const std::string& value) {
    if (!saved_.contains(name)) saved_[name] = current(name);
    if (store_ == VariableStore::kRunTime) {
      ASSERT_EQ(config::set_variable(name, value), 0) << name;
    } else {
      // Removing a variable the system never had may be refused.
      ASSERT_TRUE(platform::set_env(name, value) || value.empty()) << name;
    }
  }
  void remove(const std::string& name) { set(name, ""); }

 private:
  std::optional<std::string> current(const std::string& name) const {
    if (store_ == VariableStore::kProcess) return platform::get_env(name);
    const auto value = config::get_variable(name);
    return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
  }
  bool put(const std::string& name, const std::string& value) const {
    if (store_ == VariableStore::kProcess) return platform::set_env(name, value);
    return config::set_variable(name, value) == 0;
  }

  VariableStore store_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace druv::test_support
