// The searcher list: order, accepted flags, replacement of a searcher by
// itself, statuses that end a search, and names beginning with "$".
#include "callname/searchers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>

#include "callname_test_support.h"
#include "callname/callname.h"
#include "callname/entry_table.h"
#include "callname/searchers_disk.h"

namespace druv::rtcore {
namespace {

using testing::call_value;
using testing::cobpath_directory;
using testing::report_pattern;

// Tests the list of searchers that search_entry works through when a name is wanted. The fixture
// adds searchers that decline, find a record, replace themselves or fail, and they react to
// particular SR names so that the tests can share one list. Counters show which of them were
// asked. Later tests go through resolve_call_name to see how a search's status and error reach a
// caller, and through a mapper for names beginning with "$".
std::int32_t plus_forty(std::int32_t* value) { return *value + 40; }

class TestObject final : public EntryObject {
 public:
  int prepare_call(const EntryRecord&, CallPreparation& out) override {
    out = CallPreparation{};
    return 0;
  }
  bool describe(const EntryRecord&, ModuleDescription& out) const override {
    out = ModuleDescription{"test", this};
    return true;
  }
  int load(EntryRecord&) override { return 0; }
};
// Records made by test_record stay in the table and point to this object, so it needs static
// storage.
TestObject test_object;

// A record for `name` made by a test searcher (kept, like every record).
EntryRecord* test_record(const char* name) {
  EntryRecord* record =
      make_entry_record(name, {}, reinterpret_cast<void*>(&plus_forty), &test_object, kEntryCode);
  insert_entry(*record);
  return record;
}

std::atomic<int> narrow_calls{0};
SearchReply narrow_searcher(const ParsedName&, std::uint32_t) {
  ++narrow_calls;
  return SearchReply{};
}

SearchReply knowing_searcher(const ParsedName& name, std::uint32_t) {
  if (name.entry != "SRKNOWN") return SearchReply{};
  // The record's own name differs from the requested one. Otherwise the entry table would answer
  // later requests for SRKNOWN and this searcher would no longer be tested. Being static, the
  // record is made once.
  static EntryRecord* record = test_record("SRKNOWNREC");
  return SearchReply{record};
}

std::atomic<int> first_calls{0};
std::atomic<int> second_calls{0};
SearchReply second_searcher(const ParsedName& name, std::uint32_t) {
  ++second_calls;
  if (name.entry != "SRREPLACED") return SearchReply{};
  static EntryRecord* record = test_record("SRREPLACEDREC");
  return SearchReply{record};
}
SearchReply first_searcher(const ParsedName&, std::uint32_t) {
  ++first_calls;
  // The reply carries the successor: the list puts second_searcher in this one's place and asks it
  // for the same name at once.
  return SearchReply{nullptr, kSearchReplaced, 0, second_searcher};
}

std::atomic<int> after_failure_calls{0};
SearchReply failing_searcher(const ParsedName& name, std::uint32_t) {
  // Two kinds of failure are needed: lack of memory, which has its own resolve flag, and status 7,
  // which stands for any other status that ends a search.
  if (name.entry == "SRNOMEM") return SearchReply{nullptr, kSearchFailed, 105};
  if (name.entry != "SRFAILS") return SearchReply{};
  return SearchReply{nullptr, 7, 181};
}
SearchReply after_failure_searcher(const ParsedName& name, std::uint32_t) {
  // Counting just this name keeps searches made by other tests from disturbing the expected zero.
  if (name.entry == "SRFAILS") ++after_failure_calls;
  return SearchReply{};
}

class Searchers : public ::testing::Test {
 protected:
  // Runs for each suite of this fixture; the searchers go in once.
  static void SetUpTestSuite() {
    static bool registered = false;
    if (std::exchange(registered, true)) return;
    install_standard_searchers();
    // The first argument is the set of request flags a searcher accepts. This one takes 0x20000
    // alone, so code requests must pass it by.
    ASSERT_TRUE(register_searcher(0x20000, narrow_searcher, 2));
    ASSERT_TRUE(register_searcher(0x10000, knowing_searcher, 2));
    ASSERT_TRUE(register_searcher(0xFF0FFF, first_searcher, 5));
    ASSERT_TRUE(register_searcher(0x10000, failing_searcher, 6));
    // It shares the number 6 with failing_searcher and has to be asked after it, so the order of
    // registration matters between these two lines.
    ASSERT_TRUE(register_searcher(0x10000, after_failure_searcher, 6));
  }
};

TEST_F(Searchers, ASearcherBehindTheTableFindsWhatTheTableLacks) {
  SearchResult result = search_entry("SRKNOWN", {}, kSearchCode);
  ASSERT_NE(result.record, nullptr);
  EXPECT_STREQ(result.record->name, "SRKNOWNREC");
  EXPECT_EQ(call_value(resolve_call_name("SRKNOWN", 0, nullptr, 0), 2), 42);
}

TEST_F(Searchers, ASearcherIsAskedOnlyWhenItAcceptsEveryRequestFlag) {
  (void)search_entry("SRKNOWN", {}, kSearchCode);
  (void)search_entry("SRNOBODY", {}, kSearchCode);
  // SRNOBODY is found by no searcher, so the search runs through the whole list and still skips
  // this one.
  EXPECT_EQ(narrow_calls.load(), 0);
}

TEST_F(Searchers, AReplacedSearcherIsCalledOnceMoreAndThenForGood) {
  SearchResult result = search_entry("SRREPLACED", {}, kSearchCode);
  ASSERT_NE(result.record, nullptr);
  EXPECT_STREQ(result.record->name, "SRREPLACEDREC");
  const int seen = second_calls.load();
  (void)search_entry("SRNOBODY2", {}, kSearchCode);
  // One more search asks the replacement once, while the original stays at its single call for the
  // whole process, whichever test made that first search.
  EXPECT_EQ(second_calls.load(), seen + 1);
  EXPECT_EQ(first_calls.load(), 1);
}

TEST_F(Searchers, AnyOtherStatusEndsTheSearchWithItsError) {
  SearchResult result = search_entry("SRFAILS", {}, kSearchCode);
  EXPECT_EQ(result.record, nullptr);
  EXPECT_EQ(result.status, 7);
  EXPECT_EQ(result.error, 181);
  EXPECT_EQ(after_failure_calls.load(), 0);
  // The flag for missing names covers this failure too, although the error is 181 and not 173.
  EXPECT_EQ(resolve_call_name("SRFAILS", 0, nullptr, kResolveNothingIfMissing),
            do_nothing_routine());
}

TEST_F(Searchers, LackOfMemoryGivesTheDoNothingRoutineOnlyWithFlag10Or8) {
  EXPECT_EQ(resolve_call_name("SRNOMEM", 0, nullptr, kResolveNothingIfNoMemory),
            do_nothing_routine());
  EXPECT_EQ(resolve_call_name("SRNOMEM", 0, nullptr, kResolveNothingIfMissing),
            do_nothing_routine());
}

using SearchersDeathTest = Searchers;

TEST_F(SearchersDeathTest, LackOfMemoryIsError105) {
  EXPECT_DEATH(resolve_call_name("SRNOMEM", 0, nullptr, 0), report_pattern(105, "SRNOMEM"));
  EXPECT_DEATH(resolve_call_name("SRFAILS", 0, nullptr, 0), report_pattern(181, "SRFAILS"));
}

TEST_F(Searchers, WhenEverySearcherDeclinesTheResultIs173WithTheEntryName) {
  SearchResult result = search_entry("some/dir/SRNONE.so", {}, kSearchCode);
  EXPECT_EQ(result.record, nullptr);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.error, 173);
  // The reported entry name has lost its directory and its .so suffix.
  EXPECT_EQ(result.entry, "SRNONE");
}

TEST_F(Searchers, AnEmptyNameIsError104) {
  // "dir/" has a path but nothing after the slash, which counts as empty just like "".
  for (const char* name : {"", "dir/"}) {
    SearchResult result = search_entry(name, {}, kSearchCode);
    EXPECT_EQ(result.error, 104) << name;
  }
}

TEST(ParseCallName, SplitsPathAndEntry) {
  struct Case {
    const char* text;
    const char* path;
    const char* entry;
  };
  // The path keeps its final slash, and case is left alone at this stage. The suffix .so is
  // dropped unless that would leave no name, so ".so" alone remains the entry.
  const Case cases[] = {
      {"PROG", "", "PROG"},        {"/opt/mods/PROG", "/opt/mods/", "PROG"},
      {"./PROG.so", "./", "PROG"}, {"sub/prog", "sub/", "prog"},
      {".so", "", ".so"},
  };
  for (const Case& c : cases) {
    ParsedName name;
    ASSERT_EQ(parse_call_name(c.text, name), 0) << c.text;
    EXPECT_EQ(name.path, c.path) << c.text;
    EXPECT_EQ(name.entry, c.entry) << c.text;
  }
}

// A positive status supplies the name to use instead, a negative one makes the search fail with
// 198, and the default reply means no mapping, which ends as 173.
ProgramNameMapping test_mapper(std::string_view name) {
  if (name == "$SRMAP") return ProgramNameMapping{1, cobpath_directory() + "/CNDISK01"};
  if (name == "$SRBAD") return ProgramNameMapping{-1, {}};
  return ProgramNameMapping{};
}

TEST_F(Searchers, DollarNamesGoThroughTheProgramNameMapping) {
  set_program_name_mapper(test_mapper);
  void* mapped = resolve_call_name("$SRMAP", 0, nullptr, 0);
  EXPECT_EQ(call_value(mapped, 1), 1001);
  EXPECT_EQ(search_entry("$SRBAD", {}, kSearchCode).error, 198);
  EXPECT_EQ(search_entry("$SRUNMAPPED", {}, kSearchCode).error, 173);
  // The mapper is global, so it must be removed before other tests run. Without it $SRBAD is just
  // an unknown name, and the error changes from 198 to 173.
  set_program_name_mapper(nullptr);
  EXPECT_EQ(search_entry("$SRBAD", {}, kSearchCode).error, 173);
}

TEST_F(Searchers, DollarNamesAreNeverCached) {
  set_program_name_mapper(test_mapper);
  static CallNameSite site{"$SRMAP"};
  EXPECT_EQ(call_value(call_address(site), 2), 1002);
  // call_address fills the site for ordinary names; here the record stays null, so a later call
  // consults the mapper again.
  EXPECT_EQ(site.record, nullptr);
  set_program_name_mapper(nullptr);
}

}  // namespace
}  // namespace druv::rtcore
