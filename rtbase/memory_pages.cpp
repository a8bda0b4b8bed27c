// Page-aligned memory of the manager: whole pages from the operating system,
// counted against the same limit as the heap blocks.
#include "platform/virtual_memory.h"
#include "rtbase/memory.h"
#include "rtbase/memory_state.h"

namespace druv::rtcore {
namespace {

// The sum is done in 64 bits, so a size near the top of the 32-bit range cannot wrap. With
// 4096-byte pages, 5000 gives (5000 + 4095) / 4096 = 2 pages, or 8192 bytes.
std::uint64_t rounded_to_pages(std::uint32_t size) {
  const std::uint64_t page = platform::page_size();
  return (std::uint64_t{size} + page - 1) / page * page;
}

}  // namespace

std::uint32_t memory_page_size() { return static_cast<std::uint32_t>(platform::page_size()); }

void* allocate_pages(std::uint32_t size) {
  if (size == 0 || size > kMaxRequest) return nullptr;
  const std::uint64_t bytes = rounded_to_pages(size);
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  // The limit is tested before each attempt, and the total grows only once a mapping exists, so a
  // refused request leaves the count unchanged.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!state.fits(bytes)) return nullptr;
    if (void* pages = platform::map_pages(static_cast<std::size_t>(bytes))) {
      state.total += bytes;
      return pages;
    }
  }
  return nullptr;
}

bool protect_pages(void* address, std::uint32_t size, PageProtection protection) {
  if (address == nullptr || size == 0) return false;
  platform::PageAccess access = platform::PageAccess::kReadWrite;
  if (protection == PageProtection::kNoAccess) access = platform::PageAccess::kNone;
  if (protection == PageProtection::kReadOnly) access = platform::PageAccess::kRead;
  // Rounding as allocate_pages does makes the change cover the whole mapping. The section is not
  // taken because neither the total nor the limit is touched.
  return platform::protect_pages(address, static_cast<std::size_t>(rounded_to_pages(size)), access);
}

void free_pages(void* address, std::uint32_t size) {
  if (address == nullptr || size == 0) return;
  // The size must round to the same page count as at allocation, since this figure is both
  // unmapped and subtracted.
  const std::uint64_t bytes = rounded_to_pages(size);
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  platform::unmap_pages(address, static_cast<std::size_t>(bytes));
  // Stops at 0, because an unsigned wrap would make fits() refuse requests under any non-zero
  // limit.
  state.total = state.total >= bytes ? state.total - bytes : 0;
}

}  // namespace druv::rtcore
