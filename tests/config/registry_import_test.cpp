// Import of environment settings from the registry: the guard, the order in
// which keys overwrite each other, expansion and the value limits.
#include <gtest/gtest.h>

#include <string>

#include "config/environment.h"
#include "config_test_support.h"
#include "platform/env.h"

namespace druv::config {
namespace {

using test::TempRegistry;

// Runs the registry import against registry text written for the occasion and reads the process
// environment back. The tests put together key headers and name=value lines, store them through
// TempRegistry, point DRUV_REGISTRY at the result and start the import, either directly or through
// ensure_set_up. The expectations rank three sources: variables already in the environment, the
// root's Environment key, which fills gaps, and the product keys under Tessaline\3.0, which
// overwrite. COBREG_PARSED is the mark left behind once the version key was found, and an
// inherited "True" keeps the product keys from being read.
constexpr const char* kLm = "[HKEY_LOCAL_MACHINE\\Software\\Orbis Vanta";
// Both prefixes leave the bracket open so that section() can append a subkey path and close it.
constexpr const char* kVersion = "[HKEY_LOCAL_MACHINE\\Software\\Orbis Vanta\\Tessaline\\3.0";

class RegistryImportTest : public test::FreshConfigTest {
 protected:
  // A value left from the surrounding environment or an earlier test would pass for an imported
  // one, so the names used here start out absent. Tests that use further names, such as the very
  // long ones or the lower-case druv_t_a, have to remove them themselves.
  void SetUp() override {
    test::FreshConfigTest::SetUp();
    for (const char* name : {"DRUV_T_A", "DRUV_T_B", "DRUV_T_C", "DRUV_T_D", "DRUV_T_E", "DRUV_T_F",
                             "DRUV_T_X", "DRUV_T_Y", "DRUV_T_Z", "DRUV_T_W", "DRUV_T_LONG",
                             "DRUV_T_EXP", "DRUV_T_1", "DRUV_T_2", "DRUV_T_3"})
      vars_.remove(name);
  }

  // Writes `contents` as the registry and runs the import.
  void import(const std::string& contents) {
    // The member keeps the registry object alive past this call. On a repeated import the new
    // object is built before the old one is destroyed.
    registry_ = std::make_unique<TempRegistry>(contents);
    vars_.set("DRUV_REGISTRY", registry_->path());
    import_registry_environment();
  }

  // The marker text keeps an absent variable apart from one that is set but empty.
  static std::string env(const char* name) { return platform::get_env(name).value_or("<unset>"); }

  std::unique_ptr<TempRegistry> registry_;
};

// No separator is added, so a non-empty rest must bring its own leading backslash: kLm with
// "\\Environment" ends in "Orbis Vanta\Environment]". An empty rest names the base key itself.
std::string section(const char* base, const std::string& rest) {
  return std::string(base) + rest + "]\n";
}

// DRUV_T_A goes from process, past root, to product: the root's key leaves an existing variable
// alone, while the product key replaces it. B stops at the first step and C, absent beforehand,
// takes the root's value.
TEST_F(RegistryImportTest, ProcessBeatsRootEnvironmentAndProductsOverwrite) {
  vars_.set("DRUV_T_A", "process");
  vars_.set("DRUV_T_B", "process");
  import(section(kLm, "\\Environment") + "DRUV_T_A=root\nDRUV_T_B=root\nDRUV_T_C=root\n" +
         section(kVersion, "\\Product\\Environment") + "DRUV_T_A=product\n");
  EXPECT_EQ(env("DRUV_T_A"), "product");
  EXPECT_EQ(env("DRUV_T_B"), "process");
  EXPECT_EQ(env("DRUV_T_C"), "root");
  EXPECT_EQ(env("COBREG_PARSED"), "True");
}

// Several steps write the same name with different values, so the survivor tells which step ran
// last. DRUV_T_Z is written as cobol, alpha-version and then alpha. Alpha's Version value, 2.5,
// names the subkey that is read before Alpha\Environment, while Gamma's 9.9 leads to no key.
TEST_F(RegistryImportTest, KeysAreImportedInTheirOrder) {
  import(section(kVersion, "\\COBOL\\3.0\\Environment") +
         "DRUV_T_X=cobol-version\nDRUV_T_Y=cobol-version\nDRUV_T_D=cobol-version\n" +
         section(kVersion, "\\COBOL\\Environment") + "DRUV_T_X=cobol\nDRUV_T_Z=cobol\n" +
         section(kVersion, "\\Alpha") + "Version=2.5\n" +
         section(kVersion, "\\Alpha\\2.5\\Environment") + "DRUV_T_Z=alpha-version\n" +
         "DRUV_T_E=alpha-version\n" + section(kVersion, "\\Alpha\\Environment") +
         "DRUV_T_Z=alpha\n" + section(kVersion, "\\Beta\\Environment") + "DRUV_T_E=beta\n" +
         section(kVersion, "\\Environment\\Environment") + "DRUV_T_W=skipped\n" +
         section(kVersion, "\\Gamma") + "Version=9.9\n" +
         section(kVersion, "\\Gamma\\Environment") + "DRUV_T_F=gamma\n");
  EXPECT_EQ(env("DRUV_T_X"), "cobol");  // COBOL\Environment after COBOL\3.0
  EXPECT_EQ(env("DRUV_T_Y"), "cobol-version");
  EXPECT_EQ(env("DRUV_T_D"), "cobol-version");
  EXPECT_EQ(env("DRUV_T_Z"), "alpha");    // S\Environment after S\<Version>
  EXPECT_EQ(env("DRUV_T_E"), "beta");     // later products overwrite earlier ones
  EXPECT_EQ(env("DRUV_T_W"), "<unset>");  // a subkey named Environment is no product
  EXPECT_EQ(env("DRUV_T_F"), "gamma");    // a missing version key skips only that step
  EXPECT_EQ(env("COBREG_PARSED"), "True");
}

// DRUV_T_A rules out two mistakes at once: it would read root if the root's key overwrote, and
// product if the guard were ignored. X, Y and Z come from three different product keys, so the
// guard has to stop the COBOL steps as well as the general one.
TEST_F(RegistryImportTest, InheritedGuardImportsNoProductKeyAndIsNotSetAgain) {
  vars_.set("COBREG_PARSED", "True");
  vars_.set("DRUV_T_A", "inherited");
  import(section(kLm, "\\Environment") + "DRUV_T_A=root\nDRUV_T_B=root\n" +
         section(kVersion, "\\COBOL\\3.0\\Environment") + "DRUV_T_X=cobol-version\n" +
         section(kVersion, "\\COBOL\\Environment") + "DRUV_T_Y=cobol\n" +
         section(kVersion, "\\Product\\Environment") + "DRUV_T_A=product\nDRUV_T_Z=product\n");
  EXPECT_EQ(env("DRUV_T_A"), "inherited");
  EXPECT_EQ(env("DRUV_T_X"), "<unset>");
  EXPECT_EQ(env("DRUV_T_Y"), "<unset>");
  EXPECT_EQ(env("DRUV_T_Z"), "<unset>");
  // The root's Environment never overwrites, and fills in only what the
  // inherited environment lacks.
  EXPECT_EQ(env("DRUV_T_B"), "root");
  EXPECT_EQ(env("COBREG_PARSED"), "True");
}

TEST_F(RegistryImportTest, GuardCountsOnlyWhenItReadsExactlyTrue) {
  // These differ from the accepted text in case, a trailing space or an extra character, so the
  // comparison has to be exact, with no trimming or case folding.
  for (const char* guard : {"true", "True ", "TRUE", "Truex", "1"}) {
    vars_.set("COBREG_PARSED", guard);
    // The previous round left "product" here; without the removal a round that skipped the import
    // would still pass.
    vars_.remove("DRUV_T_Z");
    import(section(kVersion, "\\Product\\Environment") + "DRUV_T_Z=product\n");
    EXPECT_EQ(env("DRUV_T_Z"), "product") << guard;
    // The import replaces the inexact text with the exact one, so a process that inherits this
    // environment meets a guard that counts.
    EXPECT_EQ(env("COBREG_PARSED"), "True") << guard;
  }
}

// With no machine key in the file, both the root's Environment and the version key are taken from
// the current user's root.
TEST_F(RegistryImportTest, CurrentUserRootWhenMachineHasNone) {
  import(
      "[HKEY_CURRENT_USER\\Software\\Orbis Vanta\\Environment]\nDRUV_T_A=user\n"
      "[HKEY_CURRENT_USER\\Software\\Orbis Vanta\\Tessaline\\3.0\\P\\Environment]\n"
      "DRUV_T_B=user-product\n");
  EXPECT_EQ(env("DRUV_T_A"), "user");
  EXPECT_EQ(env("DRUV_T_B"), "user-product");
}

// A bare header with no values is enough to make the machine root exist. The choice of root
// depends on that key alone, not on whether it has an Environment subkey.
TEST_F(RegistryImportTest, MachineRootHidesCurrentUser) {
  import(section(kLm, "") + "[HKEY_CURRENT_USER\\Software\\Orbis Vanta\\Environment]\n" +
         "DRUV_T_A=user\n");
  EXPECT_EQ(env("DRUV_T_A"), "<unset>");
}

// The root's Environment is read before and apart from the version key, so DRUV_T_A arrives
// although the file holds 2.0 and not 3.0.
TEST_F(RegistryImportTest, WithoutTheVersionKeyTheGuardIsNotSet) {
  import(section(kLm, "\\Environment") + "DRUV_T_A=root\n" + section(kLm, "\\Tessaline\\2.0"));
  EXPECT_EQ(env("DRUV_T_A"), "root");
  EXPECT_EQ(env("COBREG_PARSED"), "<unset>");
}

// This bypasses the import() helper, which would create a registry file; here the path must lead
// to none.
TEST_F(RegistryImportTest, NoRegistryImportsNothing) {
  vars_.set("DRUV_REGISTRY", "/nonexistent/druv/registry.ini");
  import_registry_environment();
  EXPECT_EQ(env("COBREG_PARSED"), "<unset>");
}

TEST_F(RegistryImportTest, ExpansionBeyondTheFixedBufferIsSetInFull) {
  // The stored text with its %NAME% references is short and passes the value limit; the expansion
  // makes it long, at 3,025 characters in total.
  const std::string long_value(1500, 'x');
  vars_.set("DRUV_T_LONG", long_value);
  import(section(kLm, "\\Environment") +
         "DRUV_T_EXP=expand:[%DRUV_T_LONG%|%druv_t_long%|%DRUV_T_UNDEF%|50%|%%]\n"
         "DRUV_T_A=string:%DRUV_T_LONG%\n");
  // Names are looked up without regard to case, an undefined name keeps its percent signs, and a
  // lone or doubled percent sign is copied unchanged.
  EXPECT_EQ(env("DRUV_T_EXP"), "[" + long_value + "|" + long_value + "|%DRUV_T_UNDEF%|50%|%%]");
  EXPECT_EQ(env("DRUV_T_A"), "%DRUV_T_LONG%");  // a plain string is used as stored
}

TEST_F(RegistryImportTest, ValueNameOver259CharactersEndsTheEnumeration) {
  // Seven characters of prefix and 252 more make 259, which with the NUL fills 260; the next name
  // is one character over.
  const std::string name_259 = "DRUV_T_" + std::string(252, 'N');
  const std::string name_260 = "DRUV_T_" + std::string(253, 'N');
  vars_.remove(name_259);
  vars_.remove(name_260);
  import(section(kLm, "\\Environment") + "DRUV_T_1=first\n" + name_259 + "=fits\n" + name_260 +
         "=too long\nDRUV_T_2=after\n" + section(kVersion, "\\P\\Environment") +
         "DRUV_T_3=other key\n");
  EXPECT_EQ(env("DRUV_T_1"), "first");
  EXPECT_EQ(platform::get_env(name_259), "fits");
  EXPECT_FALSE(platform::get_env(name_260));
  // The overlong name stops the rest of its own key, so this later and quite ordinary value is
  // lost. The product key is enumerated afresh, which is why DRUV_T_3 still arrives.
  EXPECT_EQ(env("DRUV_T_2"), "<unset>");
  EXPECT_EQ(env("DRUV_T_3"), "other key");
}

TEST_F(RegistryImportTest, ValueDataOver1024BytesEndsTheEnumeration) {
  const std::string fits(1023, 'd');  // with its NUL: 1,024 bytes
  import(section(kLm, "\\Environment") + "DRUV_T_1=" + fits + "\nDRUV_T_2=" + fits +
         "d\nDRUV_T_3=after\n");
  EXPECT_EQ(env("DRUV_T_1"), fits);
  // The appended "d" makes 1,024 characters, or 1,025 bytes with the NUL. The value is neither cut
  // nor set, and the one after it is not reached.
  EXPECT_EQ(env("DRUV_T_2"), "<unset>");
  EXPECT_EQ(env("DRUV_T_3"), "<unset>");
}

TEST_F(RegistryImportTest, SetUpImportsBeforeTheSnapshotIsBuilt) {
  registry_ =
      std::make_unique<TempRegistry>(section(kLm, "\\Environment") + "druv_t_a=from registry\n");
  // The path has to be in place before ensure_set_up, because the set-up runs the import.
  vars_.set("DRUV_REGISTRY", registry_->path());
  vars_.remove("druv_t_a");
  ensure_set_up();
  EXPECT_EQ(get_variable("DRUV_T_A"), "from registry");
  // The snapshot's own strings are searched because a successful get_variable does not show how
  // the name is stored. The registry has druv_t_a, and the entry must carry DRUV_T_A.
  bool stored_upper = false;
  for (const std::string& entry : snapshot_strings())
    if (entry == "DRUV_T_A=from registry") stored_upper = true;
  EXPECT_TRUE(stored_upper);
}

}  // namespace
}  // namespace druv::config
