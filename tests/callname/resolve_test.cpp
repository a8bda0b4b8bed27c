// Resolve and Find entry: the do-nothing routine, the errors that end the
// run unit, the call-name cache, conversion of COBOL name items, and the
// name rules seen from a caller.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "callname_test_support.h"
#include "callname/callname.h"
#include "callname/callname_context.h"
#include "callname/callname_entries.h"

namespace druv::rtcore {
namespace {

using testing::call_value;
using testing::report_pattern;
using testing::ScopedCaseSensitivity;
using testing::ScopedSwitchM;
using testing::searches_made;

// Tests how a caller's name becomes an address, through resolve_call_name, resolve_entry,
// find_entry and call_address. The fixture registers a few routines that add different amounts, so
// both the address and the result of a call tell which one was found. Failures either end the
// process, checked in death tests, or give a null or the do-nothing routine, depending on the
// function and flags. Caching is observed from outside through the search counter and the fields
// of a CallNameSite.
std::int32_t plus_ten(std::int32_t* value) { return *value + 10; }
std::int32_t plus_twenty(std::int32_t* value) { return *value + 20; }
std::int32_t plus_thirty(std::int32_t* value) { return *value + 30; }

void* address_of(std::int32_t (*fn)(std::int32_t*)) { return reinterpret_cast<void*>(fn); }

class Resolve : public ::testing::Test {
 protected:
  // Runs for each suite of this fixture; the entries go in once.
  static void SetUpTestSuite() {
    static bool registered = false;
    // The flag is set before the entries go in, so a failed assertion below is not retried for the
    // second suite.
    if (std::exchange(registered, true)) return;
    ASSERT_TRUE(register_entry("RSTEN", &plus_ten));
    ASSERT_TRUE(register_entry("RSTWENTY", &plus_twenty));
    ASSERT_TRUE(register_entry("RSTHIRTYLONGER", &plus_thirty));
    // This name has exactly 30 characters, the significant length, which the 31-character test
    // relies on.
    ASSERT_TRUE(register_entry("RSLONGNAME0123456789ABCDEFGHIJ", &plus_thirty));
  }
};

TEST_F(Resolve, FindsARegisteredEntryAndCallsIt) {
  // A length of 0 means the name ends at its NUL.
  void* address = resolve_call_name("RSTEN", 0, nullptr, 0);
  EXPECT_EQ(address, address_of(plus_ten));
  EXPECT_EQ(call_value(address, 5), 15);
  EXPECT_EQ(find_entry("RSTEN", 0), address_of(plus_ten));
}

TEST_F(Resolve, AnUnknownNameWithFlag8GivesTheDoNothingRoutine) {
  void* address = resolve_call_name("RSUNKNOWN", 0, nullptr, kResolveNothingIfMissing);
  EXPECT_EQ(address, do_nothing_routine());
  // The do-nothing routine gives 0 whatever its argument, and the context still records error 173
  // with status 3, so a caller can learn that the name was missing.
  EXPECT_EQ(call_value(address, 99), 0);
  EXPECT_EQ(callname_context().last_error, 173);
  EXPECT_EQ(callname_context().last_status, 3);
}

TEST_F(Resolve, FindEntryAnswersNullForAnUnknownName) {
  EXPECT_EQ(find_entry("RSUNKNOWN", 0), nullptr);
}

using ResolveDeathTest = Resolve;

TEST_F(ResolveDeathTest, AnUnknownNameIsError173NamingTheEntry) {
  EXPECT_DEATH(resolve_call_name("RSMISSING", 0, nullptr, 0), report_pattern(173, "RSMISSING"));
}

TEST_F(ResolveDeathTest, Flag10GivesNothingOnlyForLackOfMemory) {
  // This flag excuses lack of memory alone; a missing name still ends the run unit.
  EXPECT_DEATH(resolve_call_name("RSMISSING", 0, nullptr, kResolveNothingIfNoMemory),
               report_pattern(173, "RSMISSING"));
}

TEST_F(ResolveDeathTest, APreparedCallOfAnUnknownNameIsError179) {
  // Asking for a prepared call changes the error for the same missing name from 173 to 179.
  EXPECT_DEATH(resolve_call_name("RSMISSING", 0, nullptr, kResolvePrepare),
               report_pattern(179, "RSMISSING"));
}

TEST_F(ResolveDeathTest, AnEmptyNameIsError104) {
  // A name item ends at its first space, so three spaces leave an empty name.
  EXPECT_DEATH(resolve_call_name("   ", 3, nullptr, 0), "104");
}

TEST_F(ResolveDeathTest, ALongNameIsShortenedInTheReport) {
  const std::string name = "RS" + std::string(250, 'X');
  EXPECT_DEATH(resolve_call_name(name.c_str(), 0, nullptr, 0),
               report_pattern(173, "RSXXX+\\.\\.\\."));
}

TEST(ReportEntryName, KeepsTheReportWithin260Characters) {
  EXPECT_EQ(report_entry_name(173, "SHORT"), "SHORT");
  const std::string cut = report_entry_name(173, std::string(300, 'N'));
  EXPECT_LT(cut.size(), 260u);
  EXPECT_TRUE(cut.ends_with("...")) << cut;
  const std::size_t overhead =
      std::string("\nExecution error : file ''\nerror code: 173, pc=0, call=1, seg=0\n").size();
  // The fixed text is 64 characters long, which leaves 196 for the name: 193 letters and the three
  // dots. A change to the report's wording must be matched in the overhead string.
  EXPECT_EQ(cut.size() + overhead, 260u);
}

TEST_F(Resolve, APreparedCallIsRememberedInTheContext) {
  const ResolvedEntry resolved = resolve_entry("RSTEN", 0, nullptr, kResolvePrepare);
  EXPECT_EQ(resolved.address, address_of(plus_ten));
  EXPECT_EQ(callname_context().prepared_record, resolved.record);
  EXPECT_STREQ(callname_context().prepared_name, "RSTEN");
}

TEST_F(Resolve, TheSecondCallThroughAnEntryUsesTheCache) {
  static CallNameSite site{"RSTEN"};
  // The counter is cumulative over the process, so only differences from this value mean anything.
  // The first call adds one search; the two that follow add none.
  const std::uint32_t before = searches_made();
  EXPECT_EQ(call_address(site), address_of(plus_ten));
  EXPECT_EQ(searches_made(), before + 1);
  ASSERT_NE(site.record, nullptr);
  EXPECT_STREQ(site.name, "RSTEN");  // the text form with its NUL
  EXPECT_EQ(call_address(site), address_of(plus_ten));
  EXPECT_EQ(resolve_call_name(site.name, site.length, site.entry(), 0), address_of(plus_ten));
  EXPECT_EQ(searches_made(), before + 1);
}

TEST_F(Resolve, WithoutCachingRequestedOutsideAProgramNothingIsCached) {
  static CallNameSite site{"RSTEN"};
  EXPECT_EQ(resolve_call_name(site.name, site.length, site.entry(), 0), address_of(plus_ten));
  EXPECT_EQ(site.record, nullptr);
  // The blank after the name is still there. Caching would have replaced it with a NUL, as the
  // preceding test shows.
  EXPECT_EQ(site.name[5], ' ');
}

TEST_F(Resolve, ADifferentNameFromADataItemReplacesTheCache) {
  // The trailing spaces make the site eight characters long, just enough for RSTWENTY to be cached
  // in it later.
  static CallNameSite site{"RSTEN   "};
  EXPECT_EQ(call_address(site), address_of(plus_ten));
  EntryRecord* first = site.record;
  const char item[] = "RSTWENTY";
  EXPECT_EQ(resolve_call_name(item, 8, site.entry(), kResolveCache), address_of(plus_twenty));
  EXPECT_NE(site.record, first);
  EXPECT_STREQ(site.name, "RSTWENTY");
  // The same text again: no search.
  const std::uint32_t before = searches_made();
  EXPECT_EQ(resolve_call_name(item, 8, site.entry(), kResolveCache), address_of(plus_twenty));
  EXPECT_EQ(searches_made(), before);
}

TEST_F(Resolve, ANameLongerThanTheEntryIsResolvedButNotCachedOverIt) {
  static CallNameSite site{"RSTEN"};
  EXPECT_EQ(call_address(site), address_of(plus_ten));
  EntryRecord* cached = site.record;
  // Fourteen characters cannot fit a site made for five, so the routine is resolved but the cached
  // name and record must stay as a matching pair.
  const char item[] = "RSTHIRTYLONGER";
  EXPECT_EQ(resolve_call_name(item, sizeof(item) - 1, site.entry(), kResolveCache),
            address_of(plus_thirty));
  EXPECT_EQ(site.record, cached);
  EXPECT_STREQ(site.name, "RSTEN");
  EXPECT_EQ(call_address(site), address_of(plus_ten));
}

TEST_F(Resolve, NameItemsEndAtASpaceAndMayBeQuoted) {
  struct Case {
    const char* item;
    std::size_t length;
  };
  // An explicit length cuts the item, so RSTENXXXX with 5 is RSTEN. Enclosing quotes are removed,
  // and a length of 0 reads up to the NUL.
  const Case cases[] = {
      {"RSTEN     ", 10}, {"RSTENXXXX", 5}, {"\"RSTEN\"", 7}, {"RSTEN", 0}, {"rsten ", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_call_name(c.item, c.length, nullptr, 0), address_of(plus_ten)) << c.item;
  }
  EXPECT_EQ(find_entry("\"RSTEN", 0), nullptr);  // quotes left open
}

TEST_F(Resolve, CaseIsFoldedUnlessCaseSensitivityIsOn) {
  EXPECT_EQ(resolve_call_name("rstwenty", 0, nullptr, 0), address_of(plus_twenty));
  EXPECT_EQ(resolve_call_name("RsTwEnTy", 0, nullptr, 0), address_of(plus_twenty));
  ScopedCaseSensitivity sensitive(true);
  // Registered while case counts, the name is stored as RsMixed, so the upper-case spelling below
  // misses it.
  ASSERT_TRUE(register_entry("RsMixed", &plus_ten));
  EXPECT_EQ(resolve_call_name("RsMixed", 0, nullptr, 0), address_of(plus_ten));
  EXPECT_EQ(resolve_call_name("RSMIXED", 0, nullptr, kResolveNothingIfMissing),
            do_nothing_routine());
  EXPECT_EQ(resolve_call_name("rstwenty", 0, nullptr, kResolveNothingIfMissing),
            do_nothing_routine());
}

TEST_F(Resolve, WithSwitchMOnADashedNameLooksUpTheMappedNameFirst) {
  ScopedSwitchM switch_m(true);
  {
    // With the switch on, registration would store A0RSM, and the first look-up below would never
    // reach the name as given.
    ScopedSwitchM off(false);
    ASSERT_TRUE(register_entry("1-RSM", &plus_ten));  // stored as given
  }
  EXPECT_EQ(resolve_call_name("1-RSM", 0, nullptr, 0), address_of(plus_ten));
  // Once the mapped name exists it wins over 1-RSM, which is still in the table.
  ASSERT_TRUE(register_entry("A0RSM", &plus_twenty));
  EXPECT_EQ(resolve_call_name("1-RSM", 0, nullptr, 0), address_of(plus_twenty));
}

TEST_F(Resolve, AThirtyOneCharacterNameFindsTheEntryOfItsFirstThirty) {
  EXPECT_EQ(resolve_call_name("RSLONGNAME0123456789ABCDEFGHIJK", 0, nullptr, 0),
            address_of(plus_thirty));
}

TEST_F(Resolve, TheLibrarysOwnEntriesAreFoundByName) {
  EXPECT_NE(find_entry("cciap32", 0), nullptr);
}

}  // namespace
}  // namespace druv::rtcore
