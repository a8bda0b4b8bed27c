// Name resolution: the routing layer turns the name in FileControl into the
// names the handler opens, for OPEN, 00 06, 00 07, DELETE FILE and 02 10.
//
//   1. The caller's name up to its first space or NUL (at most 260 bytes):
//      an empty or longer name answers 9/004.
//   2. Names of mainframe data sets (flags_59 0x80, with the job-step
//      routines present) are resolved by data_sets.h.
//   3. A leading "%NLS%" is removed and collation_id becomes 1.
//   4. Name options (name_options.h), unless NAMEOPTIONS is off.
//   5. A name beginning "$$" (or a double quote and "$$") is taken as it
//      stands and the redirector is asked; devices are taken as they stand;
//      any other name is split at its first "+" (outside double quotes):
//      the first member is mapped and searched (name_search.h), the rest
//      kept as the concatenation list, after any members the mapping gave.
//   6. The section of the configuration file named after the name as
//      mapped gives the file's settings (handler_config.h); DATAFILE
//      replaces the name.
//   7. Devices, the split check and extensions (name_extensions.h).
//   8. The redirector is asked (FS_GET_FHREDIR_CONFIG) when the request came
//      through FHREDIR, the FHREDIR setting is on, or the name begins with
//      "$$" or with a double quote followed by "$$".
// Names whose mapping or extensions pass kLongestResolvedName characters
// answer 9/004; nothing is ever cut.
//
// Threads: the routing layer's rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "entry/config_settings.h"
#include "xfh/file_control.h"
#include "xfh/file_status.h"

namespace druv::entry {

inline constexpr std::size_t kResolvedNameSize = 260;

struct ResolvedNames {
  char name[kResolvedNameSize] = {};
  std::uint16_t name_length = 0;
  bool index_name_built = false;
  char index_name[kResolvedNameSize] = {};
  std::uint16_t index_name_length = 0;
  bool redirector = false;    // the redirector takes the file
  bool data_set = false;      // resolved as a mainframe data set
  void* data_set_block = nullptr;  // its DataSetBlock (the caller frees or keeps it)
  char dd_name[8] = {};       // its DD name
  FileSettings settings;      // the configuration of the file's section
  std::string concatenation;  // the members still to read, "+" between them
};

[[nodiscard]] xfh::FileStatus resolve_names(const xfh::FileControlView& fcd,
                                            const std::uint8_t* operation, bool fhredir_entry,
                                            ResolvedNames& out);

// A member of a concatenation, resolved as for an open for input (mapping,
// search, the settings of its section, extensions), into `out`.
[[nodiscard]] xfh::FileStatus resolve_member(std::string_view member,
                                             const xfh::FileControlView& fcd, ResolvedNames& out);

}  // namespace druv::entry
