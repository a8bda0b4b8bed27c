// The forwarding entries of the product library itself: libdruv.so loaded
// in a child as a program would load it, with the test modules on COBPATH.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "callname_test_support.h"
#include "platform/dynamic_loader.h"

namespace druv::rtcore {
namespace {

using testing::report_pattern;
using Forwarding = std::int32_t(void*);

Forwarding* product_entry(const char* name) {
  static auto library =
      platform::SharedObject::open(DRUV_CALLNAME_LIBRARY, platform::SharedObject::Scope::kLocal);
  if (!library) std::_Exit(2);
  // Closing it while the process exits would leave its memory unreachable
  // for the leak checker.
  library->keep_loaded();
  auto symbol = library->find_own_symbol(name);
  if (!symbol || symbol->kind != platform::SymbolKind::kCode) std::_Exit(3);
  return reinterpret_cast<Forwarding*>(symbol->address);
}

[[noreturn]] void forward_through_the_product() {
  std::int32_t value = 21;
  const std::int32_t result = product_entry("CCIAP32")(&value);
  std::fprintf(stderr, "[%d]", result);
  std::fflush(stderr);
  std::_Exit(result == 42 ? 0 : 1);
}

[[noreturn]] void forward_to_a_missing_module() {
  std::int32_t value = 1;
  (void)product_entry("CCINB32")(&value);
  std::_Exit(0);
}

TEST(ProductLibraryDeathTest, ForwardsToTheModuleOnCobpath) {
  EXPECT_EXIT(forward_through_the_product(), ::testing::ExitedWithCode(0), "\\[42\\]");
}

TEST(ProductLibraryDeathTest, AMissingModuleEndsTheRunUnitWith198) {
  EXPECT_EXIT(forward_to_a_missing_module(), ::testing::ExitedWithCode(198),
              report_pattern(198, "CCINB32"));
}

}  // namespace
}  // namespace druv::rtcore
