// The process environment.  Callers above this layer go through the
// run-time's environment snapshot (config/), which keeps upper-cased names;
// these are the raw operating-system operations underneath it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace druv::platform {

std::optional<std::string> get_env(const std::string& name);

// Sets a variable; an empty value deletes it.  False when the system refuses
// (for example a name that is empty or contains "=").
bool set_env(const std::string& name, const std::string& value);

// Every NAME=value string of the process environment, in system order.
std::vector<std::string> environment_strings();

}  // namespace druv::platform
