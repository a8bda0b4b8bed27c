// Names of the byte-stream routines through the name services: mapping of
// opened and created names, the name as given with access bit 32, rename
// and copy through the mapping hook, "$" search lists.
#include <gtest/gtest.h>

#include <string>

#include "bytestream_test_support.h"
#include "routine_calls.h"

namespace druv::testing {
namespace {

using test_support::ScopedVariables;

constexpr std::uint8_t kExactName = 32;

TEST(NamesTest, OpenAndCreateGoThroughTheMapping) {
  TempDir dir;
  ScopedVariables vars;
  vars.set("dd_BSMAPPED", dir.path("mapped.dat"));
  Opened created = create_named("BSMAPPED");
  ASSERT_EQ(created.status, 0u);
  EXPECT_EQ(write_at(created.handle, 0, "via mapping"), 0u);
  EXPECT_EQ(close_handle(created.handle), 0u);
  EXPECT_EQ(read_file_contents(dir.path("mapped.dat")), "via mapping");
  Opened opened = open_named("bsmapped");
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(read_at(opened.handle, 0, 3).data, "via");
  EXPECT_EQ(close_handle(opened.handle), 0u);
  // Access bit 32 takes the name as given (there is no file BSMAPPED here).
  EXPECT_EQ(open_named("BSMAPPED", kBoth | kExactName).status, kNotFound);
}

TEST(NamesTest, RenameAndCopyMapBothNames) {
  TempDir dir;
  ScopedVariables vars;
  vars.set("dd_BSFROM", dir.path("from.dat"));
  vars.set("dd_BSTO", dir.path("to.dat"));
  write_file_contents(dir.path("from.dat"), "moved");
  EXPECT_EQ(CBL_RENAME_FILE("BSFROM", "BSTO"), 0u);
  EXPECT_EQ(read_file_contents(dir.path("to.dat")), "moved");
  EXPECT_EQ(CBL_COPY_FILE("BSTO", "BSFROM"), 0u);
  EXPECT_EQ(read_file_contents(dir.path("from.dat")), "moved");
  // The same file under two names: nothing to do.
  vars.set("dd_BSSAME", dir.path("to.dat"));
  EXPECT_EQ(CBL_RENAME_FILE("BSSAME", "BSTO"), 0u);
  EXPECT_EQ(read_file_contents(dir.path("to.dat")), "moved");
  // Delete does not map.
  EXPECT_EQ(CBL_DELETE_FILE("BSTO"), kNotFound);
}

TEST(NamesTest, ADollarListThatHasNoSuchFileIsNotFound) {
  TempDir dir;
  ScopedVariables vars;
  ::mkdir(dir.path("a").c_str(), 0755);
  ::mkdir(dir.path("b").c_str(), 0755);
  vars.set("BSLIST", dir.path("a") + ";" + dir.path("b"));
  write_file_contents(dir.path("b/present"), "in b");
  Opened found = open_named("$BSLIST/present");
  ASSERT_EQ(found.status, 0u);
  EXPECT_EQ(read_at(found.handle, 0, 4).data, "in b");
  EXPECT_EQ(close_handle(found.handle), 0u);
  EXPECT_EQ(open_named("$BSLIST/absent").status, kNotFound);
  Opened created = create_named("$BSLIST/new");
  ASSERT_EQ(created.status, 0u);
  EXPECT_EQ(close_handle(created.handle), 0u);
  EXPECT_EQ(size_of_file(dir.path("a/new")), 0);
}

}  // namespace
}  // namespace druv::testing
