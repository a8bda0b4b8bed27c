// Names of files as the operating system takes them.  Inside the run-time a
// file name may use "\" and "/" alike as directory separators (names written
// for Windows keep working); when a name is handed to the operating system,
// every "\" becomes "/".  Drive letters have no meaning here and stay text
// ("C:\data\x" becomes the relative name "C:/data/x").
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace druv::platform {

// The name with every backslash turned into a slash.
[[nodiscard]] std::string os_path(std::string_view name);

}  // namespace druv::platform
