// The process the library is loaded into: the kernel's version, the symbols
// that the main executable exports, and the open-file limit.  Each answer is
// read from the system on every call; callers keep what they need.
//
// Threads: every function is safe from any thread.
#pragma once

#include <cstdint>

namespace druv::platform {

struct KernelVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// The running kernel's release, e.g. 6.1 for "6.1.0-18-686".  Numbers above
// 255 are cut to 255; an unreadable release gives 0.0.
KernelVersion kernel_version();

// The address of `name` when the main executable itself exports it in its
// dynamic symbol table; null otherwise (also when only a loaded library,
// this one included, defines the name).
void* main_executable_symbol(const char* name);

// Raises the process's soft limit of open files to `count` when it is lower
// (up to the hard limit); never lowers it.  Returns the soft limit in force
// afterwards, or 0 when the system does not tell.
std::uint32_t raise_open_file_limit(std::uint32_t count);

}  // namespace druv::platform
