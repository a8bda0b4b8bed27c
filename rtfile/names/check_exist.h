// The existence check of CBL_CHECK_FILE_EXIST: maps the name (no plain
// environment look-up) and asks the file systems for the file's facts.
//
// Results (RunTimeStatus form): 0 a regular file, with its details;
// 0xFFFFFFFF something that is not a regular file (a directory, a device);
// 0x3904 an invalid name or a mapping to anything but a file name; 0x390D a
// name the mapping cannot resolve; otherwise 0x3900 plus the run-time error
// of the query (0x390D not found, 0x3909 no such directory, ...).
//
// FileDetails (16 bytes, the routine's second parameter):
//   OFFSET WIDTH CONTENT
//   0      8     size in bytes, unsigned big-endian
//   8      1     day of the last change (1-31)
//   9      1     month (1-12)
//   10     2     year, big-endian, full year
//   12     1     hours
//   13     1     minutes
//   14     1     seconds
//   15     1     hundredths of a second (always 0)
// All in local time; when the time cannot be converted bytes 8-15 are 0.
//
// Threads: as the name mapping and the file-system query.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/file_info.h"

namespace druv::rtfile {

inline constexpr std::size_t kFileDetailsSize = 16;
inline constexpr std::uint32_t kNotRegularFile = 0xFFFFFFFFu;

struct FileCheck {
  std::uint32_t status = 0;
  std::uint64_t size = 0;
  std::optional<platform::LocalTime> modified;  // local time of the last change
};

[[nodiscard]] FileCheck check_file_exist(std::string_view name);

// Writes the 16 detail bytes of a successful check.
void store_file_details(const FileCheck& check, std::span<std::uint8_t, kFileDetailsSize> out);

}  // namespace druv::rtfile
