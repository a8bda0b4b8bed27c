// The searchers that reach outside the library: names beginning with "$"
// through the program-name mapping, and the disk search, which finds a
// symbol of the name already in the process or loads a shared object named
// after the program from the program search path.
//
// Program search path, built once per process from program_search_order:
//   order 2 or 3: first the run-time's directory (3) or the directory of the
//                 calling program (2), that is the directory of this library;
//   the directories of COBPATH;
//   unless the order is 3, COBPATH=. is put into the environment when
//                 COBPATH is unset (the path itself does not gain ".");
//   order 4:      the directory of the process's main executable;
//   order 1 or 4: the directory of the calling program;
//   the directories of COBDIR.
// Path lists are split at ";" and ":"; a space outside double quotes ends an
// element; empty elements are skipped and repeated directories dropped.
//
// Files tried for program P in directory D (see docs/call-by-name.md):
// D/P.so and D/libP.so, for P as written, in lower case and in upper case.
// A name with a path beginning with "/", "./" or "../" is tried in that
// directory only.  In a loaded object the symbol is looked up in its stored
// form (switch M mapping, upper case unless case_sensitivity) and as written;
// only symbols the object defines itself count.
//
// Ownership: loaded modules stay loaded until released by name; their entry
// records go into the entry-name table.
//
// Threads: the search path has its own lock; the disk search holds a
// re-entrant lock for its whole length (a loaded module's constructors may
// call by name), so two threads never load the same module twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callname/searchers.h"

namespace druv::rtcore {

struct SearchPathInputs {
  int order = 4;  // program_search_order
  std::optional<std::string> cobpath;
  std::optional<std::string> cobdir;
  std::string runtime_directory;          // order 3
  std::string calling_program_directory;  // orders 1, 2, 4
  std::string main_executable_directory;  // order 4
};

struct SearchPathPlan {
  std::vector<std::string> directories;
  bool set_cobpath_dot = false;  // put COBPATH=. into the environment
};

SearchPathPlan plan_program_search_path(const SearchPathInputs& inputs);
std::vector<std::string> split_path_list(std::string_view list);

// The process's program search path, built on first use (and COBPATH=. set
// then when the plan says so).
const std::vector<std::string>& program_search_path();
// Builds the path again on next use.  For tests.
void forget_program_search_path_for_testing();

// The files tried for `program` in `directory`, in order.
std::vector<std::string> program_file_candidates(std::string_view directory,
                                                 std::string_view program);

SearchReply search_mapped_name(const ParsedName& name, std::uint32_t flags);
SearchReply search_disk(const ParsedName& name, std::uint32_t flags);

// The mapping of program names beginning with "$", installed by the name
// mapping module: kind 0 not mapped, 1 mapped to `name`, -1 not resolvable.
struct ProgramNameMapping {
  int kind = 0;
  std::string name;
};
using ProgramNameMapper = ProgramNameMapping (*)(std::string_view name);
void set_program_name_mapper(ProgramNameMapper mapper);

// The code entry `entry` of module `module`, loaded from the program search
// path (never from symbols already in the process, never into the
// entry-name table).  Null when no such module or entry exists.
void* load_module_entry(std::string_view module, std::string_view entry);

// Releases a module loaded by the disk search: its entry records become
// invalid, bindings to them are released, and the object is closed.  False
// when no module of that name is loaded.
bool release_loaded_module(std::string_view module);

}  // namespace druv::rtcore
