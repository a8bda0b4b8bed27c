// "$" expansion of dollar_expand.h.
#include "rtfile/names/dollar_expand.h"

#include <optional>

#include "config/environment.h"
#include "rtfile/names/path_search.h"

namespace druv::rtfile {

// Replaces the "$VAR" at the start of a name with one element of the list that the variable holds.
// expand_dollar() first copies the name into its result and overwrites it only when every step has
// succeeded, so after a failure the caller still has the name as given. A separator directly after
// the "$" leaves no variable name, so "$\x" does not count as a dollar path.
bool is_dollar_path(std::string_view name) {
  if (name.size() < 2 || name[0] != '$') return false;
  const std::size_t separator = name.find_first_of("\\/", 1);
  return separator != std::string_view::npos && separator > 1;
}

Expansion expand_dollar(std::string_view name, std::size_t n) {
  Expansion result;
  result.name.assign(name);
  if (!is_dollar_path(name)) return result;
  const std::size_t separator = name.find_first_of("\\/", 1);
  const std::optional<std::string_view> value = config::get_variable(name.substr(1, separator - 1));
  if (!value || value->empty()) {
    result.status = ExpandStatus::kUnset;
    return result;
  }
  const std::optional<FileName> element = list_element(*value, n);
  if (!element) {
    result.status = ExpandStatus::kNoElement;
    return result;
  }
  std::string_view rest = name.substr(separator);
  // The rest still begins with its separator. Element "C:\data\" with rest "\f.dat" drops it and
  // gives "C:\data\f.dat"; element "C:\data" keeps it.
  if (element->empty() || is_separator(element->back())) rest.remove_prefix(1);
  FileName expanded = *element;
  if (!expanded.append(rest)) {
    result.status = ExpandStatus::kTooLong;
    return result;
  }
  result.name = expanded;
  result.expanded = true;
  return result;
}

}  // namespace druv::rtfile
