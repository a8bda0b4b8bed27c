// The order of the initialisation and exit lists, and the level and
// finalisation rules of a start-up object, on record sections built here.
#include "startup/init_lists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "startup/startup.h"

namespace druv::rtcore {
namespace {

// Each traced function adds one letter here, so the order of the letters is the order of the
// calls. It is global because initialisation functions take no argument that could carry it.
std::string g_trace;

// Every letter gives a function with an address of its own, so a test can compare pointers as well
// as the trace.
template <char kName>
void init_fn() {
  g_trace += kName;
}
template <char kName>
void exit_fn(ThreadContext*) {
  g_trace += kName;
}

// A section image: records at odd offsets with other bytes between them.
class SectionImage {
 public:
  // The counts are mostly odd, so that records land at unaligned offsets and a scan that steps by
  // whole words would miss them.
  SectionImage& junk(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0xA5);
    return *this;
  }
  // Copies the raw bytes of the record, function pointer included, just as they would lie in a
  // section.
  SectionImage& add(const InitRecord& record) {
    const auto* raw = reinterpret_cast<const unsigned char*>(&record);
    bytes_.insert(bytes_.end(), raw, raw + sizeof record);
    return *this;
  }
  // The span points into the vector: a later junk() or add() may reallocate and leave it dangling,
  // so finish the image first and keep it alive while the span is in use.
  std::span<const unsigned char> span() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

struct OrderCase {
  const char* name;
  std::vector<std::pair<char, std::uint32_t>> inits;  // in section order
  std::vector<std::pair<char, std::uint32_t>> exits;
  const char* init_order;
  const char* exit_order;
};

// A template argument must be a constant, so the switch turns the table's run-time letter into an
// instantiation. Letters outside A to D give the E function.
InitFunction init_by_name(char c) {
  switch (c) {
    case 'A':
      return init_fn<'A'>;
    case 'B':
      return init_fn<'B'>;
    case 'C':
      return init_fn<'C'>;
    case 'D':
      return init_fn<'D'>;
    default:
      return init_fn<'E'>;
  }
}
ExitFunction exit_by_name(char c) {
  switch (c) {
    case 'a':
      return exit_fn<'a'>;
    case 'b':
      return exit_fn<'b'>;
    case 'c':
      return exit_fn<'c'>;
    case 'd':
      return exit_fn<'d'>;
    default:
      return exit_fn<'e'>;
  }
}

// The flag must match the kind of records in the list, since it picks which function pointer is
// called. Clearing the trace first makes the result show this list alone.
std::string run_list(const std::vector<InitRecord>& list, bool exits) {
  g_trace.clear();
  for (const InitRecord& r : list) {
    if (exits)
      r.function.exit(nullptr);
    else
      r.function.init();
  }
  return g_trace;
}

TEST(InitLists, OrdersByPriorityAndKeepsSectionOrderAmongEquals) {
  // Initialisation sorts upwards and exit sorts downwards, both stable. In the third case A10 B5
  // C10 D5 E100000 gives B D, then A C, then E, while the exit priorities 10, 205, 10, 205, 0 give
  // b d, a c, e.
  const OrderCase cases[] = {
      {"equal priority 199", {{'A', 199}, {'B', 199}}, {{'a', 199}, {'b', 199}}, "AB", "ab"},
      {"ascending and descending",
       {{'C', 20}, {'A', 0}, {'B', 5}},
       {{'a', 0}, {'c', 100009}, {'b', 5}},
       "ABC",
       "cba"},
      {"equal priorities among others",
       {{'A', 10}, {'B', 5}, {'C', 10}, {'D', 5}, {'E', 100000}},
       {{'a', 10}, {'b', 205}, {'c', 10}, {'d', 205}, {'e', 0}},
       "BDACE",
       "bdace"},
      {"empty", {}, {}, "", ""},
  };
  for (const OrderCase& c : cases) {
    SectionImage image;
    image.junk(3);
    // Interleave the kinds so that the scan must tell them apart.
    for (std::size_t i = 0; i < std::max(c.inits.size(), c.exits.size()); ++i) {
      if (i < c.inits.size())
        image.add(make_init_record(init_by_name(c.inits[i].first), c.inits[i].second)).junk(1);
      if (i < c.exits.size())
        image.add(make_exit_record(exit_by_name(c.exits[i].first), c.exits[i].second)).junk(2);
    }
    const InitLists lists = scan_init_records(image.span());
    EXPECT_EQ(run_list(lists.init, false), c.init_order) << c.name;
    EXPECT_EQ(run_list(lists.exit, true), c.exit_order) << c.name;
  }
}

TEST(InitLists, SkipsBytesThatAreNotTagsAndIgnoresATruncatedRecord) {
  // Near misses of the tags, then a record, then a tag with fewer than 20
  // bytes behind it.
  std::vector<unsigned char> bytes = {'Q', 'V', 'X', 0, 'Q', 'V', 'I', 1, 'Q', 'V', 'E'};
  const InitRecord record = make_init_record(init_fn<'A'>, 7);
  const auto* raw = reinterpret_cast<const unsigned char*>(&record);
  // The record starts at offset 11, straight after the partial tag QVE. A scan that moved on four
  // bytes after each mismatch would pass over the record's first byte.
  bytes.insert(bytes.end(), raw, raw + sizeof record);
  // This tag is complete but has three bytes behind it, so taking it as a record would mean
  // reading past the end of the span.
  const unsigned char tail[] = {'Q', 'V', 'E', 0, 1, 2, 3};
  bytes.insert(bytes.end(), tail, tail + sizeof tail);
  const InitLists lists = scan_init_records(bytes);
  ASSERT_EQ(lists.init.size(), 1u);
  EXPECT_EQ(lists.init[0].priority, 7u);
  EXPECT_EQ(lists.init[0].function.init, &init_fn<'A'>);
  EXPECT_TRUE(lists.exit.empty());
}

TEST(InitLists, TheLibrarySectionHoldsTheRunTimesOwnRecords) {
  const InitLists lists = scan_init_records(library_init_section());
  auto has_exit_at = [&](std::uint32_t priority) {
    for (const InitRecord& r : lists.exit)
      if (r.priority == priority) return true;
    return false;
  };
  EXPECT_TRUE(has_exit_at(100007));  // exit procedures 0-127
  EXPECT_TRUE(has_exit_at(100005));  // exit procedures 128-255
  EXPECT_FALSE(lists.init.empty());
  // Only neighbours are compared, because the number of records is not fixed here. A list with
  // fewer than two entries would pass, which is why the presence of certain records is checked
  // separately above.
  for (std::size_t i = 1; i < lists.init.size(); ++i)
    EXPECT_LE(lists.init[i - 1].priority, lists.init[i].priority);
  for (std::size_t i = 1; i < lists.exit.size(); ++i)
    EXPECT_GE(lists.exit[i - 1].priority, lists.exit[i].priority);
}

// --- Startup objects over their own sections.

Startup* g_current = nullptr;
// Starts at -1, a value that neither outcome of raise_level seen in these tests uses, so a nested
// call that did not run cannot look like a result of 0.
int g_nested_result = -1;

// Runs inside raise_level and calls it again on the same object, asking for a higher level than
// the one in progress. That call must return instead of waiting for the outer one.
void init_raises_again() {
  g_trace += 'R';
  g_nested_result = g_current->raise_level(kLevelComplete);
}
// The letter is added before the stop, because nothing after stop_run_unit would be reached when
// the guard abandons the function.
void exit_stops(ThreadContext*) {
  g_trace += 's';
  stop_run_unit(9);
}
unsigned g_full_requests = 0;
void count_full_request() { ++g_full_requests; }

class StartupObject : public ::testing::Test {
 protected:
  // The section order differs from the run order on purpose: initialisation runs R (10) then B
  // (20), and exit runs b (100), s (50), a (5). g_current must be set before any test raises the
  // level, since init_raises_again calls through it.
  void SetUp() override {
    g_trace.clear();
    g_full_requests = 0;
    image_.junk(1)
        .add(make_init_record(init_fn<'B'>, 20))
        .add(make_exit_record(exit_fn<'a'>, 5))
        .add(make_init_record(init_raises_again, 10))
        .junk(3)
        .add(make_exit_record(exit_stops, 50))
        .add(make_exit_record(exit_fn<'b'>, 100));
    StartupHooks hooks;
    hooks.request_full_mode = count_full_request;
    startup_ = std::make_unique<Startup>(image_.span(), ListWords{&init_word_, &exit_word_}, hooks);
    g_current = startup_.get();
  }
  // Declared before startup_ and therefore destroyed after it, because startup_ was built on a
  // span into these bytes. The same holds for the two words whose addresses it was given.
  SectionImage image_;
  void* init_word_ = nullptr;
  void* exit_word_ = nullptr;
  std::unique_ptr<Startup> startup_;
};

TEST_F(StartupObject, RaisingTheLevelRunsTheInitialisationFunctionsOnce) {
  EXPECT_EQ(startup_->level(), 0u);
  EXPECT_EQ(startup_->raise_level(kLevelInitialised), 1);
  // The nested raise from inside initialisation returned at once.
  EXPECT_EQ(g_nested_result, 0);
  EXPECT_EQ(g_trace, "RB");
  // The nested request for kLevelComplete left no mark: the level is the one that the outer call
  // asked for.
  EXPECT_EQ(startup_->level(), kLevelInitialised);
  EXPECT_EQ(g_full_requests, 0u);
  EXPECT_EQ(startup_->raise_level(kLevelInitialised), 0);
  // Going from initialised to complete is a real change, so the result is 1 and the hook runs, but
  // the initialisation list is not run a second time.
  EXPECT_EQ(startup_->raise_level(kLevelComplete), 1);
  EXPECT_EQ(g_full_requests, 1u);
  EXPECT_EQ(startup_->raise_level(kLevelComplete), 0);
  EXPECT_EQ(g_trace, "RB");
}

TEST_F(StartupObject, PublishesZeroTerminatedLists) {
  ASSERT_EQ(startup_->raise_level(kLevelInitialised), 1);
  // Each word holds the address of an array of plain function pointers in run order. The null
  // entry after the last one is what tells a reader where to stop.
  auto* inits = static_cast<InitFunction*>(init_word_);
  auto* exits = static_cast<ExitFunction*>(exit_word_);
  ASSERT_NE(inits, nullptr);
  ASSERT_NE(exits, nullptr);
  EXPECT_EQ(inits[0], &init_raises_again);
  EXPECT_EQ(inits[1], &init_fn<'B'>);
  EXPECT_EQ(inits[2], nullptr);
  EXPECT_EQ(exits[0], &exit_fn<'b'>);
  EXPECT_EQ(exits[1], &exit_stops);
  EXPECT_EQ(exits[2], &exit_fn<'a'>);
  EXPECT_EQ(exits[3], nullptr);
}

TEST_F(StartupObject, FinaliseRunsExitFunctionsOnceAndAbandonsOneThatStops) {
  EXPECT_EQ(startup_->finalise(nullptr), 0);  // never initialised
  ASSERT_EQ(startup_->raise_level(kLevelInitialised), 1);
  g_trace.clear();
  EXPECT_EQ(startup_->finalise(nullptr), 1);
  // The stop in the middle function ends that function alone: a still runs after s, and the code 9
  // is kept for recorded_exit_code().
  EXPECT_EQ(g_trace, "bsa");
  EXPECT_EQ(startup_->level(), 0u);
  EXPECT_EQ(recorded_exit_code(), 9);
  EXPECT_EQ(startup_->finalise(nullptr), 0);
  EXPECT_EQ(g_trace, "bsa");
  // Raising the level again runs the initialisation functions again over the
  // lists built before.
  g_trace.clear();
  EXPECT_EQ(startup_->raise_level(kLevelInitialised), 1);
  EXPECT_EQ(g_trace, "RB");
}

std::atomic<bool> g_inside_init{false};
std::atomic<int> g_slow_init_runs{0};

// The flag is set before the sleep, so the other thread can start while this function is still
// running, and the sleep holds that window open.
void slow_init() {
  ++g_slow_init_runs;
  g_inside_init.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(StartupThreads, AnotherThreadRaisingMeanwhileFindsTheLevelAlreadyRaised) {
  SectionImage image;
  image.add(make_init_record(slow_init, 1));
  Startup startup(image.span(), ListWords{}, StartupHooks{});
  int first = -1;
  int second = -1;
  std::thread initialiser([&] { first = startup.raise_level(kLevelInitialised); });
  while (!g_inside_init.load()) std::this_thread::yield();
  // Starts only once slow_init has signalled. Should this thread be scheduled late and miss the
  // window, the level is already raised and the expected 0 still holds.
  std::thread late([&] { second = startup.raise_level(kLevelInitialised); });
  // Both joins must come before the checks, since first and second are plain integers written by
  // the threads.
  initialiser.join();
  late.join();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(g_slow_init_runs.load(), 1);
}

TEST(GuardedCall, AStopInsideEndsOnlyTheGuardedCallAndGuardsNest) {
  std::string trace;
  struct Args {
    std::string* trace;
  } args{&trace};
  // Captures nothing, so that it converts to a plain function pointer; the trace travels through
  // the void pointer instead.
  auto outer = [](void* p) {
    auto* a = static_cast<Args*>(p);
    *a->trace += "o";
    EXPECT_EQ(innermost_guard_kind(), GuardKind::kFinalisation);
    // The inner stop makes this call return false, and outer then goes on to add its O. The outer
    // call thus returns true and the trace reads oiO.
    EXPECT_FALSE(call_guarded(
        GuardKind::kExitProcedure,
        +[](void* q) {
          auto* b = static_cast<Args*>(q);
          *b->trace += "i";
          stop_run_unit(3);
        },
        a));
    EXPECT_EQ(innermost_guard_kind(), GuardKind::kFinalisation);
    *a->trace += "O";
  };
  EXPECT_FALSE(inside_guarded_call());
  EXPECT_TRUE(call_guarded(GuardKind::kFinalisation, outer, &args));
  EXPECT_FALSE(inside_guarded_call());
  EXPECT_EQ(trace, "oiO");
}

}  // namespace
}  // namespace druv::rtcore
