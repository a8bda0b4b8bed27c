// Name classes and validation of name_class.h.
#include "rtfile/names/name_class.h"

#include <array>

#include "config/tunables.h"
#include "rtfile/names/file_name.h"

namespace druv::rtfile {

namespace {

// Sorts names into classes by their opening characters or by this device table, then checks the
// components of those classes that need it. classify_name() runs its tests in order and the first
// match decides. is_valid_name() starts from that class, which settles special and grandparent
// names at once and fixes where the component scan begins. Nothing is kept between calls; the
// one-argument form fetches the length limit from the tunables each time.
constexpr std::array<std::string_view, 16> kDeviceNames = {
    ":BB", ":CI", ":CO", "RDR", ":LP",  "CON", "LPT", "ERR",
    "PRN", "LST", "NUL", "PUN", "LPTn", ":CE", "AUX", "COMn"};

bool is_pipe_or_redirection(char c) { return c == '|' || c == '>' || c == '<'; }

bool is_forbidden_in_component(char c) {
  return c == '"' || c == ':' || c == '|' || c == '<' || c == '>';
}

bool is_grandparent_name(std::string_view name) {
  std::size_t dots = 0;
  while (dots < name.size() && name[dots] == '.') ++dots;
  // The dots must be followed by a separator, so "...\x" matches while "..." alone and "...x" do
  // not.
  return dots >= 3 && dots < name.size() && is_separator(name[dots]);
}

bool is_drive(std::string_view name) {
  return name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
}

}  // namespace

bool is_device_name(std::string_view name) {
  // One trailing colon is optional: "LPT1:" becomes "LPT1" and then "LPTn", and ":CO:" becomes
  // ":CO".
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (name.empty() || name.size() > 4) return false;
  std::array<char, 4> upper{};
  for (std::size_t i = 0; i < name.size(); ++i) upper[i] = upper_ascii(name[i]);
  // The "n" is lower case on purpose of the match: a name spelled "LPTN" stays "LPTN" after
  // upper-casing and does not equal the table's "LPTn".
  if (name.size() == 4 && upper[3] >= '0' && upper[3] <= '9') upper[3] = 'n';
  const std::string_view key(upper.data(), name.size());
  for (std::string_view device : kDeviceNames) {
    if (device == key) return true;
  }
  return false;
}

NameClass classify_name(std::string_view name) {
  if (is_grandparent_name(name)) return NameClass::kGrandparent;
  if (!name.empty() && is_pipe_or_redirection(name[0])) return NameClass::kSpecial;
  if (is_drive(name)) return NameClass::kDrive;
  if (is_device_name(name)) return NameClass::kSpecial;
  return NameClass::kOrdinary;
}

bool is_valid_name(std::string_view name, std::size_t max_component) {
  const NameClass name_class = classify_name(name);
  if (name_class == NameClass::kSpecial) return true;
  // An empty name is classified as ordinary, so it has to be refused here.
  if (name_class == NameClass::kGrandparent || name.empty()) return false;
  std::size_t i = 0;
  bool previous_separator = false;
  if (name_class == NameClass::kDrive) {
    i = 2;
  } else if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
    i = 2;  // the opening of a network name
    // The two opening separators count as one already seen, so a third in a row fails. After a
    // drive the flag starts false, so "C:\x" passes and "C:\\x" fails.
    previous_separator = true;
  }
  std::size_t component = 0;
  for (; i < name.size(); ++i) {
    const char c = name[i];
    if (is_separator(c)) {
      if (previous_separator) return false;
      previous_separator = true;
      component = 0;
      continue;
    }
    // The count goes up before the comparison, so a component of exactly max_component characters
    // still passes.
    if (is_forbidden_in_component(c) || ++component > max_component) return false;
    previous_separator = false;
  }
  return true;
}

bool is_valid_name(std::string_view name) {
  return is_valid_name(name, static_cast<std::size_t>(config::max_filename_length()));
}

std::string_view directory_part(std::string_view name) {
  // The colon counts as an end of the directory, so "C:file" gives "C:".
  const std::size_t last = name.find_last_of("\\/:");
  return last == std::string_view::npos ? std::string_view{} : name.substr(0, last + 1);
}

bool has_wildcard(std::string_view text) {
  return text.find_first_of("?*") != std::string_view::npos;
}

}  // namespace druv::rtfile
