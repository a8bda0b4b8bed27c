// Switch strings: the parser, the queue, library mode, listeners, snapshot and
// restore, and the set-up that applies COBSW.
#include "config/switches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/tunables.h"
#include "config_test_support.h"
#include "rtbase/memory.h"

namespace druv::config {
namespace {

// Follows switch strings from their text to the bytes and limits of the tunable block. They arrive
// by three routes: COBSW through ensure_set_up, which applies them in library mode;
// queue_switch_string followed by start_switches in a chosen mode; and apply_switch_string on a
// block of the test's own. The first two work on the process-wide block and the started state, so
// the order of calls matters: a string must be queued, or COBSW set, before the start. Listeners
// and their counters also live for the whole process, which is why tests reset the counters before
// they look at them.
class SwitchesTest : public test::FreshConfigTest {};

TEST_F(SwitchesTest, CobswMinusAClearsLevelZeroOfSwitchA) {
  TunableBlock& block = mutable_tunables();
  // Set-up applies COBSW on top of what the block holds, so this value survives until "-A" clears
  // bit 0: 0x03 becomes 0x02, and level 1 stays on.
  block.upper_switches[0] = 0x03;  // A levels 0 and 1 on before start-up
  vars_.set("COBSW", "-A");
  ensure_set_up();
  EXPECT_EQ(tunables().upper_switches[0], 0x02);
}

TEST_F(SwitchesTest, CobswPlusAOrLowerCaseASetsLevelZero) {
  // A missing sign counts as plus, the letter's case does not matter and a missing level means 0.
  for (const char* cobsw : {"+A", "a", "A0", "+a0"}) {
    // Without the reset a set-up that has already run would not look at the new COBSW.
    reset_set_up_for_testing();
    vars_.set("COBSW", cobsw);
    ensure_set_up();
    EXPECT_EQ(switch_byte('A'), 1) << cobsw;
  }
}

TEST_F(SwitchesTest, LibraryModeIgnoresEverythingButLevelZeroOfA) {
  const TunableBlock defaults = default_tunable_block();
  // The strings cover other letters, numbered switches and the l, d and s limits, and also A at
  // levels 1 and 3, which library mode ignores as well.
  for (const char* cobsw : {"+N-O+5", "l1000000", "d77s99", "-F-I2+A1", "+63-0", "+b-c", "A3"}) {
    reset_set_up_for_testing();
    vars_.set("COBSW", cobsw);
    ensure_set_up();
    const TunableBlock& block = tunables();
    SCOPED_TRACE(cobsw);
    // The 25 bytes stand for the letters A to Y.
    EXPECT_EQ(std::memcmp(block.upper_switches, defaults.upper_switches, 25), 0);
    EXPECT_EQ(std::memcmp(block.lower_switches, defaults.lower_switches, 25), 0);
    EXPECT_EQ(std::memcmp(block.cobol_switch, defaults.cobol_switch, 64), 0);
    EXPECT_EQ(block.dynamic_memory_limit, 2147483647);
    EXPECT_EQ(block.dynamic_dictionary_limit, 0);
    EXPECT_EQ(block.sort_memory, 0);
  }
}

TEST_F(SwitchesTest, SetUpSetsTheMemoryLimitFromDynamicMemoryLimit) {
  // The planted value differs from both candidates, so the result shows that set-up wrote the
  // limit. It is the default and not 1000000, because library mode ignored the l option.
  rtcore::set_memory_limit(12345);
  vars_.set("COBSW", "l1000000");
  ensure_set_up();
  EXPECT_EQ(rtcore::memory_limit(), 2147483647u);
}

TEST_F(SwitchesTest, SignalRegimeReadsTwoAfterSetUp) {
  EXPECT_EQ(mutable_tunables().signal_regime[0], 0);  // static default
  // No explicit set-up comes before this: mutable_tunables showed the static 0, and the read
  // through signal_regime brings the set-up about.
  for (int i = 0; i < kSignalRegimeCount; ++i) EXPECT_EQ(signal_regime(i), 2) << i;
}

struct ParseCase {
  const char* text;
  // The lambdas capture nothing and so convert to this plain function pointer.
  void (*change)(TunableBlock&);  // the expected effect on the defaults
};

TEST(SwitchParser, FullModeAppliesEveryEffect) {
  // A level is a bit number, so "+B3" gives 1 << 3, which is 8. Numbered switches end at 63, so 64
  // and 100 change nothing, and a limit too large for the field stops at 2147483647.
  const ParseCase cases[] = {
      {"+5", [](TunableBlock& b) { b.cobol_switch[5] = 1; }},
      {"+63-64+100", [](TunableBlock& b) { b.cobol_switch[63] = 1; }},
      {"-N", [](TunableBlock& b) { b.upper_switches['N' - 'A'] = 0; }},
      {"+B3", [](TunableBlock& b) { b.upper_switches[1] = 8; }},
      {"+B9", [](TunableBlock& b) { b.upper_switches[1] = 1; }},   // 9 is no level
      {"+B37", [](TunableBlock& b) { b.upper_switches[1] = 8; }},  // all digits belong to B
      {"+c", [](TunableBlock& b) { b.upper_switches[2] = 1; }},    // case-insensitive
      {"Z+Y", [](TunableBlock& b) { b.upper_switches[24] = 1; }},  // no byte for Z
      {"l1000000", [](TunableBlock& b) { b.dynamic_memory_limit = 1000000; }},
      {"d77", [](TunableBlock& b) { b.dynamic_dictionary_limit = 77; }},
      {"s99999999999", [](TunableBlock& b) { b.sort_memory = 2147483647; }},
      {"+l", [](TunableBlock& b) { b.upper_switches['L' - 'A'] = 1; }},  // no digits: switch L
      {" , ;/", [](TunableBlock&) {}},
      {"-A+A-5+5-",
       [](TunableBlock& b) {
         // Items are applied from left to right, so the later plus wins for both switches, and the
         // sign left over at the end does nothing.
         b.upper_switches[0] = 1;
         b.cobol_switch[5] = 1;
       }},
  };
  for (const ParseCase& c : cases) {
    TunableBlock expected = default_tunable_block();
    c.change(expected);
    TunableBlock block = default_tunable_block();
    apply_switch_string(c.text, SwitchMode::kFull, block);
    // Comparing the whole block also catches a change to a field the case does not mention.
    EXPECT_EQ(std::memcmp(&block, &expected, sizeof block), 0) << c.text;
  }
}

TEST(SwitchParser, LowerCaseSwitchesNeedCaseSensitivity) {
  TunableBlock block = default_tunable_block();
  // With this set, a small letter addresses lower_switches. Those bytes start at 1, so a minus
  // shows up as 0.
  block.case_sensitivity = 1;
  apply_switch_string("-b-y-z-l", SwitchMode::kFull, block);
  EXPECT_EQ(block.lower_switches[1], 0);
  EXPECT_EQ(block.lower_switches[24], 0);
  // No digits follow the l, so it is the switch and not the memory limit.
  EXPECT_EQ(block.lower_switches['l' - 'a'], 0);
  EXPECT_EQ(block.upper_switches[1], 0);
  apply_switch_string("+b", SwitchMode::kFull, block);
  EXPECT_EQ(block.lower_switches[1], 1);
  block.case_sensitivity = 1;
  apply_switch_string("l5", SwitchMode::kFull, block);
  // Digits after the l still make it the memory limit, even when small letters are switches of
  // their own.
  EXPECT_EQ(block.dynamic_memory_limit, 5);
}

// Listeners stay registered for the life of the process: count_call is
// added once.
int g_calls = 0;
void count_call() { ++g_calls; }
void listen_once() {
  static bool added = false;
  if (!added) add_switch_listener(count_call);
  added = true;
}

TEST_F(SwitchesTest, QueuedStringsApplyInOrderOnceAndLaterOnesAreIgnored) {
  listen_once();
  // The listener stays registered across tests, so earlier starts may already have raised the
  // counter.
  g_calls = 0;
  queue_switch_string("-A");
  queue_switch_string("+A");
  EXPECT_FALSE(switches_started());
  start_switches(SwitchMode::kLibrary);
  EXPECT_TRUE(switches_started());
  EXPECT_EQ(mutable_tunables().upper_switches[0], 1);  // "+A" came last
  // The two queued strings lead to one notification, sent for the start and not for each string.
  EXPECT_EQ(g_calls, 1);
  queue_switch_string("-A");
  start_switches(SwitchMode::kFull);  // already started: no effect
  start_switches(SwitchMode::kLibrary);
  EXPECT_EQ(mutable_tunables().upper_switches[0], 1);
  EXPECT_EQ(g_calls, 1);
}

TEST_F(SwitchesTest, FullModeStartAppliesEverythingWhileStillQueueing) {
  // A blank between items is skipped, so one string can carry a numbered switch, a letter and a
  // limit.
  queue_switch_string("+5-N l4096");
  start_switches(SwitchMode::kFull);
  const TunableBlock& block = mutable_tunables();
  EXPECT_EQ(block.cobol_switch[5], 1);
  EXPECT_EQ(block.upper_switches['N' - 'A'], 0);
  EXPECT_EQ(block.dynamic_memory_limit, 4096);
  // The start itself passes the new limit on to the memory module, with no call to ensure_set_up.
  EXPECT_EQ(rtcore::memory_limit(), 4096u);
}

TEST_F(SwitchesTest, RestoreReinstatesSwitchesLimitsAndNotifies) {
  listen_once();
  ensure_set_up();
  const SwitchSnapshot saved = snapshot_switches();
  // This is a reference to the live block, so the checks after the restore see the restored fields
  // without fetching it again.
  TunableBlock& block = mutable_tunables();
  block.upper_switches[0] = 0x7F;
  block.lower_switches[3] = 0;
  block.cobol_switch[9] = 1;
  block.dynamic_memory_limit = 100;
  block.sort_memory = 5;
  block.dynamic_dictionary_limit = 6;
  // The set-up above may already have notified the listener; clearing the counter here makes the
  // final 1 belong to the restore.
  g_calls = 0;
  // The limit is kept outside the block as well, so it is moved too, to show that the restore
  // resets both copies.
  rtcore::set_memory_limit(100);
  restore_switches(saved);
  const TunableBlock defaults = default_tunable_block();
  EXPECT_EQ(std::memcmp(block.upper_switches, defaults.upper_switches, 25), 0);
  EXPECT_EQ(std::memcmp(block.lower_switches, defaults.lower_switches, 25), 0);
  EXPECT_EQ(block.cobol_switch[9], 0);
  EXPECT_EQ(block.dynamic_memory_limit, 2147483647);
  EXPECT_EQ(block.sort_memory, 0);
  EXPECT_EQ(block.dynamic_dictionary_limit, 0);
  EXPECT_EQ(rtcore::memory_limit(), 2147483647u);
  EXPECT_EQ(g_calls, 1);
}

// A listener that reads tunables while the set-up is running on its thread.
std::int32_t g_seen_regime = -1;
void read_during_set_up() { g_seen_regime = signal_regime(0); }

TEST_F(SwitchesTest, ListenerMayReadTunablesDuringSetUp) {
  static bool added = false;
  if (!added) add_switch_listener(read_during_set_up);
  added = true;
  // The value -1 is neither the static 0 nor the expected 2, so a listener that was not called
  // would be noticed.
  g_seen_regime = -1;
  ensure_set_up();
  // The 2 shows that the signal regime is already in place when listeners run, and that a read
  // from inside the set-up returns instead of waiting for it to finish.
  EXPECT_EQ(g_seen_regime, 2);
}

}  // namespace
}  // namespace druv::config
