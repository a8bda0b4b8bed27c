// Where the handler configuration file (extfh.cfg) attaches to the routing
// layer.  The file's name is known (the environment variable EXTFH up to its
// first space, at most 256 characters, or "extfh.cfg") and is handed to the
// stripe layer at start-up.  Reading its sections and applying their tags to
// FileControl is not part of the library yet: no section is read, the
// defaults of the XFH_INITIALISE block (OS/VS rewrite, flush at commit) stay
// off, and an OPEN passes FileControl to the handler as the program set it.
//
// Threads: the routing layer's rules.
#pragma once

#include <string>

#include "entry/name_resolution.h"
#include "xfh/file_control.h"

namespace druv::entry {

[[nodiscard]] std::string configuration_file_name();

// Settings of section XFH-DEFAULT that go to XFH_INITIALISE.
struct DefaultConfiguration {
  bool osvs_rewrite = false;
  bool commit_flush = false;
};

// Read once at the first call (with the run-time switch block).
[[nodiscard]] DefaultConfiguration read_default_configuration();

// The per-file settings, applied before the handler sees an open.
void apply_file_configuration(const xfh::FileControlView& fcd, const ResolvedNames& names);

}  // namespace druv::entry
