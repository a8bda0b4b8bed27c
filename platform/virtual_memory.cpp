// mmap/mprotect/munmap behind the page interface of virtual_memory.h.
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace druv::platform {

std::size_t page_size() {
  // The static keeps the first answer for the life of the process; 4096 stands in when sysconf
  // gives no positive value.
  static const std::size_t size = [] {
    const long value = ::sysconf(_SC_PAGESIZE);
    return value > 0 ? static_cast<std::size_t>(value) : std::size_t{4096};
  }();
  return size;
}

void* map_pages(std::size_t size) {
  void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, which is not null, so it is turned into the null that
  // callers test for.
  return address == MAP_FAILED ? nullptr : address;
}

bool protect_pages(void* address, std::size_t size, PageAccess access) {
  // kNone matches neither test below and keeps PROT_NONE.
  int protection = PROT_NONE;
  if (access == PageAccess::kRead) protection = PROT_READ;
  if (access == PageAccess::kReadWrite) protection = PROT_READ | PROT_WRITE;
  return ::mprotect(address, size, protection) == 0;
}

void unmap_pages(void* address, std::size_t size) { ::munmap(address, size); }

}  // namespace druv::platform
