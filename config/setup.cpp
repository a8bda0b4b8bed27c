// The configuration's start-up: registry import, environment snapshot,
// signal_regime and the switches of COBSW, run once on first use.  See
// setup.h for the order and the thread rules.
#include "config/setup.h"

#include <atomic>

#include "config/environment.h"
#include "config/process_env.h"
#include "config/switches.h"
#include "config/tunables.h"
#include "platform/sync.h"

namespace druv::config {
namespace {

// Brings the tunables from their static defaults to their run-time values. One heap-allocated
// state holds the mutex and the flags: `done` gives later callers of ensure_set_up() a path
// without locking, while each step's own flag covers direct calls. COBSW travels from the
// environment into the switch queue, and start_switches() then applies it to the block.
constexpr std::int32_t kLibrarySignalRegime = 2;

struct SetUpState {
  // Recursive because ensure_set_up() holds it while calling two steps that lock it again.
  platform::Mutex mutex{platform::Mutex::Kind::kRecursive};
  std::atomic<bool> done{false};
  // Under `mutex`:
  bool in_progress = false;
  bool environment_done = false;
  bool tunables_done = false;
};

SetUpState& state() {
  static SetUpState* instance = new SetUpState();  // lives until the process ends
  return *instance;
}

}  // namespace

void environment_initialise() {
  SetUpState& s = state();
  platform::MutexLock hold(s.mutex);
  if (s.environment_done) return;
  s.environment_done = true;
  import_registry_environment();
  build_environment_snapshot();
}

void tunables_initialise() {
  SetUpState& s = state();
  platform::MutexLock hold(s.mutex);
  if (s.tunables_done) return;
  s.tunables_done = true;
  TunableBlock& block = mutable_tunables();
  for (std::int32_t& regime : block.signal_regime) regime = kLibrarySignalRegime;
  // Held until return, so the locks nest as set-up, environment, then the switch queue's own.
  platform::MutexLock hold_environment(environment_lock());
  if (std::optional<std::string> cobsw = process_value("COBSW")) queue_switch_string(*cobsw);
}

void ensure_set_up() {
  SetUpState& s = state();
  if (s.done.load(std::memory_order_acquire)) return;
  platform::MutexLock hold(s.mutex);
  // The second look at `done` serves a thread that waited for the mutex; only the setting-up
  // thread itself can find `in_progress` true here.
  if (s.done.load(std::memory_order_relaxed) || s.in_progress) return;
  s.in_progress = true;
  environment_initialise();
  tunables_initialise();
  start_switches(SwitchMode::kLibrary);
  s.in_progress = false;
  // Published last, so a caller that skips the mutex sees the finished tunables.
  s.done.store(true, std::memory_order_release);
}

void hand_set_up_to_start_up() { state().done.store(true, std::memory_order_release); }

void reset_set_up_for_testing() {
  SetUpState& s = state();
  platform::MutexLock hold(s.mutex);
  reset_tunables_to_defaults();
  reset_switches_for_testing();
  drop_environment_snapshot_for_testing();
  s.in_progress = false;
  s.environment_done = false;
  s.tunables_done = false;
  s.done.store(false, std::memory_order_release);
}

}  // namespace druv::config
