// stat(2) and localtime_r(3) behind file_info.h.
#include "platform/file_info.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace druv::platform {

namespace {

// Expects a mode from stat, which follows links, so a symbolic link never arrives here as such.
NodeKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return NodeKind::kRegular;
  if (S_ISDIR(mode)) return NodeKind::kDirectory;
  return NodeKind::kDevice;
}

}  // namespace

OsError file_info_by_name(const char* os_name, FileInfo& out) {
  struct stat info {};
  // errno is read before any other call can overwrite it; on failure out is left untouched.
  if (::stat(os_name, &info) != 0) return os_error_from_errno(errno);
  out.kind = kind_of(info.st_mode);
  out.size = out.kind == NodeKind::kRegular ? static_cast<std::uint64_t>(info.st_size) : 0;
  out.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  return OsError::kNone;
}

bool directory_exists(const char* os_name) {
  struct stat info {};
  return ::stat(os_name, &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<LocalTime> local_time(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  // Where time_t has 32 bits, 2147483648 would wrap to a negative time; the round trip catches
  // this and gives none.
  if (static_cast<std::int64_t>(t) != seconds) return std::nullopt;
  std::tm parts{};
  if (::localtime_r(&t, &parts) == nullptr) return std::nullopt;
  // struct tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace druv::platform
