// The configuration's part of the run-time start-up.  Until a start-up module
// runs the initialisation functions in priority order, ensure_set_up() runs
// them once, on first use, in this order:
//   1. environment_initialise(): registry import, then the environment snapshot;
//   2. tunables_initialise(): every element of signal_regime set to 2, the
//      value of COBSW queued;
//   3. start_switches(SwitchMode::kLibrary).
// Each step runs once however often it is called, so a start-up that runs
// the two initialisation functions itself (at its priorities) and then starts
// the switches leaves nothing for ensure_set_up() to redo.  COBSW reaches the
// switches only if tunables_initialise() runs before they are started.
//
// Threads: ensure_set_up() is safe from any thread; the first caller runs the
// set-up while others wait.  A call made on the setting-up thread from inside
// the set-up (a switch listener reading a tunable) returns at once.
#pragma once

namespace druv::config {

void environment_initialise();
void tunables_initialise();

void ensure_set_up();
// The run-time's start-up runs the steps itself: ensure_set_up() does nothing.
void hand_set_up_to_start_up();

// For tests: forgets the set-up, puts the tunables back to their defaults,
// the switch machinery back to queueing (listeners kept) and drops the
// environment snapshot (texts already handed out stay valid).
void reset_set_up_for_testing();

}  // namespace druv::config
