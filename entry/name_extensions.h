// The last steps of name resolution: device names, the split check, and
// the extensions of the data and index files.
//
// Names beginning ">", "<" or the byte 0xDD are devices: nothing is split or
// added, and an indexed or relative file cannot be one (9/004).  Other
// names must split into directory, base and extension (9/004 otherwise).
// Unless DATAFILE gave the data name: an indexed file with IDXNAMETYPE 2
// gets ".dat" appended; otherwise a name without extension gets ".dat" when
// open_flags_16 0x04 is set.  Indexed files, files of organization 0xFF and
// of file_format 15 get an index name: INDEXFILE when given, else, from the
// name before its data extension, with IDXNAMETYPE 0 the extension replaced
// by "idx" (added when there is none), with 1 or 2 ".idx" appended (the
// index name is not built when DATAFILE gave the data name).  A result
// longer than kLongestResolvedName answers 9/004.
//
// Threads: pure, but for the tunables the splitter reads.
#pragma once

#include <string>
#include <string_view>

#include "entry/config_settings.h"
#include "xfh/file_control.h"
#include "xfh/file_status.h"

namespace druv::entry {

inline constexpr std::size_t kLongestResolvedName = 259;

struct FileNames {
  std::string data;
  std::string index;
  bool index_built = false;
};

[[nodiscard]] bool is_device(std::string_view name);

// `names.data` is the name as resolved; `data_file_given` when DATAFILE
// replaced it.
[[nodiscard]] xfh::FileStatus add_extensions(FileNames& names, bool data_file_given,
                                             const FileSettings& settings,
                                             const xfh::FileControlView& fcd);

}  // namespace druv::entry
