// The forwarding entries: the module of the same name is loaded from the
// program search path on the first call and its entry receives the argument
// unchanged; a missing module is run-time error 198.
#include <gtest/gtest.h>

#include <cstdint>

#include "callname_test_support.h"
#include "druv/callname.h"

namespace {

using druv::rtcore::testing::report_pattern;

TEST(ForwardingEntry, PassesItsArgumentToTheModulesEntry) {
  std::int32_t value = 21;
  EXPECT_EQ(CCIAP32(&value), 42);
  value = -4;
  EXPECT_EQ(CCIAP32(&value), -8);
}

TEST(ForwardingEntryDeathTest, AMissingModuleIsError198NamingIt) {
  std::int32_t value = 1;
  EXPECT_DEATH(CCITC32(&value), report_pattern(198, "CCITC32"));
  EXPECT_DEATH(CCIDE32(&value), report_pattern(198, "CCIDE32"));
}

}  // namespace
