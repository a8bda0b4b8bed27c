// Names of the byte-stream routines through the name services: mapping of
// opened and created names, the name as given with access bit 32, rename
// and copy through the mapping hook, "$" search lists.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "bytestream_test_support.h"
#include "config/environment.h"
#include "routine_calls.h"

namespace druv::testing {
namespace {

// Environment variables of the run-time, put back afterwards.
class Variables {
 public:
  ~Variables() {
    for (const auto& [name, value] : saved_) (void)config::set_variable(name, value.value_or(""));
  }
  void set(const std::string& name, const std::string& value) {
    if (!saved_.contains(name)) {
      auto old = config::get_variable(name);
      saved_[name] = old ? std::optional<std::string>(std::string(*old)) : std::nullopt;
    }
    ASSERT_EQ(config::set_variable(name, value), 0);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

constexpr std::uint8_t kExactName = 32;

TEST(NamesTest, OpenAndCreateGoThroughTheMapping) {
  ScratchDir dir;
  Variables vars;
  vars.set("dd_BSMAPPED", dir.file("mapped.dat"));
  Opened created = create_named("BSMAPPED");
  ASSERT_EQ(created.status, 0u);
  EXPECT_EQ(write_at(created.handle, 0, "via mapping"), 0u);
  EXPECT_EQ(close_handle(created.handle), 0u);
  EXPECT_EQ(read_text_file(dir.file("mapped.dat")), "via mapping");
  Opened opened = open_named("bsmapped");
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(read_at(opened.handle, 0, 3).data, "via");
  EXPECT_EQ(close_handle(opened.handle), 0u);
  // Access bit 32 takes the name as given (there is no file BSMAPPED here).
  EXPECT_EQ(open_named("BSMAPPED", kBoth | kExactName).status, kNotFound);
}

TEST(NamesTest, RenameAndCopyMapBothNames) {
  ScratchDir dir;
  Variables vars;
  vars.set("dd_BSFROM", dir.file("from.dat"));
  vars.set("dd_BSTO", dir.file("to.dat"));
  write_text_file(dir.file("from.dat"), "moved");
  EXPECT_EQ(CBL_RENAME_FILE("BSFROM", "BSTO"), 0u);
  EXPECT_EQ(read_text_file(dir.file("to.dat")), "moved");
  EXPECT_EQ(CBL_COPY_FILE("BSTO", "BSFROM"), 0u);
  EXPECT_EQ(read_text_file(dir.file("from.dat")), "moved");
  // The same file under two names: nothing to do.
  vars.set("dd_BSSAME", dir.file("to.dat"));
  EXPECT_EQ(CBL_RENAME_FILE("BSSAME", "BSTO"), 0u);
  EXPECT_EQ(read_text_file(dir.file("to.dat")), "moved");
  // Delete does not map.
  EXPECT_EQ(CBL_DELETE_FILE("BSTO"), kNotFound);
}

TEST(NamesTest, ADollarListThatHasNoSuchFileIsNotFound) {
  ScratchDir dir;
  Variables vars;
  ::mkdir(dir.file("a").c_str(), 0755);
  ::mkdir(dir.file("b").c_str(), 0755);
  vars.set("BSLIST", dir.file("a") + ";" + dir.file("b"));
  write_text_file(dir.file("b/present"), "in b");
  Opened found = open_named("$BSLIST/present");
  ASSERT_EQ(found.status, 0u);
  EXPECT_EQ(read_at(found.handle, 0, 4).data, "in b");
  EXPECT_EQ(close_handle(found.handle), 0u);
  EXPECT_EQ(open_named("$BSLIST/absent").status, kNotFound);
  Opened created = create_named("$BSLIST/new");
  ASSERT_EQ(created.status, 0u);
  EXPECT_EQ(close_handle(created.handle), 0u);
  EXPECT_EQ(file_size(dir.file("a/new")), 0);
}

}  // namespace
}  // namespace druv::testing
