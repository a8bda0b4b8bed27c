// Exit procedures: the results of CBL_EXIT_PROC and cobpostexitproc, the
// order of the list, and its walks.  Walks that end the process run in a
// child (death tests).
#include "startup/exit_procs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/endian.h"
#include "rtbase/global_locks.h"
#include "startup/startup.h"

namespace druv::rtcore {
namespace {

// Checks the exit procedure list through the public calls on the process-wide list, through
// ExitProcedureList objects local to a test, and through finalisation in child processes. Small
// marker procedures reveal the order: proc appends its letter to g_trace, while loud_proc writes
// to stderr, which is what a death test can match from its child. The process-wide list outlives
// each test, so tests that install there in the parent also remove their entries. Tests using
// g_trace clear it before their first walk.
std::string g_trace;

// Each letter instantiates a separate function with its own address, and the address is what
// identifies an entry in the list.
template <char kName>
void proc() {
  g_trace += kName;
}

template <char kName>
void loud_proc() {
  std::fprintf(stderr, "[%c]", kName);
  std::fflush(stderr);
}

// The block stores the procedure as raw bytes, hence the memcpy; its other fields start at zero.
druv_exit_proc_block block_for(ExitProcedure p, std::uint8_t priority = 0) {
  druv_exit_proc_block block{};
  std::memcpy(block.procedure, &p, sizeof p);
  block.priority = priority;
  return block;
}

// The block is both input and output: a query writes the stored priority back into it.
std::int32_t exit_proc(unsigned char code, druv_exit_proc_block& block) {
  return CBL_EXIT_PROC(&code, reinterpret_cast<unsigned char*>(&block));
}

// Takes a snapshot in list order without running or removing anything.
std::vector<std::pair<ExitProcedure, int>> entries(ExitProcedureList& list) {
  std::vector<std::pair<ExitProcedure, int>> out;
  list.for_each([&](ExitProcedure p, std::uint8_t priority) { out.emplace_back(p, priority); });
  return out;
}

TEST(CblExitProc, InstallMoveQueryAndRemove) {
  ExitProcedure p = proc<'p'>;
  druv_exit_proc_block block = block_for(p);
  struct Step {
    const char* what;
    unsigned char code;
    std::uint8_t priority_in;
    std::int32_t result;
    int priority_out;  // the block's priority byte after the call
  };
  // The steps share one entry and depend on their order. Code 0 installs at 64 whatever priority
  // the block holds, code 3 installs or moves to the block's priority, 2 queries and 1 removes.
  // Removing an absent entry gives 1, while querying one gives -1 and leaves the block's priority
  // alone, as the 33 shows.
  const Step steps[] = {
      {"install at 64", 0, 0, 0, 0},
      {"query", 2, 0, 0, 64},
      {"install again with code 3 at 64", 3, 64, 0, 64},
      {"query keeps 64", 2, 0, 0, 64},
      {"code 3 at 100 moves it", 3, 100, 0, 100},
      {"query gives 100", 2, 0, 0, 100},
      {"unknown code 4", 4, 7, -1, 7},
      {"unknown code 255", 255, 7, -1, 7},
      {"remove", 1, 0, 0, 0},
      {"remove again", 1, 0, 1, 0},
      {"query after removal", 2, 33, -1, 33},
  };
  for (const Step& step : steps) {
    // Set anew for each step, because an earlier query may have overwritten it.
    block.priority = step.priority_in;
    EXPECT_EQ(exit_proc(step.code, block), step.result) << step.what;
    EXPECT_EQ(block.priority, step.priority_out) << step.what;
  }
  int count = 0;
  // Counts only this procedure, since the process-wide list may hold other entries.
  exit_procedures().for_each([&](ExitProcedure q, std::uint8_t) { count += q == p; });
  EXPECT_EQ(count, 0);
}

TEST(CblExitProc, OneEntryRemainsAfterRepeatedInstalls) {
  ExitProcedure p = proc<'q'>;
  druv_exit_proc_block block = block_for(p, 64);
  ASSERT_EQ(exit_proc(0, block), 0);
  ASSERT_EQ(exit_proc(3, block), 0);
  block.priority = 100;
  // The procedure is already installed at 64, so this must move its entry to 100 and not add a
  // second one.
  ASSERT_EQ(exit_proc(3, block), 0);
  int count = 0;
  exit_procedures().for_each([&](ExitProcedure q, std::uint8_t priority) {
    if (q == p) {
      ++count;
      EXPECT_EQ(priority, 100);
    }
  });
  EXPECT_EQ(count, 1);
  EXPECT_EQ(exit_proc(1, block), 0);
}

TEST(CobPostExitProc, StoresTwoHundredFiftyFiveMinusThePriority) {
  struct Case {
    std::uint32_t priority;
    int stored;
  };
  // Priorities above 255 are clamped and do not wrap: 200 gives 55, while 256 and 300 both give 0.
  const Case cases[] = {{0, 255}, {1, 254}, {200, 55}, {255, 0}, {256, 0}, {300, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(stored_post_exit_priority(c.priority), c.stored) << c.priority;
    druv_exit_procedure p = proc<'c'>;
    unsigned char be[4];
    platform::store_be32(be, c.priority);
    ASSERT_EQ(cobpostexitproc(be, &p), 0);
    druv_exit_proc_block block = block_for(p);
    ASSERT_EQ(exit_proc(2, block), 0);
    EXPECT_EQ(block.priority, c.stored) << c.priority;
    // Already installed: a second call changes nothing.
    platform::store_be32(be, 17);
    // Priority 17 would be stored as 238, so an unchanged value proves that the existing entry was
    // kept although the call still returns 0.
    ASSERT_EQ(cobpostexitproc(be, &p), 0);
    ASSERT_EQ(exit_proc(2, block), 0);
    EXPECT_EQ(block.priority, c.stored) << c.priority;
    // Without this removal the next case would find the procedure installed and keep the old
    // priority.
    ASSERT_EQ(exit_proc(1, block), 0);
  }
}

TEST(IObjHandler, DoesNothing) { EXPECT_EQ(I_OBJHANDLER(), 0); }

// --- Lists of their own: order and walks.

TEST(ExitProcedureList, KeepsAscendingPriorityWithTheNewestFirstAmongEquals) {
  ExitProcedureList list;
  ASSERT_EQ(list.install(proc<'a'>, 10), InstallResult::kInstalled);
  ASSERT_EQ(list.install(proc<'b'>, 150), InstallResult::kInstalled);
  ASSERT_EQ(list.install(proc<'c'>, 10), InstallResult::kInstalled);
  ASSERT_EQ(list.install(proc<'d'>, 0), InstallResult::kInstalled);
  ASSERT_EQ(list.install(proc<'e'>, 255), InstallResult::kInstalled);
  // c and a share priority 10, and c comes first because it was installed later.
  const std::vector<std::pair<ExitProcedure, int>> expected = {
      {proc<'d'>, 0}, {proc<'c'>, 10}, {proc<'a'>, 10}, {proc<'b'>, 150}, {proc<'e'>, 255}};
  EXPECT_EQ(entries(list), expected);
  g_trace.clear();
  // Both bounds are inclusive: d at 0 runs here and e at 255 runs in the second walk. b at 150
  // waits for that walk.
  list.run(0, 127);
  EXPECT_EQ(g_trace, "dca");
  // The trace is not cleared in between, so the second walk adds "be" to "dca".
  list.run(128, 255);
  EXPECT_EQ(g_trace, "dcabe");
  EXPECT_TRUE(entries(list).empty());
}

// Exit procedures take no arguments, so the list under test reaches installs_within_bounds through
// this pointer. It refers to a local of the test and must be set before the walk.
ExitProcedureList* g_walked = nullptr;

void installs_within_bounds() {
  g_trace += 'w';
  (void)g_walked->install(proc<'n'>, 5);    // lower than the running one, within bounds
  (void)g_walked->install(proc<'h'>, 200);  // above the upper bound: not in this walk
  (void)g_walked->remove(proc<'r'>);        // removed before its turn
}

// Used inside a walk, where the stop must return control to the list instead of ending the test
// process.
void stops_the_run_unit() {
  g_trace += 's';
  stop_run_unit(4);
}

TEST(ExitProcedureList, AWalkRestartsFromTheHeadAfterEachCall) {
  ExitProcedureList list;
  g_walked = &list;
  ASSERT_EQ(list.install(installs_within_bounds, 50), InstallResult::kInstalled);
  ASSERT_EQ(list.install(proc<'r'>, 60), InstallResult::kInstalled);
  ASSERT_EQ(list.install(proc<'z'>, 127), InstallResult::kInstalled);
  g_trace.clear();
  list.run(0, 127);
  // After w at 50, the walk looks again from the head and finds the new n at 5. Carrying on from
  // 50 would have given "wz". r is gone before its turn, and z at 127 lies just within the bounds.
  EXPECT_EQ(g_trace, "wnz");
  // h was added during the walk but lies above its upper bound, so it stays installed without
  // having run.
  const std::vector<std::pair<ExitProcedure, int>> left = {{proc<'h'>, 200}};
  EXPECT_EQ(entries(list), left);
}

TEST(ExitProcedureList, AStopInsideAProcedureEndsOnlyThatProcedure) {
  ExitProcedureList list;
  ASSERT_EQ(list.install(proc<'x'>, 1), InstallResult::kInstalled);
  ASSERT_EQ(list.install(stops_the_run_unit, 2), InstallResult::kInstalled);
  ASSERT_EQ(list.install(proc<'y'>, 3), InstallResult::kInstalled);
  // A null procedure can be installed; the walk drops it without calling it.
  ASSERT_EQ(list.install(nullptr, 4), InstallResult::kInstalled);
  g_trace.clear();
  list.run(0, 255);
  EXPECT_EQ(g_trace, "xsy");
  EXPECT_TRUE(entries(list).empty());
}

// --- The process's own walks at finalisation, in a child.

void install_at(ExitProcedure p, std::uint8_t priority) {
  // Code 3 is needed in install_at because code 0 would ignore the given priority.
  druv_exit_proc_block block = block_for(p, priority);
  ASSERT_EQ(exit_proc(3, block), 0);
}

TEST(ExitProceduresDeathTest, RunAtProcessExitInStoredPriorityOrder) {
  // Nothing walks the list explicitly; std::exit alone must trigger it. 3 precedes 1 because it is
  // the newer entry at 10. The anchored pattern also rejects any other output on stderr.
  EXPECT_EXIT(
      {
        install_at(loud_proc<'1'>, 10);
        install_at(loud_proc<'2'>, 150);
        install_at(loud_proc<'3'>, 10);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[3\\]\\[1\\]\\[2\\]$");
}

TEST(ExitProceduresDeathTest, PostExitProcedureWithPriorityThreeHundredRunsFirst) {
  // 300 is stored as 0, which ties with a; f was installed later and so goes first, with b at 1
  // last.
  EXPECT_EXIT(
      {
        install_at(loud_proc<'a'>, 0);
        install_at(loud_proc<'b'>, 1);
        druv_exit_procedure first = loud_proc<'f'>;
        unsigned char be[4];
        platform::store_be32(be, 300);
        if (cobpostexitproc(be, &first) != 0) std::abort();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[f\\]\\[a\\]\\[b\\]$");
}

void stops_with_five() {
  std::fputs("[s]", stderr);
  stop_run_unit(5);
}

TEST(ExitProceduresDeathTest, RunUnitStopFinalisesAndEndsWithItsCode) {
  // The child must end with 7 from the outer stop, not 5 from the nested one, which ends only its
  // own procedure and lets b still run.
  EXPECT_EXIT(
      {
        install_at(loud_proc<'a'>, 20);
        install_at(stops_with_five, 30);
        install_at(loud_proc<'b'>, 200);
        stop_run_unit(7);
      },
      ::testing::ExitedWithCode(7), "^\\[a\\]\\[s\\]\\[b\\]$");
}

TEST(ExitProceduresDeathTest, AStopInsideACriticalSectionDoesNotWaitForItself) {
  // The stopping thread already holds the critical section. If finalisation waited for that
  // section to be released, the child would hang and never print [c] or exit with 6.
  EXPECT_EXIT(
      {
        install_at(loud_proc<'c'>, 40);
        enter_critical_runtime_section();
        stop_run_unit(6);
      },
      ::testing::ExitedWithCode(6), "^\\[c\\]$");
}

}  // namespace
}  // namespace druv::rtcore
