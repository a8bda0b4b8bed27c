/*
 * Reads, changes and lists the process environment directly through the C library, returning
 * copies so that later changes do not affect strings already handed out.
 */
#include "platform/env.h"

#include <cstdlib>

extern char** environ;

namespace druv::platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool set_env(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  // Deleting a variable that does not exist also succeeds.
  if (value.empty()) return ::unsetenv(name.c_str()) == 0;
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::vector<std::string> environment_strings() {
  std::vector<std::string> strings;
  // environ itself may be null, for instance after clearenv.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    strings.emplace_back(*entry);
  return strings;
}

}  // namespace druv::platform
