// Facts about a named file without opening it: whether it exists, its kind
// (regular file, directory, device), its size and the time of its last
// change, and the conversion of such a time into local calendar time.
//
// Names are operating-system names (see platform/os_path.h).  Symbolic links
// are followed.  Failures are reported as operating-system errors of
// platform/os_error.h.
//
// Threads: every function is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/os_error.h"

namespace druv::platform {

// Character and block devices, pipes and sockets all count as devices.
enum class NodeKind : std::uint8_t { kRegular, kDirectory, kDevice };

struct FileInfo {
  NodeKind kind = NodeKind::kRegular;
  std::uint64_t size = 0;             // bytes; 0 for directories and devices
  std::int64_t modified_seconds = 0;  // last change, seconds since 1970 (UTC)
};

// Fills `out` for the object named `os_name`; kNone, or the error (for
// example kFileNotFound, kPathNotFound when a directory on the way is
// missing or is not a directory).
[[nodiscard]] OsError file_info_by_name(const char* os_name, FileInfo& out);

// True when `os_name` names an existing directory.
[[nodiscard]] bool directory_exists(const char* os_name);

struct LocalTime {
  int year = 0;    // full year, e.g. 2024
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-60
};

// `seconds` since 1970 (UTC) in the local time zone; none when the system
// cannot convert it.
[[nodiscard]] std::optional<LocalTime> local_time(std::int64_t seconds);

}  // namespace druv::platform
