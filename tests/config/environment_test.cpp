// The environment snapshot: upper-cased names, get and set through it, the
// lifetime of returned values, and the current directory.
#include "config/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config_test_support.h"
#include "platform/current_dir.h"
#include "platform/env.h"

namespace druv::config {
namespace {

// Exercises two views of the same variables: the process environment, which the tests change
// directly through vars_, and the snapshot, which get_variable() and set_variable() keep in step
// with it under upper-cased names. The tests change one side and look at the other. Both are
// shared by the whole process, so the fixture resets the configuration around each test, and tests
// that go past vars_ clean up for themselves.
class EnvironmentTest : public test::FreshConfigTest {};

// Compares whole NAME=value strings, case included, so it can tell under which spelling a variable
// was stored.
bool snapshot_has(const std::string& text) {
  for (const std::string& entry : snapshot_strings())
    if (entry == text) return true;
  return false;
}

TEST_F(EnvironmentTest, LowerCaseVariableIsFoundAsUpperCaseAndStoredSo) {
  vars_.set("druvtestpath", "/opt/druv/bin");
  std::optional<std::string_view> value = get_variable("DRUVTESTPATH");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "/opt/druv/bin");
  EXPECT_TRUE(snapshot_has("DRUVTESTPATH=/opt/druv/bin"));
  EXPECT_FALSE(snapshot_has("druvtestpath=/opt/druv/bin"));
  // The optionals compare by the text they view, so this checks the value and not its address.
  EXPECT_EQ(get_variable("DruvTestPath"), value);
}

TEST_F(EnvironmentTest, PathIsFoundByALookUpOfLowerCasePath) {
  const std::optional<std::string> path = platform::get_env("PATH");
  ASSERT_TRUE(path);
  EXPECT_EQ(get_variable("path"), std::optional<std::string_view>(*path));
  EXPECT_TRUE(snapshot_has("PATH=" + *path));
}

TEST_F(EnvironmentTest, SnapshotUpperCasesEveryNameAndKeepsEqualsEntries) {
  vars_.set("druv_mixed_Case", "Value=With=Equals");
  // putenv() keeps the pointer it is given instead of copying; a string literal lives long enough
  // for that.
  ASSERT_EQ(::putenv(const_cast<char*>("=D:=D:\\work")), 0);
  // The variable was added behind the snapshot's back, so the snapshot is rebuilt before it is
  // examined.
  build_environment_snapshot();
  EXPECT_TRUE(snapshot_has("DRUV_MIXED_CASE=Value=With=Equals"));
  EXPECT_TRUE(snapshot_has("=D:=D:\\work"));
  ::unsetenv("=D:");  // glibc refuses the name; remove it the long way
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).starts_with("=D:")) {
      char** out = e;
      // Moves each later pointer down one place, the closing null included, which ends the loop.
      // The array has then changed under the outer loop, hence the break.
      do *out = *(out + 1);
      while (*out++ != nullptr);
      break;
    }
}

TEST_F(EnvironmentTest, UnknownVariableIsNone) {
  vars_.remove("DRUV_NO_SUCH_VARIABLE");
  EXPECT_FALSE(get_variable("DRUV_NO_SUCH_VARIABLE"));
  EXPECT_FALSE(get_variable(""));
  // A name cannot contain an equals sign, so this must not match a variable A whose value begins
  // with B.
  EXPECT_FALSE(get_variable("A=B"));
}

TEST_F(EnvironmentTest, SetVariableChangesProcessAndSnapshot) {
  vars_.remove("DRUV_SET_ME");
  EXPECT_EQ(set_variable("druv_set_me=first value"), 0);
  EXPECT_EQ(platform::get_env("druv_set_me"), "first value");
  EXPECT_TRUE(snapshot_has("DRUV_SET_ME=first value"));
  EXPECT_EQ(get_variable("DRUV_SET_ME"), "first value");
  // The spelling already in the process environment is the one changed.
  EXPECT_EQ(set_variable("DRUV_SET_ME", "second"), 0);
  EXPECT_EQ(platform::get_env("druv_set_me"), "second");
  // The upper-case spelling must not appear as a second variable beside the lower-case one.
  EXPECT_FALSE(platform::get_env("DRUV_SET_ME"));
  // An empty value deletes the variable and records an empty string.
  EXPECT_EQ(set_variable("druv_set_me="), 0);
  EXPECT_FALSE(platform::get_env("druv_set_me"));
  EXPECT_TRUE(snapshot_has("DRUV_SET_ME="));
  // The snapshot still holds the name with an empty value, yet a look-up treats it as not set.
  EXPECT_FALSE(get_variable("DRUV_SET_ME"));
}

TEST_F(EnvironmentTest, SetVariableRefusals) {
  EXPECT_EQ(set_variable("NO_EQUALS_SIGN"), -1);
  EXPECT_EQ(set_variable("=value"), -1);     // "=value" is all name
  EXPECT_EQ(set_variable("=C:=C:\\x"), -1);  // per-drive names are refused here
  EXPECT_EQ(set_variable("", "x"), -1);
}

TEST_F(EnvironmentTest, ReturnedValueStaysValidAfterLaterChanges) {
  vars_.set("DRUV_KEEP", "original");
  std::string_view first = *get_variable("DRUV_KEEP");
  ASSERT_EQ(set_variable("DRUV_KEEP=changed"), 0);
  // Changes the process environment only; the next get_variable() has to notice the difference and
  // return the new value.
  vars_.set("DRUV_KEEP", "changed behind our back");
  std::string_view second = *get_variable("DRUV_KEEP");
  EXPECT_EQ(first, "original");
  // The text is followed by a null byte, so data() can be used as a C string.
  EXPECT_EQ(first.data()[first.size()], '\0');
  EXPECT_EQ(second, "changed behind our back");
}

TEST_F(EnvironmentTest, EqualValueKeepsTheStoredText) {
  vars_.set("DRUV_SAME", "same");
  const char* first = get_variable("DRUV_SAME")->data();
  const char* second = get_variable("DRUV_SAME")->data();
  // Comparing addresses shows that an unchanged value is not stored a second time, whether it is
  // read again or set again.
  EXPECT_EQ(first, second);
  ASSERT_EQ(set_variable("DRUV_SAME=same"), 0);
  EXPECT_EQ(get_variable("DRUV_SAME")->data(), first);
}

TEST_F(EnvironmentTest, ConcurrentGetAndSetKeepOneEntryPerName) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Each thread has a name of its own, so the last value of each is known to be 199, while all
      // of them change the same snapshot at once.
      const std::string name = "DRUV_THREAD_" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(set_variable(name, std::to_string(i)), 0);
        ASSERT_TRUE(get_variable(name));
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    const std::string name = "DRUV_THREAD_" + std::to_string(t);
    EXPECT_EQ(get_variable(name), "199");
    int entries = 0;
    for (const std::string& entry : snapshot_strings())
      if (entry.starts_with(name + "=")) ++entries;
    // 200 changes must replace one entry and not add further ones.
    EXPECT_EQ(entries, 1);
    vars_.remove(name);
  }
}

TEST_F(EnvironmentTest, ChangeDirectory) {
  // The current directory belongs to the whole process, so it is saved here and restored by the
  // last call.
  const std::string before = *platform::current_directory();
  const std::string target = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(change_directory(target.c_str()), 0);
  // canonical() resolves symbolic links, as the temporary directory may be reached through one.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(target));
  // Cleared first, so that the 2 seen afterwards (ENOENT) comes from the failed call. A null path
  // must report the same error.
  errno = 0;
  EXPECT_EQ(change_directory("/nonexistent/druv/dir"), -1);
  EXPECT_EQ(errno, 2);
  errno = 0;
  EXPECT_EQ(change_directory(nullptr), -1);
  EXPECT_EQ(errno, 2);
  EXPECT_EQ(change_directory(before.c_str()), 0);
}

}  // namespace
}  // namespace druv::config
