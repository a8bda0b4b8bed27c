// The current directory through chdir and getcwd.
#include "platform/current_dir.h"

#include <unistd.h>

#include <climits>

namespace druv::platform {

bool change_current_directory(const char* path) { return path != nullptr && ::chdir(path) == 0; }

std::optional<std::string> current_directory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

}  // namespace druv::platform
