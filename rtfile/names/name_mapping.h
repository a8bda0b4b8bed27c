// Name mapping: logical file names turned into physical ones through the
// NameMapTable (dd_ and COB variables, the standard streams), through
// environment variables named after a leading "$", and through the data-file
// search list COBDATA.  The module owns the table, its lock and two hooks,
// which the module installs at start-up (priority 200) and clears at
// shut-down; callers reach them through map_name() and map_data_file_name(),
// which use a name unmapped when no hook is installed.
//
// Mapping a name (the hook), holding the mapping lock throughout:
//   1. A leading "$" is noted and skipped.
//   2. The name is cut at its first backslash or slash: the part before it
//      is the key, the part after it the remainder.
//   3. Key in the table: kind 1 without a remainder gives the value (a ";"
//      list is searched, path_search.h, and the element found given); with a
//      remainder a list is searched for the remainder, a single value is
//      joined with it.  Kind 3 with a remainder joins both names with it.
//      Kinds 2, 5, 6, 7 are given as they are (5, 6, 7 with the console
//      names ":CI:", ":CO:", ":CE:" as text 1).
//   4. Key not in the table: a "$" name with the key COBDIR gives the
//      library's directory joined with the remainder (kind 1); with plain
//      environment look-up allowed, or for a "$" name, a variable named like
//      the key with a non-empty value gives that value (with a remainder: the
//      value searched as a list for the remainder; kind 1); otherwise the
//      whole name (first separator written back as a backslash) is searched
//      along COBDATA: kind 8 when that gives a different name, else 0.
// A result that would be longer than 259 characters is kind -1.
//
// Table life: built on first use from the environment snapshot; rebuilt when
// the mappable part of the snapshot (dd_ and COB variables) or the tunable
// case_sensitivity has changed since it was built, which is checked at every
// mapping call; discarded at once by environment_changed() and by a switch
// change.  No memory for the table is the fatal run-time error 105.
//
// Threads: the table, its building and every look-up are guarded by one
// exclusive run-time lock, held for the whole mapping call (re-entrant, so a
// mapping step may map again).  The hooks are atomic.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "rtfile/names/file_name.h"

namespace druv::rtfile {

enum class MapKind : std::int32_t {
  kUnresolvable = -1,
  kNotMapped = 0,    // use the name unchanged (text 1 holds it)
  kMapped = 1,       // text 1
  kRedirection = 2,  // texts 1-3: input, output, pipe
  kTwoNames = 3,     // texts 1 and 2
  kStandardInput = 5,
  kStandardOutput = 6,
  kStandardError = 7,
  kFromCobdata = 8,  // text 1, found through COBDATA
};

struct MapResult {
  MapKind kind = MapKind::kNotMapped;
  std::array<FileName, 3> texts;
};

// name, result, allow plain environment look-up, for output -> kind.
using NameMapHook = MapKind (*)(std::string_view name, MapResult& result, bool plain_environment,
                                bool for_output);

// Maps through the installed name-mapping hook.
[[nodiscard]] MapKind map_name(std::string_view name, MapResult& result, bool plain_environment,
                               bool for_output);

// Maps through the data-file-name hook: as map_name, except that a kind 1
// result that begins with "$" is mapped once more (one level only), and a
// "$" name mapped to kind 1 for output is passed through the locate search
// in new-file mode.
[[nodiscard]] MapKind map_data_file_name(std::string_view name, MapResult& result,
                                         bool plain_environment, bool for_output);

// The installed hooks (null when cleared).
[[nodiscard]] NameMapHook name_mapping_hook();
[[nodiscard]] NameMapHook data_file_mapping_hook();

// Start-up (priority 200): creates the lock, installs the hooks and the
// switch listener.  Shut-down (priority 200): frees the table and clears the
// hooks; names are used unmapped afterwards.
void name_mapping_initialise();
void name_mapping_finalise();

// The environment changed: the table is discarded and rebuilt on next use.
void environment_changed();

}  // namespace druv::rtfile
