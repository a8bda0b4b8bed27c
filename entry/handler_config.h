// The handler configuration file (extfh.cfg) and the configuration state of
// the routing layer.
//
// The file's name is the environment variable EXTFH up to its first space
// (at most 256 characters), or "extfh.cfg".  It is opened once, through the
// INI reader, at the routing layer's first call, and stays open for the
// run.  Start-up builds the default state from the environment settings
// (router_settings.h) and the run-time switches, then applies the lines of
// section XFH-DEFAULT, where the tags of the whole run are also accepted,
// and saves the result.  Each open starts again from that saved state and
// applies the section named after the resolved file name.
//
// A missing or unreadable file, a missing section, an unknown tag or a value
// outside the listed ones changes nothing; each such line is noted once in
// the list of problems (configuration_problems()) so that an administrator
// or a test can see why a line had no effect.  Lines that reach the
// reader's 256-character limit may have been cut and are not applied.
//
// The tags, their values and the FileControl bits they set: config_tags.h
// and config_apply.h; docs/configuration.md for administrators.
//
// Threads: the routing layer's rules (one request at a time).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "entry/config_settings.h"
#include "entry/config_tags.h"
#include "xfh/file_control.h"

namespace druv::entry {

struct ResolvedNames;

inline constexpr std::string_view kDefaultSection = "XFH-DEFAULT";
inline constexpr std::size_t kConfigurationLineSize = 256;

[[nodiscard]] std::string configuration_file_name();

// Settings of section XFH-DEFAULT that go to XFH_INITIALISE.
struct DefaultConfiguration {
  bool osvs_rewrite = false;
  bool commit_flush = false;
};

// Start-up: reads the run-time switches and section XFH-DEFAULT of the file
// configuration_file_name() names, with the environment settings already in
// router().settings, and saves the defaults.  Again (tests): closes the
// file, forgets the problems and starts over.
[[nodiscard]] DefaultConfiguration read_default_configuration();

// The saved defaults with the section `section` applied.
[[nodiscard]] FileSettings file_settings_for(std::string_view section);

// The settings of the run (XFH-DEFAULT and environment).
[[nodiscard]] const GlobalSettings& global_settings();
// The saved defaults of the per-file settings.
[[nodiscard]] const FileSettings& default_file_settings();
// True while the configuration file is open.
[[nodiscard]] bool configuration_file_found();

// The per-file settings of `names`, applied to FileControl before the
// handler sees an open.
void apply_file_configuration(const xfh::FileControlView& fcd, const ResolvedNames& names);

enum class LineProblem : std::uint8_t {
  kNotANumber,   // applied as 0
  kBadValue,
  kUnknownTag,
  kDefaultOnly,
  kNoTag,
  kLineTooLong,
};

struct ConfigurationProblem {
  std::string section;
  std::string line;
  LineProblem problem;
};

// The lines that had no (or only a partial) effect, each noted once, at most
// kMostProblems of them.
inline constexpr std::size_t kMostProblems = 64;
[[nodiscard]] std::span<const ConfigurationProblem> configuration_problems();

}  // namespace druv::entry
