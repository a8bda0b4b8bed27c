// The in-memory records of virtual files.
//
// HeapFile (20 bytes, one per open virtual file, from the memory manager):
//   OFFSET WIDTH CONTENT
//   0      4     operation table (HeapFileOps)
//   4      4     first page of the file's page list (most recently used first)
//   8      4     the status byte given to CBL_OPEN_VFILE, or null: every read
//                and write sets it to "9" at its start and to "0" when it
//                succeeds, so the caller's item must live as long as the file
//   12     4     owning program (current on the opening thread), or null
//   16     1     the same status kept for the library's own callers
//   17     3     zero
//
// HeapPage (40 bytes, one per page in use or in the pool):
//   OFFSET WIDTH CONTENT
//   0      4     owning HeapFile (null in the pool)
//   4      4     next page of the same file (less recently used)
//   8      4     previous page of the same file
//   12     4     next page in the process-wide use list (less recently used);
//                in the pool: the next pooled page
//   16     4     previous page in the use list
//   20     4     flags: bit 0 the page has been written
//   24     4     page number (offset >> 19)
//   28     4     committed size in bytes (a multiple of 8 KiB)
//   32     4     base address of the page's reserved 512 KiB
//   36     4     zero
//
// Threads: records are read and changed only under the virtual-file lock.
#pragma once

#include <cstdint>
#include <span>

#include "rtfile/vfile/page_space.h"

namespace druv::rtcore {
struct ProgramDescriptor;
}

namespace druv::rtfile {

struct HeapFile;
struct HeapPage;

inline constexpr std::uint32_t kPageWritten = 1;

// The in-memory operations of a virtual file.  Page swapping is not
// supported: its entry is an internal error.
struct HeapFileOps {
  bool (*read)(HeapFile& file, std::uint32_t offset, std::span<std::uint8_t> buffer);
  bool (*write)(HeapFile& file, std::uint32_t offset, std::span<const std::uint8_t> data);
  void (*swap_page)(HeapFile& file, HeapPage& page);
};

struct HeapFile {
  const HeapFileOps* ops;
  HeapPage* first_page;
  std::uint8_t* caller_status;
  const rtcore::ProgramDescriptor* owner;
  std::uint8_t status;
  std::uint8_t zero[3];
};

struct HeapPage {
  HeapFile* owner;
  HeapPage* file_next;
  HeapPage* file_previous;
  HeapPage* use_next;
  HeapPage* use_previous;
  std::uint32_t flags;
  std::uint32_t number;
  std::uint32_t committed;
  std::uint8_t* base;
  std::uint32_t zero;
};

static_assert(sizeof(void*) != 4 || sizeof(HeapFile) == 20, "HeapFile is 20 bytes");
static_assert(sizeof(void*) != 4 || sizeof(HeapPage) == 40, "HeapPage is 40 bytes");

}  // namespace druv::rtfile
