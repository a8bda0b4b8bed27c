// Page-granular memory straight from the operating system: reserve and commit
// whole pages, change their access, give them back.  The run-time's memory
// manager counts these pages against its limit; this layer only maps them.
//
// Threads: every function may be called from any thread.
#pragma once

#include <cstddef>

namespace druv::platform {

enum class PageAccess { kNone, kRead, kReadWrite };

// The system's page size, read once.
std::size_t page_size();

// Maps `size` bytes (a multiple of page_size()) of zero-filled, read-write
// pages.  Null when the system refuses.
void* map_pages(std::size_t size);

// Changes the access of whole pages; false when the system refuses.
bool protect_pages(void* address, std::size_t size, PageAccess access);

// Unmaps pages obtained from map_pages (same address and size).
void unmap_pages(void* address, std::size_t size);

}  // namespace druv::platform
