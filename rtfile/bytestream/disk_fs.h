// The disk file system: ordinary files by name, opened with deny modes,
// read and written at a 64-bit position, with record locks and the file
// semaphore.  It is on the file-system list from the start, at priority 32.
//
// DiskFileObject (native order; FileObject head first):
//   OFFSET WIDTH CONTENT
//   0      12    FileObject: FileOps, file-system instance data, last error
//   12     4     open flags (0x10: opened with large-file support)
//   16     4     slot in the DescriptorTable (which holds the position)
//   20     8     the descriptor (platform::DiskFile)
//   28     12    LockTable: entries, capacity, number of locks held
//   40     1     file kind (platform::FileKind)
//   41     1     semaphore held through this object
//   44     8     offset of the held semaphore
//   52     8     length of the held semaphore
//
// Open, in order: access 1/2/3 (anything else error 181); create or open
// existing; the file is opened for reading and writing when the system
// allows it (locks need it); the deny mode is checked against every other
// open of the file and its markers taken; a create empties the file only
// now, so a refused create leaves the file alone; a file above 4 GiB opened
// without large-file support is closed again with error 181.  Open errors:
// operating-system errors 1, 6, 87 give 181; 5 and 12 give 21 for a
// directory, else 37; "is a directory" gives 21; 32, 33, 167 (and a deny-mode
// conflict) give 65; too many open files, no memory, write protection and a
// full disk keep their own numbers (14, 105, 148, 7); any other gives 13.
//
// Locks behave like Win32 locks owned by the handle: two handles exclude
// each other in one process as across processes, a handle cannot lock a
// range that overlaps its own locks (answered as held), and an unlock must
// name a range exactly as it was locked.  A record lock of length 0 (only
// with lock_mode 2) is recorded but excludes nothing, the system having no
// such lock.  Record locks whose placed range reaches the deny-mode markers
// or beyond the system's offset range fail (result 2).
//
// Threads: every slot runs with the handle lock held.
#pragma once

#include <cstdint>

#include "platform/disk_file.h"
#include "rtfile/bytestream/file_ops.h"
#include "rtfile/bytestream/file_systems.h"
#include "rtfile/bytestream/lock_table.h"

namespace druv::rtfile {

struct DiskFileObject {
  FileObject head;
  std::uint32_t flags = 0;
  std::uint32_t slot = 0;
  platform::DiskFile file;
  LockTable locks;
  platform::FileKind kind = platform::FileKind::kRegular;
  bool semaphore_held = false;
  std::uint64_t semaphore_offset = 0;
  std::uint64_t semaphore_length = 0;

  bool large_file() const { return (flags & open_flag::kLargeFile) != 0; }
};
static_assert(sizeof(void*) != 4 || sizeof(DiskFileObject) == 60, "the layout above");

const FileOps& disk_file_ops();

// The disk file system's list node (registered from the start).
FileSystemNode& disk_file_system_node();

// The run-time error of a failed open for operating-system error `os_error`
// on the file at `os_name`.
[[nodiscard]] std::uint32_t disk_open_error(std::uint32_t os_error, const char* os_name);

}  // namespace druv::rtfile
