// Separator conversion of os_path.h.
#include "platform/os_path.h"

namespace druv::platform {

std::string os_path(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace druv::platform
