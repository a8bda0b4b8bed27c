// Reservations and commits of page_space.h.
#include "rtfile/vfile/page_space.h"

#include "platform/virtual_memory.h"

namespace druv::rtfile {

bool reserve_page_space(PageSpace& space) {
  void* address = platform::map_pages(kVfilePageSize);
  if (address == nullptr) return false;
  // The mapping is made inaccessible before its address is published in `space`. A failure here
  // unmaps it and leaves `space` as it was.
  if (!platform::protect_pages(address, kVfilePageSize, platform::PageAccess::kNone)) {
    platform::unmap_pages(address, kVfilePageSize);
    return false;
  }
  space.base = static_cast<std::uint8_t*>(address);
  space.committed = 0;
  return true;
}

bool commit_page_space(PageSpace& space, std::uint32_t needed) {
  if (space.base == nullptr || needed > kVfilePageSize) return false;
  if (needed <= space.committed) return true;
  // Rounds up to whole steps: 1 gives 8192 and 8193 gives 16384. The limit checked above is itself
  // a multiple of the step, so the target cannot pass the reservation.
  const std::uint32_t target = (needed + kCommitStep - 1) / kCommitStep * kCommitStep;
  if (!platform::protect_pages(space.base + space.committed, target - space.committed,
                               platform::PageAccess::kReadWrite)) {
    return false;
  }
  space.committed = target;
  return true;
}

bool decommit_page_space(PageSpace& space) {
  if (space.base == nullptr) return false;
  if (space.committed == 0) return true;
  // Callers must reload `base` afterwards, since it may have moved; on failure it is null.
  release_page_space(space);
  return reserve_page_space(space);
}

void release_page_space(PageSpace& space) {
  if (space.base != nullptr) platform::unmap_pages(space.base, kVfilePageSize);
  space.base = nullptr;
  space.committed = 0;
}

}  // namespace druv::rtfile
