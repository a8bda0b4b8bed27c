/*
 * Asks the kernel, the dynamic loader and the resource limits about the running process. The three
 * queries share no state and need no order of calls. A failed query shows only in its result:
 * version 0.0, a null address or a limit of 0.
 */
#include "platform/host_module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/utsname.h>

#include <cstdlib>

namespace druv::platform {
namespace {

std::uint8_t clamp_to_byte(unsigned long value) {
  return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

}  // namespace

KernelVersion kernel_version() {
  utsname names{};
  if (::uname(&names) != 0) return {};
  char* rest = nullptr;
  const unsigned long major = std::strtoul(names.release, &rest, 10);
  unsigned long minor = 0;
  // For "6.1.0-18-686" the first parse stops at the first dot, and this one reads 1 and stops at
  // the second.
  if (rest != nullptr && *rest == '.') minor = std::strtoul(rest + 1, nullptr, 10);
  return KernelVersion{clamp_to_byte(major), clamp_to_byte(minor)};
}

void* main_executable_symbol(const char* name) {
  void* main_handle = ::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  if (main_handle == nullptr) return nullptr;
  void* address = ::dlsym(main_handle, name);
  link_map* main_map = nullptr;
  const bool have_main_map = ::dlinfo(main_handle, RTLD_DI_LINKMAP, &main_map) == 0;
  ::dlclose(main_handle);
  if (address == nullptr || !have_main_map) return nullptr;
  // dlsym searches the global scope: accept the answer only when the object
  // that holds it is the main executable.
  Dl_info info{};
  link_map* owner = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0)
    return nullptr;
  // Comparing link maps rejects a symbol that a loaded library supplied.
  return owner == main_map ? address : nullptr;
}

std::uint32_t raise_open_file_limit(std::uint32_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < count) {
    rlimit wanted = limit;
    // With a hard limit of 4096, a count of 65536 asks for 4096.
    wanted.rlim_cur = limit.rlim_max == RLIM_INFINITY || count < limit.rlim_max
                          ? static_cast<rlim_t>(count)
                          : limit.rlim_max;
    // A refused change leaves limit as read, so the old soft limit is returned.
    if (::setrlimit(RLIMIT_NOFILE, &wanted) == 0) limit = wanted;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(limit.rlim_cur);
}

}  // namespace druv::platform
