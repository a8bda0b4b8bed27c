// The run-time's view of the process environment: a snapshot of every
// NAME=value string with upper-cased names, so that look-ups do not depend on
// the case in which a variable was defined, and the import of environment
// settings from the registry at start-up.
//
// Owns the snapshot (one contiguous copy of the environment taken at start-up
// plus the texts added since, never released while the process runs, so that
// every value handed out stays valid) and the environment lock.
//
// Threads: the snapshot is built during start-up; every later change and read
// of it holds the environment lock (exclusive, re-entrant).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync.h"

namespace druv::config {

// The value of variable `name` (any case), or none.  The returned view points
// at the snapshot's NUL-terminated copy (data() may be passed as a C string)
// and stays valid after later changes of the variable.
std::optional<std::string_view> get_variable(std::string_view name);

// Sets a variable from a "NAME=value" text (split at the first "=", a leading
// "=" belongs to the name); an empty value deletes the variable.  0, or -1 when
// the text has no "=" or the system refuses the name.
[[nodiscard]] int set_variable(std::string_view assignment);
[[nodiscard]] int set_variable(std::string_view name, std::string_view value);

// Copies the process environment into the snapshot; does nothing if a
// snapshot already exists.
void build_environment_snapshot();

// Every NAME=value string of the snapshot, in order.
std::vector<std::string> snapshot_strings();

// Fills the process environment from the registry (once per process tree,
// guarded by COBREG_PARSED).  Called at start-up before the snapshot is built.
void import_registry_environment();

// Changes the current directory: 0, or -1 with errno set to 2.  There are no
// drive letters here, so no per-drive variable is kept.
[[nodiscard]] int change_directory(const char* path);

// The environment lock: held around every change of the process environment
// and of the snapshot.  Re-entrant.
platform::Mutex& environment_lock();

// For tests: forgets the snapshot so that the next use builds it anew; texts
// already handed out stay valid.
void drop_environment_snapshot_for_testing();

}  // namespace druv::config
