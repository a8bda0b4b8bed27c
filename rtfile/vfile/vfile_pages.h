// The pages of virtual files: the process-wide use list (most recently used
// first), the pool of released page records (their address space stays
// reserved, their memory decommitted) and the count of page records.
//
// Getting a page (file, page number, purpose, needed length in the page):
//   1. The page on the file's list is moved to the heads of the use list and
//      of the file's list when it is not already at the head of the use list.
//   2. A missing page: for reading there is none; for writing a record is
//      taken from the pool, or made (40 bytes) with a fresh reservation of
//      512 KiB, and linked at both heads with its number set and flags clear.
//   3. For writing, flag bit 0 is set.
//   4. When the needed length exceeds the committed size, memory is committed
//      up to the needed length rounded up to 8 KiB (new memory reads as zero).
//
// Threads: every function is called under the virtual-file lock.
#pragma once

#include <cstdint>

#include "rtfile/vfile/heap_file.h"

namespace druv::rtfile {

enum class PagePurpose { kRead, kWrite };

// The page, or null: for reading when the file has no such page; for
// writing when no record, address space or memory could be had.
[[nodiscard]] HeapPage* get_page(HeapFile& file, std::uint32_t number, PagePurpose purpose,
                                 std::uint32_t needed);

// Unlinks every page of the file from the use list and returns it to the
// pool with its memory decommitted; the file's list is emptied.
void release_file_pages(HeapFile& file);

// Gives back every page record and its address space (pool and use list).
void release_all_pages();

struct PageCounts {
  std::uint32_t records = 0;  // page records in existence
  std::uint32_t pooled = 0;   // of which in the pool
  std::uint32_t committed_bytes = 0;
};
[[nodiscard]] PageCounts page_counts();

// The most recently used page of the process, or null.
[[nodiscard]] const HeapPage* most_recent_page();

}  // namespace druv::rtfile
