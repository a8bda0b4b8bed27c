// Bindings: a stub resolves its target once and keeps the address; the
// library's EXTFH stub reaches whatever entry is registered as QVFH.
#include <gtest/gtest.h>

#include <cstdlib>

#include "callname_test_support.h"
#include "callname/callname_binding.h"
#include "callname/callname_entries.h"

namespace druv::rtcore {
namespace {

using testing::report_pattern;
using testing::searches_made;

std::int32_t plus_fifty(std::int32_t* value) { return *value + 50; }

std::int32_t fake_routing(void* operation_code, void* file_control) {
  auto* op = static_cast<unsigned char*>(operation_code);
  return op[0] == 0xFA && op[1] == 0xF5 && file_control != nullptr ? 77 : 1;
}

TEST(BindingStub, ResolvesItsTargetOnceAndKeepsTheAddress) {
  ASSERT_TRUE(register_entry("BDFIFTY", &plus_fifty));
  BindingStub stub{"TESTSTUB", "bdFifty"};
  EXPECT_FALSE(stub.bound());
  const std::uint32_t before = searches_made();
  std::int32_t value = 1;
  EXPECT_EQ(stub.call<testing::ValueEntry>(&value), 51);
  EXPECT_TRUE(stub.bound());
  EXPECT_EQ(searches_made(), before + 1);
  value = 2;
  EXPECT_EQ(stub.call<testing::ValueEntry>(&value), 52);
  EXPECT_EQ(searches_made(), before + 1);
}

TEST(BindingStub, TheLibrarysStubTableBindsExtfhToQvfh) {
  BindingStub* stub = find_binding_stub("EXTFH");
  ASSERT_NE(stub, nullptr);
  EXPECT_STREQ(stub->target(), "qVFH");
  EXPECT_EQ(find_binding_stub("QVFH"), nullptr);
}

// Registers a stand-in for the routing layer as QVFH and calls EXTFH twice;
// exits 0 when both calls reached it and the stub is bound.
[[noreturn]] void call_extfh_with_a_registered_qvfh() {
  if (!register_entry("QVFH", &fake_routing)) std::exit(2);
  unsigned char operation[2] = {0xFA, 0xF5};
  unsigned char file_control[8] = {};
  const bool first = call_extfh(operation, file_control) == 77;
  const bool again = call_extfh(operation, file_control) == 77;
  std::exit(first && again && find_binding_stub("EXTFH")->bound() ? 0 : 1);
}

TEST(BindingStubDeathTest, ExtfhReachesTheEntryRegisteredAsQvfh) {
  EXPECT_EXIT(call_extfh_with_a_registered_qvfh(), ::testing::ExitedWithCode(0), "");
}

TEST(BindingStubDeathTest, AnUnknownTargetIsError173) {
  BindingStub stub{"TESTSTUB", "BDNOWHERE"};
  EXPECT_DEATH(stub.address(), report_pattern(173, "BDNOWHERE"));
}

}  // namespace
}  // namespace druv::rtcore
