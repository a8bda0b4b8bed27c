// Address space for the pages of virtual files: a reservation of 512 KiB per
// page, of which memory is committed in steps of 8 KiB as data is written.
// Reserved but uncommitted memory cannot be touched (any access faults), so a
// stray access beyond the committed part is caught at once.
//
// Built on platform/virtual_memory.h: a reservation is a mapping whose pages
// are made inaccessible; committing makes a prefix of it readable and
// writable (new memory reads as zero); decommitting gives the memory back to
// the system by replacing the whole mapping with a fresh reservation, which
// may lie at another address.
//
// Threads: a PageSpace is used under the virtual-file lock only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace druv::rtfile {

inline constexpr std::uint32_t kVfilePageSize = 524'288;  // 512 KiB
inline constexpr std::uint32_t kVfilePageShift = 19;
inline constexpr std::uint32_t kCommitStep = 8'192;

struct PageSpace {
  std::uint8_t* base = nullptr;  // null: no reservation
  std::uint32_t committed = 0;   // bytes readable and writable from base
};

// Reserves 512 KiB; false when the system refuses.
[[nodiscard]] bool reserve_page_space(PageSpace& space);

// Commits memory up to at least `needed` bytes (rounded up to 8 KiB, at most
// 512 KiB); false when the system refuses (nothing changes then).
[[nodiscard]] bool commit_page_space(PageSpace& space, std::uint32_t needed);

// Gives the committed memory back; the space stays reserved.  False when no
// fresh reservation could be made: the space is then released.
[[nodiscard]] bool decommit_page_space(PageSpace& space);

// Gives the reservation back.
void release_page_space(PageSpace& space);

}  // namespace druv::rtfile
