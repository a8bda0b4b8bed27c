// Where the routing layer turns the name in FileControl into the names the
// handler opens, for OPEN, 00 06, 00 07, DELETE FILE and 02 10.
//
// The name is taken as given: the caller's name up to its first space or
// NUL (at most 260 bytes), with no environment mapping, COBDATA search,
// name options, concatenation, extensions or index name of its own, and no
// mainframe data sets; those belong to name resolution, which is not part
// of the library yet.  What is done:
//   - an empty name, or one longer than 260 bytes: 9/004;
//   - the settings of the file's section of the configuration file are
//     read for the name (handler_config.h);
//   - the redirector is asked (FS_GET_FHREDIR_CONFIG) when the request came
//     through FHREDIR, the FHREDIR setting is on, or the name begins with
//     "$$" or with a double quote followed by "$$".
//
// Threads: the routing layer's rules.
#pragma once

#include <cstdint>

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
  bool redirector = false;  // the redirector takes the file
  FileSettings settings;    // the configuration of the file's section
};

[[nodiscard]] xfh::FileStatus resolve_names(const xfh::FileControlView& fcd, bool fhredir_entry,
                                            ResolvedNames& out);

}  // namespace druv::entry
