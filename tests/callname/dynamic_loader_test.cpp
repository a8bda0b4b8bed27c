// The platform's dynamic loader as call by name uses it: objects only by
// path, only their own symbols, symbol kinds, and module paths.
#include "platform/dynamic_loader.h"

#include <gtest/gtest.h>

#include "callname_test_support.h"

namespace druv::platform {
namespace {

using rtcore::testing::cobpath_directory;
using rtcore::testing::elsewhere_directory;

TEST(DynamicLoader, OpensOnlyByPath) {
  std::string error;
  EXPECT_FALSE(SharedObject::open("CNDISK01.so", SharedObject::Scope::kLocal, &error));
  EXPECT_NE(error.find("not a path"), std::string::npos);
  EXPECT_FALSE(SharedObject::open(cobpath_directory() + "/CNBROKEN.so", SharedObject::Scope::kLocal,
                                  &error));
  EXPECT_FALSE(error.empty());
}

TEST(DynamicLoader, FindsOnlyTheObjectsOwnSymbolsWithTheirKind) {
  auto object =
      SharedObject::open(elsewhere_directory() + "/CNPROC04.so", SharedObject::Scope::kLocal);
  ASSERT_TRUE(object);
  auto code = object->find_own_symbol("CNPROC04");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->kind, SymbolKind::kCode);
  auto data = object->find_own_symbol("CNPROCDATA");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->kind, SymbolKind::kData);
  // The C library is a dependency of the object, not part of it.
  EXPECT_FALSE(object->find_own_symbol("strlen"));
  EXPECT_FALSE(object->find_own_symbol("NOSUCHSYMBOL"));
  EXPECT_EQ(module_path_of(code->address), elsewhere_directory() + "/CNPROC04.so");
}

TEST(DynamicLoader, ProcessSymbolsComeFromOtherModules) {
  auto found = find_process_symbol("strlen");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kind, SymbolKind::kCode);
  EXPECT_FALSE(find_process_symbol("NOSUCHSYMBOL"));
}

TEST(DynamicLoader, KnowsTheMainExecutableAndRegularFiles) {
  auto main = main_executable_path();
  ASSERT_TRUE(main);
  EXPECT_EQ(library_module_path(), main);  // the tests link the library in
  EXPECT_TRUE(is_regular_file(*main));
  EXPECT_FALSE(is_regular_file(cobpath_directory()));
  EXPECT_FALSE(is_regular_file(cobpath_directory() + "/NOSUCHFILE.so"));
}

}  // namespace
}  // namespace druv::platform
