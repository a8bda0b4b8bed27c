// Memory of the INI reader: blocks of the run-time memory manager owned by
// the process (so that a handle outlives the program that opened it), and a
// standard-library allocator over them for the reader's pending changes.
// The allocator throws std::bad_alloc when the manager refuses; the reader
// catches it at its entry and answers the memory status.
//
// Threads: any (the memory manager guards itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "rtbase/alloc_mem.h"

namespace druv::config::ini {

// A process-owned block of `size` bytes, or null.
[[nodiscard]] inline void* allocate_memory(std::uint32_t size) {
  void* address = nullptr;
  if (size == 0) size = 1;
  if (rtcore::alloc_mem(size, rtcore::kAllocProcess, address) != rtcore::kAllocMemOk) {
    return nullptr;
  }
  return address;
}

inline void release_memory(void* address) {
  if (address != nullptr) (void)rtcore::free_mem(address);
}

template <typename T>
struct RtAllocator {
  using value_type = T;
  RtAllocator() = default;
  template <typename U>
  RtAllocator(const RtAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > 0x7FFF0000u / sizeof(T)) throw std::bad_alloc();
    void* p = allocate_memory(static_cast<std::uint32_t>(n * sizeof(T)));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { release_memory(p); }

  template <typename U>
  friend bool operator==(const RtAllocator&, const RtAllocator<U>&) {
    return true;
  }
};

using RtString = std::basic_string<char, std::char_traits<char>, RtAllocator<char>>;
template <typename T>
using RtVector = std::vector<T, RtAllocator<T>>;

}  // namespace druv::config::ini
