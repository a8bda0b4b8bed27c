// The process environment seen with case-insensitive names, as the run-time
// expects: a variable defined as "path" answers to "PATH".  The exact
// spelling is preferred when both exist.  Used by the environment snapshot
// and the registry import; callers hold the environment lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace druv::config {

// The name with its ASCII letters upper-cased, unless it begins with "="
// (per-drive directory entries stay as they are).
std::string upper_name(std::string_view name);

bool same_name_ignoring_case(std::string_view a, std::string_view b);

// The spelling under which `name` is defined in the process environment
// (exact first, then ignoring case); none when it is not defined.
std::optional<std::string> process_name_of(std::string_view name);

// The value of `name` (exact, then ignoring case).
std::optional<std::string> process_value(std::string_view name);

// Sets `name` in the process environment, replacing a variable of the same
// name in another case; an empty value deletes it.  False when refused.
[[nodiscard]] bool set_process_variable(std::string_view name, std::string_view value);

}  // namespace druv::config
