/*
 * Holds one configuration state for the whole process and builds each file's settings from it.
 * Start-up fills it in layers: environment and switches first, then the default section on top,
 * line by line through read_section and apply_line. An open copies the saved defaults and sends
 * its own section down the same path, so one file's settings do not leak into the next. Only
 * read_default_configuration opens the reader, so it must run before file_settings_for can find a
 * section. Lines without full effect go to the problem list and do not fail the call.
 */
#include "entry/handler_config.h"

#include <vector>

#include "config/environment.h"
#include "ini/ini_reader.h"
#include "config/tunables.h"
#include "entry/config_apply.h"
#include "entry/name_resolution.h"
#include "entry/router_state.h"

namespace druv::entry {
namespace {

constexpr std::size_t kLongestConfigurationName = 256;

struct ConfigurationState {
  config::ini::IniReader reader;
  GlobalSettings global;
  FileSettings defaults;
  SwitchDefaults switches;
  std::vector<ConfigurationProblem> problems;
};

// Never destroyed: the routing layer may be called from exit procedures.
ConfigurationState& state() {
  static ConfigurationState* s = new ConfigurationState;
  return *s;
}

SwitchDefaults read_switch_defaults() {
  SwitchDefaults d;
  d.insert_null = config::nulls_in_ls_files();
  d.insert_tab = config::switch_level('T', 0);
  return d;
}

// The defaults before XFH-DEFAULT: environment, tunables and switches.
FileSettings starting_defaults(const RouterSettings& env, const SwitchDefaults& sw) {
  FileSettings f;
  // Switches are written only when they are set; an unset one leaves the value of a fresh
  // FileSettings, which the configuration lines can still change.
  if (env.trace_all) f.trace = kOn;
  if (env.skip_on_lock) f.skip_lock = kOn;
  f.lock_type = env.lock_type;
  f.key_check = env.key_check;
  // The flag travels with the value, so a configured 0 stays distinct from no setting. For the
  // node size, 0 itself means not given.
  if (env.idx_data_buffer_given) f.idx_data_buffer = {true, env.idx_data_buffer};
  if (env.node_size_code != 0) f.node_size_code = env.node_size_code;
  if (sw.insert_null) f.insert_null = kOn;
  if (sw.insert_tab) f.insert_tab = kOn;
  if (sw.convert_db_space) f.convert_db_space = kOn;
  if (sw.retry_no_status) f.retry_lock = {RetryMode::kNoStatus, 0};
  return f;
}

GlobalSettings starting_globals(const RouterSettings& env) {
  GlobalSettings g;
  g.trace_all = env.trace_all;
  if (!env.status_program.empty()) {
    g.convert_status = true;
    g.status_program = env.status_program;
  }
  return g;
}

std::optional<LineProblem> problem_of(TagOutcome outcome) {
  switch (outcome) {
    case TagOutcome::kApplied:
      return std::nullopt;
    case TagOutcome::kNotANumber:
      return LineProblem::kNotANumber;
    case TagOutcome::kBadValue:
      return LineProblem::kBadValue;
    case TagOutcome::kUnknownTag:
      return LineProblem::kUnknownTag;
    case TagOutcome::kDefaultOnly:
      return LineProblem::kDefaultOnly;
    case TagOutcome::kNoTag:
      return LineProblem::kNoTag;
  }
  return std::nullopt;
}

void note_problem(std::string_view section, std::string_view line, LineProblem problem) {
  auto& list = state().problems;
  // Each open reads its section again, so the same bad line comes back time after time. Without
  // this search, one file opened 64 times could fill the list alone.
  for (const auto& p : list) {
    if (p.section == section && p.line == line && p.problem == problem) return;
  }
  if (list.size() < kMostProblems) list.push_back({std::string(section), std::string(line), problem});
}

void apply_line(std::string_view section_name, std::string_view line, Section section,
                FileSettings& file, GlobalSettings& global) {
  // With the size at 256, a line of 255 characters is applied and one of 256 is only noted,
  // because a cut value could still look valid.
  if (line.size() >= kConfigurationLineSize) {
    note_problem(section_name, line, LineProblem::kLineTooLong);
    return;
  }
  if (line.find_first_not_of(' ') == std::string_view::npos) return;
  if (const auto problem = problem_of(apply_tag_line(line, section, file, global))) {
    note_problem(section_name, line, *problem);
  }
}

void read_section(std::string_view name, Section section, FileSettings& file,
                  GlobalSettings& global) {
  ConfigurationState& s = state();
  // With no open file the settings pass through unchanged, which is how a missing configuration
  // file leaves the starting defaults in force.
  if (!s.reader.is_open() || name.empty()) return;
  char buffer[kConfigurationLineSize];
  auto line = s.reader.first_line(name, buffer);
  // Lines are applied in file order. The buffer is reused, so apply_line must be done with its
  // view before next_line overwrites it; note_problem copies the text for that reason.
  while (line.status == config::ini::IniStatus::kDone) {
    apply_line(name, std::string_view(buffer, line.length), section, file, global);
    line = s.reader.next_line(buffer);
  }
}

}  // namespace

std::string configuration_file_name() {
  auto value = config::get_variable("EXTFH");
  std::string_view name = value ? *value : std::string_view{};
  // Without a space, find gives npos and substr keeps the whole value. "my.cfg old" gives
  // "my.cfg"; a value that starts with a space gives an empty name and so the default.
  name = name.substr(0, name.find(' '));
  if (name.empty()) return "extfh.cfg";
  return std::string(name.substr(0, kLongestConfigurationName));
}

DefaultConfiguration read_default_configuration() {
  ConfigurationState& s = state();
  (void)s.reader.close();
  s.problems.clear();
  const RouterSettings& env = router().settings;
  s.switches = read_switch_defaults();
  // The switches must be read before this, and both defaults and globals set before the section is
  // read, because read_section changes them in place.
  s.defaults = starting_defaults(env, s.switches);
  s.global = starting_globals(env);
  if (s.reader.open(configuration_file_name()) != config::ini::IniStatus::kDone) {
    (void)s.reader.close();
  }
  read_section(kDefaultSection, Section::kDefault, s.defaults, s.global);
  // Filled by position, so the order must match the members of DefaultConfiguration.
  return {s.global.osvs_rewrite, s.global.commit_flush};
}

FileSettings file_settings_for(std::string_view section) {
  ConfigurationState& s = state();
  FileSettings file = s.defaults;
  // Run-wide tags met in a file section can reach only this copy, not the saved globals.
  GlobalSettings ignored = s.global;
  read_section(section, Section::kFile, file, ignored);
  return file;
}

const GlobalSettings& global_settings() { return state().global; }
const FileSettings& default_file_settings() { return state().defaults; }
bool configuration_file_found() { return state().reader.is_open(); }

// The span views the live list; a later open that notes a problem, or a new start-up read, can
// invalidate it.
std::span<const ConfigurationProblem> configuration_problems() { return state().problems; }

// Uses the settings that name resolution left in `names`, so it must follow a successful
// resolution; the section is not read again.
void apply_file_configuration(const xfh::FileControlView& fcd, const ResolvedNames& names) {
  OpenFacts facts;
  facts.resolved_name = std::string_view(names.name, names.name_length);
  facts.retry_configured = router().settings.retry_configured;
  facts.switches = state().switches;
  apply_settings(names.settings, facts, fcd);
}

}  // namespace druv::entry
