// Helpers of the configuration tests: variables set for one test and put
// back afterwards, temporary registry files, and a fresh configuration set-up.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "config/setup.h"
#include "platform/env.h"
#include "platform/thread.h"

namespace druv::config::test {

// Sets variables for the life of the object and restores their old values.
class ScopedVariables {
 public:
  ScopedVariables() = default;
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) (void)platform::set_env(name, value.value_or(""));
  }
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;

  // An empty value removes the variable.
  void set(const std::string& name, const std::string& value) {
    if (!saved_.contains(name)) saved_[name] = platform::get_env(name);
    ASSERT_TRUE(platform::set_env(name, value) || value.empty()) << name;
  }
  void remove(const std::string& name) { set(name, ""); }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A registry file in a temporary directory, removed with the object.
class TempRegistry {
 public:
  explicit TempRegistry(const std::string& contents) {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("druv-registry-" + std::to_string(platform::current_process_id()) + "-" +
             std::to_string(++counter) + ".ini");
    std::ofstream(path_, std::ios::binary) << contents;
  }
  ~TempRegistry() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// A test whose configuration is set up afresh: no registry unless the test
// names one, no COBSW unless the test sets it, no inherited guard.
class FreshConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars_.set("DRUV_REGISTRY", "/nonexistent/druv-test-registry.ini");
    vars_.remove("COBSW");
    vars_.remove("COBREG_PARSED");
    reset_set_up_for_testing();
  }
  void TearDown() override { reset_set_up_for_testing(); }

  ScopedVariables vars_;
};

}  // namespace druv::config::test
