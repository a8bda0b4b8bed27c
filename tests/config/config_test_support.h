// Helpers of the configuration tests: variables of the process environment
// set for one test and put back afterwards (from the shared test support),
// temporary registry files, and a fresh configuration set-up.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/setup.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace druv::config::test {

using test_support::ScopedVariables;
using test_support::VariableStore;

// A registry file in a temporary directory, removed with the object.
class TempRegistry {
 public:
  explicit TempRegistry(const std::string& contents)
      : dir_("druv-registry"), path_(dir_.write("registry.ini", contents)) {}
  const std::string& path() const { return path_; }

 private:
  test_support::TempDir dir_;
  std::string path_;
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

  // Beneath the run-time's environment, which these tests examine.
  ScopedVariables vars_{VariableStore::kProcess};
};

}  // namespace druv::config::test
