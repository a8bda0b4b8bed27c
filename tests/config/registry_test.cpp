// The registry stand-in: keys, values, types and capacities read from a
// registry file.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

namespace druv::platform {
namespace {

using config::test::ScopedVariables;
using config::test::TempRegistry;
using config::test::VariableStore;

// Checks how RegistryKey opens keys and reads values and subkeys from a registry file. The fixture
// hands this sample text to TempRegistry and points the registry file variable at it, so that each
// fixture test opens keys from the same content. The enumeration tests go by index and therefore
// depend on the order of the lines here: a value added to or moved within an Environment section
// changes their expected results. The last test leaves the sample out and covers a missing file
// and the default path.
constexpr const char* kFile = R"(; comment line
# another comment
[HKEY_LOCAL_MACHINE\Software\Orbis Vanta\Environment]
COBDIR=C:\cobol
  SPACED NAME  =  value with spaces  
PLAIN=string:expand:not expanded
EXPANDED=expand:%HOME%\bin
EMPTY=
[hkey_local_machine\SOFTWARE\orbis vanta\Tessaline\3.0\Product]
Version=1.2
[HKEY_LOCAL_MACHINE\Software\Orbis Vanta\Environment]
COBDIR=D:\later
[HKEY_NOWHERE\Software]
IGNORED=1
[HKEY_CURRENT_USER\Software\Other]
USER=yes
)";

class RegistryTest : public ::testing::Test {
 protected:
  // Members are constructed before SetUp runs, so file_ can already give its path here.
  void SetUp() override { vars_.set(kRegistryFileVariable, file_.path()); }
  ScopedVariables vars_{VariableStore::kProcess};
  TempRegistry file_{kFile};
};

TEST_F(RegistryTest, KeysOpenCaseInsensitivelyUnderTheirRoot) {
  EXPECT_TRUE(RegistryKey::open(RegistryRoot::kLocalMachine, "software\\ORBIS VANTA"));
  // Tessaline has no header of its own; it exists because a longer path in the file passes through
  // it.
  EXPECT_TRUE(RegistryKey::open(RegistryRoot::kLocalMachine, "Software\\Orbis Vanta\\Tessaline"));
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::kCurrentUser, "Software\\Orbis Vanta"));
  EXPECT_TRUE(RegistryKey::open(RegistryRoot::kCurrentUser, "Software\\Other"));
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::kLocalMachine, "Software\\Missing"));
  auto root = RegistryKey::open(RegistryRoot::kLocalMachine, "Software\\Orbis Vanta");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->open_subkey("tessaline\\3.0\\PRODUCT"));
}

TEST_F(RegistryTest, ValuesEnumerateInFileOrderWithTheirTypes) {
  auto env = RegistryKey::open(RegistryRoot::kLocalMachine, "Software\\Orbis Vanta\\Environment");
  ASSERT_TRUE(env);
  struct Expected {
    const char* name;
    RegistryType type;
    const char* data;
  };
  // Spaces around a name are dropped but those in the data are kept. One type prefix is taken off,
  // so "string:expand:not expanded" keeps its inner "expand:", and an expand value comes back with
  // %HOME% still in place.
  const Expected expected[] = {
      {"COBDIR", RegistryType::kString, "D:\\later"},  // a repeated value replaces in place
      {"SPACED NAME", RegistryType::kString, "  value with spaces  "},
      {"PLAIN", RegistryType::kString, "expand:not expanded"},
      {"EXPANDED", RegistryType::kExpandString, "%HOME%\\bin"},
      {"EMPTY", RegistryType::kString, ""},
  };
  std::uint32_t index = 0;
  for (const Expected& e : expected) {
    RegistryValue value;
    // A failed read leaves nothing meaningful to compare, so the test stops here instead of going
    // on to the checks below.
    ASSERT_EQ(env->enum_value(index++, 260, 1024, value), RegistryResult::kOk) << e.name;
    EXPECT_EQ(value.name, e.name);
    EXPECT_EQ(value.type, e.type);
    EXPECT_EQ(value.data, e.data);
  }
  RegistryValue value;
  // The index is now 5. The second Environment section merged into the first, so its COBDIR took
  // over index 0 and added no sixth value.
  EXPECT_EQ(env->enum_value(index, 260, 1024, value), RegistryResult::kNoMoreItems);
}

TEST_F(RegistryTest, CapacitiesCountTheTerminatingNul) {
  auto env = RegistryKey::open(RegistryRoot::kLocalMachine, "Software\\Orbis Vanta\\Environment");
  ASSERT_TRUE(env);
  RegistryValue value;
  EXPECT_EQ(env->enum_value(0, 7, 1024, value), RegistryResult::kOk);  // "COBDIR" + NUL
  // Six characters leave no room for the NUL, and the result is kMoreData although the data
  // capacity is ample.
  EXPECT_EQ(env->enum_value(0, 6, 1024, value), RegistryResult::kMoreData);
  EXPECT_EQ(env->enum_value(0, 260, 9, value), RegistryResult::kOk);  // "D:\later" + NUL
  EXPECT_EQ(env->enum_value(0, 260, 8, value), RegistryResult::kMoreData);
  // A look-up by name ignores case and takes a data capacity but none for the name. The data limit
  // is the same as in enumeration: eight characters and the NUL need 9.
  EXPECT_EQ(env->query_value("cobdir", 9, value), RegistryResult::kOk);
  EXPECT_EQ(env->query_value("cobdir", 8, value), RegistryResult::kMoreData);
  EXPECT_EQ(env->query_value("nothing", 100, value), RegistryResult::kNotFound);
}

TEST_F(RegistryTest, SubkeysEnumerateByIndex) {
  auto tessaline =
      RegistryKey::open(RegistryRoot::kLocalMachine, "Software\\Orbis Vanta\\Tessaline\\3.0");
  ASSERT_TRUE(tessaline);
  std::string name;
  EXPECT_EQ(tessaline->enum_subkey(0, 260, name), RegistryResult::kOk);
  // The name comes back in the spelling of the file. The Version line belongs to Product as a
  // value and does not count as a subkey.
  EXPECT_EQ(name, "Product");
  // "Product" has seven characters and needs a capacity of 8.
  EXPECT_EQ(tessaline->enum_subkey(0, 7, name), RegistryResult::kMoreData);
  EXPECT_EQ(tessaline->enum_subkey(1, 260, name), RegistryResult::kNoMoreItems);
}

TEST(RegistryFile, NoFileMeansNoRegistry) {
  ScopedVariables vars(VariableStore::kProcess);
  vars.set(kRegistryFileVariable, "/nonexistent/druv/registry.ini");
  // An empty path stands for the root itself, and even that does not open when there is no file.
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::kLocalMachine, ""));
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::kCurrentUser, "Software"));
  vars.remove(kRegistryFileVariable);
  // With the variable gone the path falls back to the system file. The path alone is compared, so
  // the test does not depend on that file being present.
  EXPECT_EQ(registry_file_path(), kSystemRegistryFile);
}

}  // namespace
}  // namespace druv::platform
