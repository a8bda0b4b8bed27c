// Search lists and path search of path_search.h.
#include "rtfile/names/path_search.h"

#include "rtfile/names/file_query.h"
#include "rtfile/names/name_convert.h"

namespace druv::rtfile {

namespace {

// Reads one element starting at `at`; moves `at` past its ";".
FileName read_element(std::string_view list, std::size_t& at, char quote) {
  FileName element;
  while (at < list.size() && list[at] == ' ') ++at;
  bool in_quotes = false;
  bool ended = false;  // a space outside quotes ended the element
  for (; at < list.size(); ++at) {
    const char c = list[at];
    // This test comes before the one on `ended`, so after a closing space everything up to the
    // next ";" is dropped. In `a b;c` the first element is `a`, and the next read starts at `c`.
    if (!in_quotes && c == ';') break;
    if (ended) continue;
    if (quote != '\0' && c == quote) {
      in_quotes = !in_quotes;
      continue;
    }
    if (!in_quotes && c == ' ') {
      ended = true;
      continue;
    }
    (void)element.push_back(c);  // characters beyond 259 are cut
  }
  if (at < list.size()) ++at;  // the ";"
  return element;
}

}  // namespace

std::optional<FileName> list_element(std::string_view list, std::size_t n) {
  if (n == 0 || list.empty()) return std::nullopt;
  const char quote = name_chars().quote;
  std::size_t at = 0;
  for (std::size_t index = 1;; ++index) {
    FileName element = read_element(list, at, quote);
    if (index == n) return element;
    // The end is tested only after the element just read was considered, so a trailing ";" adds no
    // element: "a;" has one, while "a;;b" has three, the middle one empty.
    if (at >= list.size()) return std::nullopt;
  }
}

bool join_element(std::string_view element, std::string_view tail, FileName& out) {
  out.clear();
  if (!out.append(element)) return false;
  // An empty tail gives the element itself, with no backslash added.
  if (tail.empty()) return true;
  const char last = out.back();
  if (!element.empty() && last != '\\' && last != '/' && last != ':' && !out.push_back('\\')) {
    return false;
  }
  return out.append(tail);
}

FileName path_search(std::string_view name, std::string_view list,
                     std::optional<std::string_view> remainder, bool for_output) {
  FileName unchanged;
  unchanged.assign(name);
  // With a remainder the first character of the name does not matter, because only the remainder
  // is joined to the elements.
  if (!remainder) {
    if (!name.empty() && is_separator(name[0])) return unchanged;
    if (!name.empty() && name[0] == '-') {
      unchanged.assign(name.substr(1));
      return unchanged;
    }
  }
  if (list.empty()) return unchanged;
  const std::string_view tail = remainder ? *remainder : name;
  FileName candidate;
  if (!for_output) {
    for (std::size_t n = 1;; ++n) {
      const std::optional<FileName> element = list_element(list, n);
      if (!element) break;
      if (join_element(element->view(), tail, candidate) && name_exists(candidate.view())) {
        return candidate;
      }
    }
  }
  const std::optional<FileName> first = list_element(list, 1);
  // Nothing checks here that the file exists, so the result may name a missing one. The bare name
  // comes back only when this join is too long.
  if (first && join_element(first->view(), tail, candidate)) return candidate;
  return unchanged;
}

}  // namespace druv::rtfile
