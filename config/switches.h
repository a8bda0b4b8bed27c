// The switch machinery: run-time switch strings (the value of COBSW) are
// queued until the machinery is started, then applied to the tunable block.
// Owns the queue, the start state, the listener list and the critical
// section that guards them.
//
// States:
//   1. queueing (initial): queue_switch_string() copies and queues a string.
//   2. started in library mode: start_switches() applied the queued strings
//      in order, dropped them and called the listeners.  Later strings and
//      later starts are ignored.  Library mode applies only the level-0 bit
//      of switch A.
//   3. started in full mode: as 2, but every parsed effect is applied.
// After each string is applied the memory manager's limit is set from
// dynamic_memory_limit.
//
// Threads: queueing, starting, snapshot and restore hold the switch critical
// section; listeners are called after it is released, on the caller's thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/tunable_block.h"

namespace druv::config {

enum class SwitchMode { kLibrary, kFull };

// Called after every application of switches (start, restore).
using SwitchListener = void (*)();
void add_switch_listener(SwitchListener listener);

// Queues a copy of `text` while the machinery is queueing; ignored after it
// has started.
void queue_switch_string(std::string_view text);

// Starts the machinery: applies and drops the queued strings, sets the memory
// limit and calls the listeners.  Ignored when already started.
void start_switches(SwitchMode mode);

bool switches_started();

// Parses one switch string and applies its effects to `block`; library mode
// applies only the level-0 bit of switch A.  Used by start_switches(); pure,
// so that the parser can be checked on its own.
void apply_switch_string(std::string_view text, SwitchMode mode, TunableBlock& block);

// The saved switch state.
struct SwitchSnapshot {
  std::int32_t dynamic_memory_limit;
  std::int32_t dynamic_dictionary_limit;
  std::int32_t sort_memory;
  std::uint8_t cobol_switch[kNumberedSwitchCount];
  std::uint8_t upper_switches[kSwitchLetterCount];
  std::uint8_t lower_switches[kSwitchLetterCount];
};

[[nodiscard]] SwitchSnapshot snapshot_switches();
// Reinstates a saved state, re-applies it (memory limit) and calls the
// listeners.
void restore_switches(const SwitchSnapshot& snapshot);

// For tests: back to queueing with an empty queue; listeners are kept.
void reset_switches_for_testing();

}  // namespace druv::config
