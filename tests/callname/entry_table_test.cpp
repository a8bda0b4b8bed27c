// The entry-name table: its hash, the normalisation of names, the look-up
// rules (30 significant characters, the name as given after a mapped one,
// flags and module qualifiers), loading of entries, and the registration of
// the library's static entry tables.
#include "callname/entry_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "callname_test_support.h"
#include "callname/callname_entries.h"

namespace druv::rtcore {
namespace {

using testing::ScopedCaseSensitivity;
using testing::ScopedSwitchM;

// Exercises the entry-name table from hashing and name mapping up to loading and registration.
// Most look-up tests put a record in through insert_raw, which stores the name exactly as written,
// and then ask search_entry_table for a variant of it, so any mapping or folding seen comes from
// the search. The small routines and objects here serve as addresses and owners for those records.
// Records stay in the one process-wide table after a test ends, which is why the tests use
// distinct names; switch M and case sensitivity are set through scoped objects.
std::int32_t entry_one(std::int32_t*) { return 1; }
std::int32_t entry_two(std::int32_t*) { return 2; }
std::int32_t table_data = 42;

// An object whose records are loaded on first use.
class CountingLoader final : public EntryObject {
 public:
  // The out parameter is reset to a default value and 0 returned, the value that load also uses
  // for success.
  int prepare_call(const EntryRecord&, CallPreparation& out) override {
    out = CallPreparation{};
    return 0;
  }
  bool describe(const EntryRecord&, ModuleDescription& out) const override {
    out = ModuleDescription{"counting", this};
    return true;
  }
  int load(EntryRecord& record) override {
    ++loads;
    // The pause keeps the first load in progress long enough for the other threads of the waiting
    // test to arrive at the same record.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The address is set whatever the result, so a failed load also leaves a non-null address; a
    // retry therefore cannot be decided by looking at the address.
    record.address = reinterpret_cast<void*>(&entry_two);
    return result;
  }
  std::atomic<int> loads{0};
  int result = 0;
};

class InertObject final : public EntryObject {
 public:
  int prepare_call(const EntryRecord&, CallPreparation&) override { return 0; }
  bool describe(const EntryRecord&, ModuleDescription&) const override { return false; }
  int load(EntryRecord&) override { return 0; }
};

// Bypasses register_entry and its normalisation, so a test controls the exact stored name, flags
// and module. A null record fails the expectation but does not stop the function, which then
// dereferences it.
EntryRecord& insert_raw(std::string_view name, void* address, std::uint32_t flags = kEntryCode,
                        EntryObject* object = nullptr, std::string_view module = {}) {
  EntryRecord* record = make_entry_record(name, module, address, object, flags);
  EXPECT_NE(record, nullptr);
  insert_entry(*record);
  return *record;
}

void* address_of(std::int32_t (*fn)(std::int32_t*)) { return reinterpret_cast<void*>(fn); }

TEST(EntryNameHash, StartsAtOneAndMultipliesByEachByte) {
  struct Case {
    const char* name;
    std::uint32_t hash;
    std::size_t bucket;
  };
  // The hash starts at 1 and becomes hash * byte + 1 for each byte: "A" gives 1 * 65 + 1 = 66, and
  // "AB" gives 66 * 66 + 1 = 4357. The bucket is the remainder by 509, so 4357 falls in 285.
  // Longer names such as CBLDC001 wrap at 32 bits, so the arithmetic must stay unsigned and 32
  // bits wide.
  const Case cases[] = {
      {"", 1, 1},
      {"A", 66, 66},
      {"AB", 4357, 285},
      {"EXTFH", 2608326073u, 365},
      {"QVFH", 35547193u, 160},
      {"CBLDC001", 171321698u, 442},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 2185171680u, 68},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entry_name_hash(c.name), c.hash) << c.name;
    EXPECT_EQ(entry_bucket(c.name), c.bucket) << c.name;
  }
  static_assert(kEntryBucketCount == 509);
}

TEST(EntryNameNormalisation, MapsDashesSpacesAndLeadingDigitsThenFolds) {
  struct Case {
    const char* name;
    bool map;
    bool case_sensitive;
    const char* stored;
  };
  const Case cases[] = {
      {"1-ABC", true, false, "A0ABC"},  {"0X", true, false, "JX"},
      {"9z", true, false, "IZ"},        {"-X", true, false, "JX"},
      {"a b-c", true, false, "A_B0C"},  {"extfhsub", true, false, "EXTFHSUB"},
      {"1-ABC", false, false, "1-ABC"}, {"MiXed", true, true, "MiXed"},
      {"1-abc", true, true, "A0abc"},   {"", true, false, ""},
  };
  for (const Case& c : cases) {
    const NameRules rules{c.map, c.case_sensitive};
    EXPECT_EQ(normalise_entry_name(c.name, rules), c.stored) << c.name;
  }
  // Module names fold to lower case, the opposite of entry names.
  EXPECT_EQ(fold_module_name("ModA", NameRules{true, false}), "moda");
  EXPECT_EQ(fold_module_name("ModA", NameRules{true, true}), "ModA");
}

TEST(EntryNameTable, MappedNameIsTriedFirstThenTheNameAsGiven) {
  ScopedSwitchM switch_m(true);
  EntryRecord& as_given = insert_raw("1-TBQ", address_of(entry_one));
  // A0TBQ is not in the table yet, so the search falls back to the given name, folded to 1-TBQ.
  // Once A0TBQ is inserted below, the same request stops at the mapped name.
  EXPECT_EQ(search_entry_table("1-tbq", {}, kSearchCode), &as_given);
  EntryRecord& mapped = insert_raw("A0TBQ", address_of(entry_two));
  EXPECT_EQ(search_entry_table("1-TBQ", {}, kSearchCode), &mapped);
}

TEST(EntryNameTable, WithSwitchMOffTheNameIsNotMapped) {
  ScopedSwitchM switch_m(false);
  insert_raw("A0TBR", address_of(entry_two));
  EXPECT_EQ(search_entry_table("1-TBR", {}, kSearchCode), nullptr);
}

TEST(EntryNameTable, NamesAreFoundByTheirFirstThirtyCharacters) {
  const std::string thirty = "TBLONGNAME0123456789ABCDEFGHIJ";
  ASSERT_EQ(thirty.size(), 30u);
  EntryRecord& record = insert_raw(thirty, address_of(entry_one));
  // Characters after the thirtieth are ignored, but a shorter name is no prefix match: 29
  // characters find nothing.
  EXPECT_EQ(search_entry_table(thirty + "K", {}, kSearchCode), &record);
  EXPECT_EQ(search_entry_table(thirty + "KLMNOPQRSTUVWXYZ", {}, kSearchCode), &record);
  EXPECT_EQ(search_entry_table(thirty.substr(0, 29), {}, kSearchCode), nullptr);
}

TEST(EntryNameTable, CaseIsFoldedUnlessCaseSensitivityIsOn) {
  EntryRecord& record = insert_raw("TBCASE", address_of(entry_one));
  EXPECT_EQ(search_entry_table("tbcase", {}, kSearchCode), &record);
  // From here to the end of the test the stored upper-case name matches only in that exact case.
  ScopedCaseSensitivity sensitive(true);
  EXPECT_EQ(search_entry_table("tbcase", {}, kSearchCode), nullptr);
  EXPECT_EQ(search_entry_table("TBCASE", {}, kSearchCode), &record);
}

TEST(EntryNameTable, RecordFlagsMustHoldTheRequestedFlags) {
  insert_raw("TBDATA", &table_data, kEntryData);
  EXPECT_EQ(search_entry_table("TBDATA", {}, kSearchCode), nullptr);
  EXPECT_NE(search_entry_table("TBDATA", {}, kEntryData), nullptr);
  // Bits outside 0xFF0FFF are not compared.
  EXPECT_NE(search_entry_table("TBDATA", {}, kEntryData | 0x1000), nullptr);
}

TEST(EntryNameTable, AModuleQualifierMustMatchTheRecordsModule) {
  EntryRecord& record = insert_raw("TBMOD", address_of(entry_one), kEntryCode, nullptr, "tbmod");
  // The qualifier is folded to tbmod before it is compared, while an empty qualifier, as in the
  // last check, accepts a record of any module.
  EXPECT_EQ(search_entry_table("TBMOD", "TBMod", kSearchCode), &record);
  EXPECT_EQ(search_entry_table("TBMOD", "other", kSearchCode), nullptr);
  EXPECT_EQ(search_entry_table("TBMOD", {}, kSearchCode), &record);
}

TEST(EntryNameTable, InvalidatedRecordsAreNotFoundButStayReadable) {
  InertObject object;
  EntryRecord& record = insert_raw("TBINVALID", address_of(entry_one), kEntryCode, &object);
  const std::size_t before = entry_count();
  // Invalidating takes the record out of the count and out of searches but does not free it, so
  // pointers held elsewhere, such as a call site's cached record, can still be read and tested
  // with valid().
  EXPECT_EQ(invalidate_entries_of(&object), 1u);
  EXPECT_EQ(entry_count(), before - 1);
  EXPECT_FALSE(record.valid());
  EXPECT_EQ(search_entry_table("TBINVALID", {}, kSearchCode), nullptr);
  EXPECT_EQ(record.address, address_of(entry_one));
}

TEST(EntryNameTable, AnEntryThatMustBeLoadedIsLoadedOnceWhileOthersWait) {
  CountingLoader loader;
  EntryLoader critical_section;
  EntryRecord& record = insert_raw("TBLOAD", nullptr, kEntryCode | kEntryMustLoad, &loader);
  // The threads meet on this loader object: one runs load while the others wait, and they must see
  // the new address when they continue.
  record.loader = &critical_section;
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      EntryRecord* r = search_entry_table("TBLOAD", {}, kSearchCode);
      if (r == &record && r->address == address_of(entry_two)) ++found;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(loader.loads.load(), 1);
  EXPECT_EQ(found.load(), 4);
  // Both bits have to be cleared after a successful load, or later searches would load again or
  // wait.
  EXPECT_EQ(record.flags.load() & (kEntryMustLoad | kEntryLoading), 0u);
}

TEST(EntryNameTable, AFailedLoadIsReportedAndRetriedLater) {
  CountingLoader loader;
  loader.result = 198;
  EntryRecord& record = insert_raw("TBLOADFAIL", nullptr, kEntryCode | kEntryMustLoad, &loader);
  int error = 0;
  EXPECT_EQ(search_entry_table("TBLOADFAIL", {}, kSearchCode, &error), nullptr);
  EXPECT_EQ(error, 198);
  loader.result = 0;
  // The failure left the record marked for loading, so this search calls load a second time and
  // now succeeds.
  EXPECT_EQ(search_entry_table("TBLOADFAIL", {}, kSearchCode, &error), &record);
  EXPECT_EQ(loader.loads.load(), 2);
}

TEST(LibraryEntryName, DropsTheUnderscoreAndTheStackSizeDecoration) {
  EXPECT_EQ(library_entry_name("_DrUvCall@8"), "DrUvCall");
  // Only the last @ with its digits is removed, so an @ inside the name survives. Case is kept at
  // this stage.
  EXPECT_EQ(library_entry_name("_A@b@12"), "A@b");
  EXPECT_EQ(library_entry_name("_QVFH"), "QVFH");
  EXPECT_EQ(library_entry_name("PLAIN"), "PLAIN");
}

const LibraryEntry kTestEntries[] = {
    code_entry("_TBLIB01", &entry_one),
    code_entry("_tbLib02@8", &entry_two),
    data_entry("_TBLIBDATA", &table_data),
    kEndOfEntries,
};
// Nothing else refers to this object, so its construction is what makes the table known to
// register_library_entries.
LibraryEntryTable test_table{kTestEntries};

TEST(LibraryEntries, StaticTablesAreEnteredWithTheLibrarysFlags) {
  // The test environment has already made this call, so a repeated one must leave the entries
  // usable.
  register_library_entries();
  EntryRecord* one = find_exact_entry("TBLIB01", {}, kSearchCode);
  EntryRecord* two = find_exact_entry("TBLIB02", {}, kSearchCode);
  EntryRecord* data = find_exact_entry("TBLIBDATA", {}, kEntryData);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(one->address, address_of(entry_one));
  EXPECT_EQ(two->address, address_of(entry_two));
  // The code and data values differ in just two bits, 0x10000 for code and 0x20000 for data.
  EXPECT_EQ(one->flags.load(), 0x40010211u);
  EXPECT_EQ(data->flags.load(), 0x40020211u);
  EXPECT_EQ(data->address, &table_data);
  EXPECT_EQ(find_exact_entry("TBLIBDATA", {}, kSearchCode), nullptr);
}

TEST(LibraryEntries, TheForwardingEntriesAreInTheTable) {
  for (const char* name : {"CCITC32", "CCINB32", "CCIIX32", "CCIDE32", "CCIAP32"}) {
    EXPECT_NE(find_exact_entry(name, {}, kSearchCode), nullptr) << name;
  }
}

TEST(LibraryEntries, RegisterEntryNormalisesTheName) {
  ScopedSwitchM switch_m(true);
  ASSERT_TRUE(register_entry("3-tbrun", &entry_one));
  // The leading 3 becomes C, the dash 0, and the rest is folded, giving C0TBRUN.
  EntryRecord* record = find_exact_entry("C0TBRUN", {}, kSearchCode);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->flags.load(), 0x40010211u);
}

}  // namespace
}  // namespace druv::rtcore
