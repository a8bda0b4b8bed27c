// The list of file systems: nodes kept in ascending priority (a node
// registered with a priority equal to existing ones goes after them), and
// the search that gives a name to the file systems in that order.
//
// Priorities of the file systems known to the run-time: program entries
// that provide files 0, mapped files 16, printer 30, devices 31, disk 32
// (present from the start), program libraries 48.  This library registers
// the device and disk file systems.
//
// Threads: registration and every search hold the handle lock.
#pragma once

#include <cstdint>

#include "rtfile/bytestream/file_ops.h"

namespace druv::rtfile {

inline constexpr std::uint32_t kDeviceFileSystemPriority = 31;
inline constexpr std::uint32_t kDiskFileSystemPriority = 32;

// One list node; the owner keeps it alive while it is registered.
struct FileSystemNode {
  FileSystemNode* next = nullptr;
  std::uint32_t priority = 0;
  const FileOps* ops = nullptr;
  void* instance = nullptr;
};

void register_file_system(FileSystemNode& node);
// Removes the node; a node that is not in the list is ignored.
void unregister_file_system(FileSystemNode& node);

// Opens `name` through the first file system that accepts it; when that
// open fails with error 0, 13 or 37 the next file system that accepts the
// name is asked.  No file system accepting gives error 9.  The error of the
// last attempt is the result.
[[nodiscard]] OpenResult open_through_file_systems(const FileName& name, std::uint32_t flags);

// The first file system that accepts the name answers; none accepting gives
// error 9 (an operating-system error: path not found).
[[nodiscard]] std::uint32_t query_through_file_systems(const FileName& name, ObjectFacts& out);

// Priorities of the registered nodes in list order (for tests and
// diagnostics); fills at most `capacity` entries and returns the count.
std::uint32_t file_system_priorities(std::uint32_t* out, std::uint32_t capacity);

}  // namespace druv::rtfile
