// The process's current directory.  There is one current directory per
// process (no drive letters); changing it affects every thread.
#pragma once

#include <optional>
#include <string>

namespace druv::platform {

// Makes `path` the current directory; false when the system refuses.
[[nodiscard]] bool change_current_directory(const char* path);

// The current directory, or none when the system cannot tell.
std::optional<std::string> current_directory();

}  // namespace druv::platform
