// Test environment of the call-by-name tests: the test modules' directory
// goes on COBPATH before anything searches, and the library's entry table
// is registered as at the first program registration.  Also the checks of
// what the program search path does to the environment.
#include "config/environment.h"

#include <cstdlib>

#include "callname_test_support.h"
#include "callname/callname_context.h"
#include "callname/callname_entries.h"
#include "callname/searchers_disk.h"

namespace druv::rtcore::testing {

std::uint32_t searches_made() { return callname_context().search_count; }

namespace {

class CallNameEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(config::set_variable("COBPATH", cobpath_directory()), 0);
    register_library_entries();
  }
};

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new CallNameEnvironment);

// Builds the search path afresh with COBPATH unset and program search order
// `order`; exits 0 when COBPATH then reads `expected` ("" for unset) and the
// path does not contain ".".
[[noreturn]] void build_without_cobpath(int order, const char* expected) {
  config::mutable_tunables().program_search_order = order;
  if (config::set_variable("COBPATH", "") != 0) std::exit(2);
  forget_program_search_path_for_testing();
  for (const std::string& directory : program_search_path()) {
    if (directory == ".") std::exit(3);
  }
  auto value = config::get_variable("COBPATH");
  const char* process_value = std::getenv("COBPATH");
  if (*expected == '\0') std::exit(!value && process_value == nullptr ? 0 : 4);
  const bool same = value && *value == expected && process_value != nullptr &&
                    std::string(process_value) == expected;
  std::exit(same ? 0 : 5);
}

TEST(ProgramSearchPathDeathTest, UnsetCobpathBecomesDotWithTheDefaultOrder) {
  EXPECT_EXIT(build_without_cobpath(4, "."), ::testing::ExitedWithCode(0), "");
}

TEST(ProgramSearchPathDeathTest, OrderThreeLeavesCobpathUnset) {
  EXPECT_EXIT(build_without_cobpath(3, ""), ::testing::ExitedWithCode(0), "");
}

TEST(ProgramSearchPath, TheProcessPathStartsWithCobpath) {
  const auto& path = program_search_path();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), cobpath_directory());
}

}  // namespace
}  // namespace druv::rtcore::testing
