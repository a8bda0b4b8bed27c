/*
 * Turns a caller's file name into the name to open, using environment variables and, where a value
 * holds a list, asking which files exist. map_file_name replaces the leading part of the name
 * round by round and hands a value that is a list to search_list, whose answer is final. Every
 * scan for separators goes through find_unquoted, so quotes and double-byte characters are treated
 * the same way at each step. Nothing is remembered between calls.
 */
#include "entry/name_search.h"

#include <vector>

#include "config/environment.h"
#include "rtfile/names/check_exist.h"

namespace druv::entry {
namespace {

// These are the Shift-JIS lead byte ranges. A trail byte there can be 0x5C, the code of "\", so a
// scan that did not skip it would split a name in the middle of a character.
bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool ends_with_separator(std::string_view text) {
  return !text.empty() && (text.back() == '\\' || text.back() == '/' || text.back() == ':');
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == kNone) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// An unset variable and one that holds only spaces both come back empty, so callers need a single
// test.
std::string_view variable(const std::string& name) {
  const auto value = config::get_variable(name);
  return value ? trimmed(*value) : std::string_view{};
}

// The parts of `text` between the characters of `separators`.
std::vector<std::string_view> split_unquoted(std::string_view text, char separator,
                                             bool double_byte) {
  // Holds at least one part on return, even for an empty text, so front() is valid. Empty parts
  // are kept: "a;;b" gives "a", "" and "b".
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at =
        find_unquoted(text, std::string_view(&separator, 1), double_byte, true, start);
    parts.push_back(text.substr(start, at == kNone ? kNone : at - start));
    if (at == kNone) return parts;
    start = at + 1;
  }
}

struct ListSource {
  std::string list;  // the search list
  std::string tail;  // the rest of the name joined to each element
};

// The search of a list: the chosen element and the members that follow.
MappedName search_list(const ListSource& source, const SearchContext& context) {
  MappedName out;
  out.mapped = true;
  const std::string_view list = source.list;
  const std::size_t plus = find_unquoted(list, "+", context.double_byte);
  const std::string_view head = list.substr(0, plus);
  const auto elements = split_unquoted(head, ';', context.double_byte);
  // With the list "C:\a;D:\b" and the tail "x.dat" this gives "C:\a\x.dat"; the loop below moves
  // on to "D:\b\x.dat" only if that one exists and the first does not.
  out.name = join_element(trimmed(elements.front()), source.tail);
  if (!context.for_output) {
    for (std::string_view element : elements) {
      std::string candidate = join_element(trimmed(element), source.tail);
      if (file_exists(candidate)) {
        out.name = std::move(candidate);
        break;
      }
    }
  }
  if (plus == kNone) return out;
  // Members are taken as written: the tail is not joined to them, and a ";" after the first "+" is
  // part of a member.
  for (std::string_view member : split_unquoted(list.substr(plus + 1), '+', context.double_byte)) {
    member = trimmed(member);
    if (member.empty() || (!context.for_output && !file_exists(member))) continue;
    if (!out.concatenation.empty()) out.concatenation += '+';
    out.concatenation += member;
  }
  return out;
}

bool is_list(std::string_view value, bool double_byte) {
  return find_unquoted(value, ";+", double_byte) != kNone;
}

}  // namespace

// The quote state starts as "outside", so `from` must not lie within a quoted part or on a trail
// byte.
std::size_t find_unquoted(std::string_view text, std::string_view chars, bool double_byte,
                          bool quotes, std::size_t from) {
  bool quoted = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (double_byte && lead_byte(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (quotes && c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && chars.find(c) != kNone) return i;
  }
  return kNone;
}

bool file_exists(std::string_view name) {
  return !name.empty() && rtfile::check_file_exist(name).status == 0;
}

std::string join_element(std::string_view element, std::string_view tail) {
  std::string out(element);
  if (tail.empty()) return out;
  if (!element.empty() && !ends_with_separator(element)) out += '\\';
  out += tail;
  return out;
}

MappedName map_file_name(std::string_view name, const SearchContext& context) {
  std::string current(name);
  bool replaced = false;
  // The bound ends variables that lead back to each other; the name reached by then is used.
  for (int round = 0; round < kMostMappings; ++round) {
    const bool dollar = current.starts_with('$');
    const std::size_t start = dollar ? 1 : 0;
    const std::size_t separator = find_unquoted(current, "\\/", context.double_byte, false, start);
    const std::string text =
        current.substr(start, separator == kNone ? kNone : separator - start);
    // A lone "$" or a name that starts with a separator has no part to map.
    if (text.empty()) break;
    std::string_view value = variable("dd_" + text);
    if (value.empty() && (dollar || context.plain_variables)) value = variable(text);
    if (value.empty()) break;
    const std::string rest = separator == kNone ? std::string() : current.substr(separator + 1);
    // A list ends the mapping, so an element that begins with "$" is not expanded further.
    if (is_list(value, context.double_byte)) return search_list({std::string(value), rest}, context);
    // "$DATA\cust.dat" with DATA set to "D:\live" and no dd_DATA becomes "D:\live\cust.dat", which
    // has no "$" and ends the loop.
    current = join_element(value, rest);
    replaced = true;
    if (!current.starts_with('$')) break;
  }
  if (replaced) return {current, {}, true};
  // A ":" counts as a directory here, though the mapping above does not split at it.
  const bool has_directory = find_unquoted(current, "\\/:", context.double_byte, false) != kNone;
  if (!has_directory && !trimmed(context.cobdata).empty()) {
    return search_list({std::string(trimmed(context.cobdata)), current}, context);
  }
  return {current, {}, false};
}

}  // namespace druv::entry
