// The disk search: the program search path, the files tried, modules found
// on COBPATH and called by name, symbols already in the process, names with
// a path, modules that cannot be loaded, and the release of a module.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "callname_test_support.h"
#include "platform/dynamic_loader.h"
#include "callname/callname.h"
#include "callname/callname_binding.h"
#include "callname/entry_table.h"
#include "callname/searchers_disk.h"

namespace druv::rtcore {
namespace {

using testing::call_value;
using testing::cobpath_directory;
using testing::elsewhere_directory;
using testing::report_pattern;
using testing::searches_made;

using Dirs = std::vector<std::string>;

TEST(PlanProgramSearchPath, FollowsTheSearchOrder) {
  struct Case {
    int order;
    std::optional<std::string> cobpath;
    Dirs expected;
    bool set_dot;
  };
  // Order 3 uses the runtime directory in place of the caller's, order 2 puts the caller's
  // directory ahead of COBPATH, and the unlisted order 9 behaves like 4. In the rows without
  // COBPATH the plan asks for it to be set to dot, except under order 3.
  const Case cases[] = {
      {4, "/p1;/p2", {"/p1", "/p2", "/exe", "/lib", "/cd"}, false},
      {4, std::nullopt, {"/exe", "/lib", "/cd"}, true},
      {1, "/p1", {"/p1", "/lib", "/cd"}, false},
      {1, std::nullopt, {"/lib", "/cd"}, true},
      {2, "/p1", {"/lib", "/p1", "/cd"}, false},
      {3, "/p1", {"/rt", "/p1", "/cd"}, false},
      {3, std::nullopt, {"/rt", "/cd"}, false},
      {9, std::nullopt, {"/exe", "/lib", "/cd"}, true},
  };
  for (const Case& c : cases) {
    SearchPathInputs inputs;
    inputs.order = c.order;
    inputs.cobpath = c.cobpath;
    inputs.cobdir = "/cd";
    inputs.runtime_directory = "/rt";
    inputs.calling_program_directory = "/lib";
    inputs.main_executable_directory = "/exe";
    const SearchPathPlan plan = plan_program_search_path(inputs);
    EXPECT_EQ(plan.directories, c.expected) << "order " << c.order;
    EXPECT_EQ(plan.set_cobpath_dot, c.set_dot) << "order " << c.order;
  }
}

TEST(PlanProgramSearchPath, DropsRepeatedDirectories) {
  SearchPathInputs inputs;
  inputs.cobpath = "/same:/same";
  inputs.calling_program_directory = "/same";
  inputs.main_executable_directory = "/same";
  // Four mentions of one directory, two of them within COBPATH itself, leave a single entry. The
  // inputs not set here add none.
  EXPECT_EQ(plan_program_search_path(inputs).directories, Dirs{"/same"});
}

TEST(SplitPathList, SplitsAtSemicolonsAndColonsAndEndsElementsAtSpaces) {
  struct Case {
    const char* list;
    Dirs expected;
  };
  // Leading spaces are skipped, and a later space ends the element, so "ignored" is dropped up to
  // the next separator. Quotes protect both spaces and separators. Empty elements disappear.
  const Case cases[] = {
      {"/a;/b", {"/a", "/b"}},
      {"/a:/b", {"/a", "/b"}},
      {";;/a;;", {"/a"}},
      {" /a ignored;/b", {"/a", "/b"}},
      {"\"/with space\";/b", {"/with space", "/b"}},
      {"\"/x;y\"", {"/x;y"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_path_list(c.list), c.expected) << c.list;
  // An element of 300 characters is cut to 259 rather than refused.
  EXPECT_EQ(split_path_list(std::string(300, 'd')).front().size(), 259u);
}

TEST(ProgramFileCandidates, TriesTheNameAsWrittenThenLowerThenUpperCase) {
  // Each spelling is tried plain and then with the lib prefix, giving 3 x 2 = 6 files. For "p" the
  // written and lower-case spellings coincide, which leaves four, and the slash already ending the
  // directory is not doubled.
  EXPECT_EQ(program_file_candidates("/d", "Prog"),
            (Dirs{"/d/Prog.so", "/d/libProg.so", "/d/prog.so", "/d/libprog.so", "/d/PROG.so",
                  "/d/libPROG.so"}));
  EXPECT_EQ(program_file_candidates("/d/", "p"),
            (Dirs{"/d/p.so", "/d/libp.so", "/d/P.so", "/d/libP.so"}));
}

TEST(DiskSearch, AModuleOnCobpathIsFoundAndCalledByName) {
  void* address = resolve_call_name("CNDISK01", 0, nullptr, 0);
  EXPECT_EQ(call_value(address, 5), 1005);
  EntryRecord* record = find_exact_entry("CNDISK01", {}, kSearchCode);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->module_name, nullptr);
  // The record keeps the lower-case spelling under which the module was found, not the name as
  // called.
  EXPECT_STREQ(record->module_name, "cndisk01");
  // Now known: found in the table.
  const std::uint32_t before = searches_made();
  EXPECT_EQ(find_entry("cndisk01", 0), address);
  // A lookup answered from the table still counts as one search.
  EXPECT_EQ(searches_made(), before + 1);
}

TEST(DiskSearch, FileNamesFollowTheCaseAndPrefixRules) {
  struct Case {
    const char* call;
    std::int32_t result;
  };
  const Case cases[] = {
      {"CNLIB02", 3},    // libcnlib02.so
      {"CNLOWER03", 4},  // cnlower03.so
      {"CnMixed05", 6},  // cnmixed05.so, symbol found as written
  };
  for (const Case& c : cases) {
    // With this flag a missing program yields the do-nothing routine instead of ending the run
    // unit, so a failure shows up as a failed assertion for that row.
    void* address = resolve_call_name(c.call, 0, nullptr, kResolveNothingIfMissing);
    ASSERT_NE(address, do_nothing_routine()) << c.call;
    EXPECT_EQ(call_value(address, 1), c.result) << c.call;
  }
}

TEST(DiskSearch, ASymbolAlreadyInTheProcessIsFoundFirst) {
  // Global scope makes the module's symbols visible to the whole process. Its directory is on no
  // search path, so the call below cannot succeed by finding the file.
  auto object = platform::SharedObject::open(elsewhere_directory() + "/CNPROC04.so",
                                             platform::SharedObject::Scope::kGlobal);
  ASSERT_TRUE(object.has_value());
  // The resolved address stays in the entry table after object goes out of scope, so the module
  // has to remain loaded.
  object->keep_loaded();
  EXPECT_EQ(call_value(resolve_call_name("CNPROC04", 0, nullptr, 0), 1), 5);
  EntryRecord* record = find_exact_entry("CNPROC04", {}, kSearchCode);
  ASSERT_NE(record, nullptr);
  // No module name is recorded, because the search itself loaded nothing.
  EXPECT_EQ(record->module_name, nullptr);
  // A data symbol is no code entry.
  EXPECT_EQ(resolve_call_name("CNPROCDATA", 0, nullptr, kResolveNothingIfMissing),
            do_nothing_routine());
}

TEST(DiskSearch, ModulesOutsideTheSearchPathAreReachedOnlyByPath) {
  // The order of the three calls matters. The bare name fails first, the path then loads the
  // module, and after that the bare name is known. The early failure must therefore not be
  // remembered.
  EXPECT_EQ(resolve_call_name("CNPATH07", 0, nullptr, kResolveNothingIfMissing),
            do_nothing_routine());
  const std::string by_path = elsewhere_directory() + "/CNPATH07";
  EXPECT_EQ(call_value(resolve_call_name(by_path.c_str(), 0, nullptr, 0), 1), 8);
  EXPECT_EQ(call_value(resolve_call_name("CNPATH07", 0, nullptr, 0), 2), 9);
}

TEST(DiskSearch, AFileThatIsNoSharedObjectIsError198) {
  SearchResult result = search_entry("CNBROKEN", {}, kSearchCode);
  EXPECT_EQ(result.record, nullptr);
  EXPECT_EQ(result.error, 198);
  // The flag covers a file that cannot be loaded as well as one that does not exist.
  EXPECT_EQ(resolve_call_name("CNBROKEN", 0, nullptr, kResolveNothingIfMissing),
            do_nothing_routine());
}

TEST(DiskSearchDeathTest, AFileThatIsNoSharedObjectEndsTheRunUnit) {
  EXPECT_DEATH(resolve_call_name("CNBROKEN", 0, nullptr, 0), report_pattern(198, "CNBROKEN"));
}

TEST(DiskSearch, AReleasedModuleIsLoadedAgainAndTheCacheRefreshed) {
  // Two caches of one entry, a call site and a binding stub, so that the release can be checked
  // against both.
  static CallNameSite site{"CNREL08"};
  BindingStub stub{"TESTREL", "CNREL08"};
  EXPECT_EQ(call_value(call_address(site), 1), 9);
  EXPECT_EQ(call_value(stub.address(), 2), 10);
  EXPECT_TRUE(stub.bound());
  EntryRecord* first = site.record;
  ASSERT_NE(first, nullptr);

  EXPECT_TRUE(release_loaded_module("CNREL08"));
  // The old record is marked invalid but can still be read, which lets a call site holding it
  // notice the change.
  EXPECT_FALSE(first->valid());
  EXPECT_FALSE(stub.bound());
  // The module is already released, so a second release reports false.
  EXPECT_FALSE(release_loaded_module("CNREL08"));

  const std::uint32_t before = searches_made();
  EXPECT_EQ(call_value(call_address(site), 3), 11);
  // The stale site searches exactly once to load the module again, and it then holds a new record.
  EXPECT_EQ(searches_made(), before + 1);
  EXPECT_NE(site.record, first);
  EXPECT_EQ(call_value(stub.address(), 4), 12);
  EXPECT_TRUE(release_loaded_module("cnrel08"));
}

TEST(DiskSearch, ThreadsSearchingTheSameModuleLoadItOnce) {
  // The count rises only if CNCONC09 is still unknown here, so no other test in this program may
  // resolve that name earlier.
  const std::size_t before = entry_count();
  std::vector<std::thread> threads;
  // Sized before any thread starts: each thread writes its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<void*> addresses(6, nullptr);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    threads.emplace_back(
        [&addresses, i] { addresses[i] = resolve_call_name("CNCONC09", 0, nullptr, 0); });
  }
  for (auto& t : threads) t.join();
  for (void* address : addresses) EXPECT_EQ(address, addresses.front());
  EXPECT_EQ(call_value(addresses.front(), 1), 10);
  // Six concurrent searches add one entry, not six.
  EXPECT_EQ(entry_count(), before + 1);
}

}  // namespace
}  // namespace druv::rtcore
