// Case-insensitive names over the raw process environment of platform/env.
#include "config/process_env.h"

#include <vector>

#include "platform/env.h"

namespace druv::config {
namespace {

// Folds only a to z by range, so the result does not depend on the locale and bytes of 0x80 and
// above pass unchanged.
char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string upper_name(std::string_view name) {
  std::string upper(name);
  if (!upper.empty() && upper.front() == '=') return upper;
  for (char& c : upper) c = upper_ascii(c);
  return upper;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Equal sizes keep b[i] in range. Unlike upper_name, this folds names that begin with "=" too,
  // so "=c:" matches "=C:".
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
  return true;
}

std::optional<std::string> process_name_of(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string exact(name);
  if (platform::get_env(exact)) return exact;
  for (const std::string& entry : platform::environment_strings()) {
    // A leading "=" belongs to the name.
    const std::size_t equals = entry.find('=', 1);
    if (equals == std::string::npos) continue;
    std::string_view entry_name(entry.data(), equals);
    // The first match in environment order wins. entry_name is only a view into entry, so the
    // spelling is copied out before it is returned.
    if (same_name_ignoring_case(entry_name, name)) return std::string(entry_name);
  }
  return std::nullopt;
}

std::optional<std::string> process_value(std::string_view name) {
  // The look-ups below need the spelling as defined: for "PATH" defined as "Path", they use
  // "Path".
  std::optional<std::string> spelling = process_name_of(name);
  if (!spelling) return std::nullopt;
  if (std::optional<std::string> value = platform::get_env(*spelling)) return value;
  // A name the system's look-up cannot reach (one that begins with "="):
  // read it from the environment strings.
  for (const std::string& entry : platform::environment_strings())
    if (entry.size() > spelling->size() && entry.compare(0, spelling->size(), *spelling) == 0 &&
        entry[spelling->size()] == '=')
      return entry.substr(spelling->size() + 1);
  return std::nullopt;
}

bool set_process_variable(std::string_view name, std::string_view value) {
  // With "Path" defined, setting "PATH" changes "Path" instead of adding a second variable; an
  // undefined name is created in the caller's own case.
  std::string spelling = process_name_of(name).value_or(std::string(name));
  return platform::set_env(spelling, std::string(value));
}

}  // namespace druv::config
