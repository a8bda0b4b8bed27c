// Name mapping through dd_ and COB variables, "$" names and COBDATA, with
// Linux paths in temporary directories.
#include "rtfile/names/name_mapping.h"

#include <gtest/gtest.h>

#include <string>

#include "config/tunables.h"
#include "rtfile/names/locate_file.h"
#include "rtfile_test_support.h"

namespace druv::rtfile {
namespace {

using test::ScopedVariables;
using test::TempDir;

// Runs names through the mapping with variables set for the test and compares the kind and the
// resulting texts. A name is split at its first separator, the front part is looked up in the
// table or, for a "$" name, as a plain variable, and the remainder is joined to the value. Names
// without a variable may then be placed in a COBDATA directory. Which list element is chosen
// depends on the files that exist and on whether the name is for output. This helper also checks
// that the returned kind and the one stored in the result agree.
MapResult map(std::string_view name, bool plain = false, bool for_output = false) {
  MapResult result;
  const MapKind kind = map_name(name, result, plain, for_output);
  EXPECT_EQ(kind, result.kind);
  return result;
}

class NameMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(name_mapping_hook(), nullptr) << "the mapping is installed at start-up";
    // An inherited COBDATA would turn the kNotMapped results expected below into kFromCobdata.
    vars_.remove("COBDATA");
  }
  // Held as a member so that the variables last for the whole test body.
  ScopedVariables vars_;
};

TEST_F(NameMapping, DdVariableMapsTheNameInAnyCase) {
  vars_.set("dd_CUSTFILE", "/tmp/data/cust.dat");
  for (const char* name : {"CUSTFILE", "custfile", "CustFile"}) {
    const MapResult r = map(name);
    EXPECT_EQ(r.kind, MapKind::kMapped) << name;
    EXPECT_EQ(r.texts[0].view(), "/tmp/data/cust.dat") << name;
  }
}

TEST_F(NameMapping, CaseSensitivityKeepsTheCase) {
  vars_.set("dd_CUSTFILE", "/tmp/data/cust.dat");
  EXPECT_EQ(map("custfile").kind, MapKind::kMapped);
  // The tunable is shared by the process, so it has to be put back to 0 before the test ends or
  // later tests would see case-sensitive names.
  config::mutable_tunables().case_sensitivity = 1;
  EXPECT_EQ(map("custfile").kind, MapKind::kNotMapped);  // the table was rebuilt
  EXPECT_EQ(map("CUSTFILE").kind, MapKind::kMapped);
  config::mutable_tunables().case_sensitivity = 0;
  EXPECT_EQ(map("custfile").kind, MapKind::kMapped);
}

TEST_F(NameMapping, RemainderIsJoinedToTheValue) {
  vars_.set("dd_IN", "/tmp/in");
  EXPECT_EQ(map("IN\\a.txt").texts[0].view(), "/tmp/in\\a.txt");
  // The separator after the mapped name is replaced by a backslash, while later ones in the
  // remainder stay as they are. A value that already ends in a separator, like /tmp/out/ below,
  // gets no second one.
  EXPECT_EQ(map("in/sub/a.txt").texts[0].view(), "/tmp/in\\sub/a.txt");
  vars_.set("dd_OUT", "/tmp/out/");
  EXPECT_EQ(map("OUT\\b").texts[0].view(), "/tmp/out/b");
}

TEST_F(NameMapping, UnderscoreVariableMapsDottedName) {
  vars_.set("dd_A_B", "/tmp/ab.dat");
  const MapResult r = map("a.b");
  EXPECT_EQ(r.kind, MapKind::kMapped);
  EXPECT_EQ(r.texts[0].view(), "/tmp/ab.dat");
}

// Setting, changing and removing the variable must each show at once, so a table built for an
// earlier call may not be reused after the environment has changed.
TEST_F(NameMapping, ChangedEnvironmentIsSeenAtTheNextCall) {
  EXPECT_EQ(map("LATE").kind, MapKind::kNotMapped);
  vars_.set("dd_LATE", "/tmp/late");
  EXPECT_EQ(map("LATE").texts[0].view(), "/tmp/late");
  vars_.set("dd_LATE", "/tmp/later");
  EXPECT_EQ(map("LATE").texts[0].view(), "/tmp/later");
  vars_.remove("dd_LATE");
  EXPECT_EQ(map("LATE").kind, MapKind::kNotMapped);
}

TEST_F(NameMapping, CobdataSearchesForInputAndOutput) {
  TempDir dir;
  const std::string d1 = dir.make_directory("d1");
  const std::string d2 = dir.make_directory("d2");
  dir.write("d2/x.dat", "x");
  // Only d2 holds x.dat, so a result in d1 shows that the search was skipped or found nothing.
  vars_.set("COBDATA", d1 + ";" + d2);

  MapResult r = map("x.dat");
  EXPECT_EQ(r.kind, MapKind::kFromCobdata);
  EXPECT_EQ(r.texts[0].view(), d2 + "\\x.dat");
  r = map("x.dat", false, true);  // for output: the first element
  EXPECT_EQ(r.texts[0].view(), d1 + "\\x.dat");
  r = map("y.dat");  // in neither directory
  EXPECT_EQ(r.kind, MapKind::kFromCobdata);
  EXPECT_EQ(r.texts[0].view(), d1 + "\\y.dat");
  // A leading dash is removed and keeps the name out of the COBDATA directories, yet the kind is
  // still kFromCobdata.
  r = map("-x.dat");
  EXPECT_EQ(r.kind, MapKind::kFromCobdata);
  EXPECT_EQ(r.texts[0].view(), "x.dat");
  // An absolute name bypasses COBDATA, and the result still carries the name unchanged.
  r = map("/abs/x.dat");
  EXPECT_EQ(r.kind, MapKind::kNotMapped);
  EXPECT_EQ(r.texts[0].view(), "/abs/x.dat");
  r = map("\\abs\\x.dat");
  EXPECT_EQ(r.kind, MapKind::kNotMapped);

  // The locate search finds the same file for an open and for a create.
  EXPECT_EQ(locate_file("x.dat", LocateMode::kExisting).name.view(), d2 + "\\x.dat");
  EXPECT_EQ(locate_file("x.dat", LocateMode::kExisting).exist_flag, kExistFile);
  // Locating for a create still finds the existing file in d2, unlike map_name for output, which
  // takes d1 without looking.
  EXPECT_EQ(locate_file("x.dat", LocateMode::kNew).name.view(), d2 + "\\x.dat");
}

TEST_F(NameMapping, CobdataListWithSpacesAndQuotes) {
  TempDir dir;
  const std::string d2 = dir.make_directory("my dir");
  dir.write("my dir/q.dat", "x");
  // An unquoted space ends a list element, so the word after /nowhere is dropped. The quotes keep
  // the space in the second directory and do not appear in the result.
  vars_.set("COBDATA", "/nowhere ignored; \"" + d2 + "\"");
  EXPECT_EQ(map("q.dat").texts[0].view(), d2 + "\\q.dat");
  EXPECT_EQ(map("z.dat").texts[0].view(), "/nowhere\\z.dat");
}

TEST_F(NameMapping, DollarNamesUseThePlainVariable) {
  vars_.set("DRUVHOMEX", "/tmp/h");
  MapResult r = map("$DRUVHOMEX\\f");
  EXPECT_EQ(r.kind, MapKind::kMapped);
  EXPECT_EQ(r.texts[0].view(), "/tmp/h\\f");
  r = map("$DRUVHOMEX");
  EXPECT_EQ(r.texts[0].view(), "/tmp/h");
  EXPECT_EQ(map("DRUVHOMEX\\f").kind, MapKind::kNotMapped);  // no "$", no plain look-up
  // The plain argument has the same effect as a leading "$": the variable is looked up under its
  // own name, without the dd_ prefix.
  r = map("DRUVHOMEX\\f", true);
  EXPECT_EQ(r.kind, MapKind::kMapped);
  EXPECT_EQ(r.texts[0].view(), "/tmp/h\\f");
  EXPECT_EQ(map("$DRUVUNSETX\\f").kind, MapKind::kNotMapped);
}

TEST_F(NameMapping, DollarCobdirIsTheLibraryDirectoryWhenUnset) {
  vars_.remove("COBDIR");
  MapResult r = map("$COBDIR\\rts.msg");
  EXPECT_EQ(r.kind, MapKind::kMapped);
  // The directory depends on where the library is installed, so only the absolute start and the
  // joined end are checked.
  EXPECT_TRUE(r.texts[0].view().ends_with("\\rts.msg"));
  EXPECT_EQ(r.texts[0].view().front(), '/');
  vars_.set("COBDIR", "/opt/cob");
  r = map("$COBDIR\\rts.msg");
  EXPECT_EQ(r.texts[0].view(), "/opt/cob\\rts.msg");
}

TEST_F(NameMapping, ListValuesAreSearched) {
  TempDir dir;
  const std::string d2 = dir.make_directory("d2");
  dir.write("d2/f", "x");
  // The first element does not exist and the second does, so the results tell a search from simply
  // taking the first.
  vars_.set("dd_LIST", "/nowhere/a;" + d2);
  MapResult r = map("LIST");  // no remainder: the first element that exists
  EXPECT_EQ(r.texts[0].view(), d2);
  r = map("LIST\\f");
  EXPECT_EQ(r.texts[0].view(), d2 + "\\f");
  r = map("LIST\\g");  // found nowhere: the first element
  EXPECT_EQ(r.texts[0].view(), "/nowhere/a\\g");
  // For output no element is searched, even though d2 holds the file.
  r = map("LIST\\f", false, true);
  EXPECT_EQ(r.texts[0].view(), "/nowhere/a\\f");
}

TEST_F(NameMapping, OtherKinds) {
  vars_.set("dd_REDIR", "<in.txt >out.txt");
  vars_.set("dd_TWO", "&one.dat&two.dat");
  MapResult r = map("redir");
  EXPECT_EQ(r.kind, MapKind::kRedirection);
  EXPECT_EQ(r.texts[0].view(), "in.txt");
  EXPECT_EQ(r.texts[1].view(), "out.txt");
  r = map("TWO");
  EXPECT_EQ(r.kind, MapKind::kTwoNames);
  EXPECT_EQ(r.texts[1].view(), "two.dat");
  // The remainder is joined to both names of the pair.
  r = map("TWO/x");
  EXPECT_EQ(r.texts[0].view(), "one.dat\\x");
  EXPECT_EQ(r.texts[1].view(), "two.dat\\x");
  EXPECT_EQ(map("stdin").kind, MapKind::kStandardInput);
  EXPECT_EQ(map(":CO:").kind, MapKind::kStandardOutput);
  EXPECT_EQ(map("err:").kind, MapKind::kStandardError);
  // The text is the :CE: name, not the spelling that was asked for.
  EXPECT_EQ(map("err:").texts[0].view(), ":CE:");
}

TEST_F(NameMapping, ResultsThatDoNotFitAreUnresolvable) {
  vars_.set("dd_BIG", std::string(250, 'b'));
  // 250 characters, a separator and 10 more make 261, past the 259 a name may have; with x it is
  // 252.
  EXPECT_EQ(map("BIG\\0123456789").kind, MapKind::kUnresolvable);
  EXPECT_EQ(map("BIG\\x").kind, MapKind::kMapped);
}

// map_name stops after one step even if the value starts with "$". map_data_file_name maps such a
// result again, so LEVEL1 becomes $DRUVLEVEL2\f and then /tmp/level2\f.
TEST_F(NameMapping, DataFileMappingMapsADollarResultOnceMore) {
  vars_.set("DRUVLEVEL2", "/tmp/level2");
  vars_.set("dd_LEVEL1", "$DRUVLEVEL2\\f");
  MapResult plain;
  EXPECT_EQ(map_name("LEVEL1", plain, false, false), MapKind::kMapped);
  EXPECT_EQ(plain.texts[0].view(), "$DRUVLEVEL2\\f");
  MapResult data;
  EXPECT_EQ(map_data_file_name("LEVEL1", data, false, false), MapKind::kMapped);
  EXPECT_EQ(data.texts[0].view(), "/tmp/level2\\f");
}

}  // namespace
}  // namespace druv::rtfile
