// Delete, rename and copy by name.  They select no file system: the names
// go to the operating system (after "\" becomes "/").  Files that are open
// through byte-stream handles are protected as the deny modes of those
// handles say, as the system that the routines are modelled on would do: a
// file open anywhere is neither deleted nor renamed, a copy does not read a
// file that someone denies reading or writes, and does not replace a file
// that is open.  Those refusals answer 0x3941 (error 65).
#include <cerrno>

#include "platform/deny_mode.h"
#include "platform/disk_file.h"
#include "platform/file_info.h"
#include "platform/os_error.h"
#include "platform/os_path.h"
#include "rtfile/bytestream/name_steps.h"
#include "rtfile/bytestream/routines.h"

namespace druv::rtfile {
namespace {

constexpr platform::ShareMode kRemoving{false, false, true, true};
constexpr platform::ShareMode kCopySource{true, false, false, true};
constexpr platform::ShareMode kCopyTarget{false, true, true, true};

RunTimeStatus from_errno(int error) {
  return RunTimeStatus::error(static_cast<std::uint32_t>(
      platform::runtime_error_for_os_error(platform::os_error_from_errno(error))));
}

bool in_use(const std::string& path, platform::ShareMode mode) {
  return platform::share_mode_conflicts(path.c_str(), mode);
}

RunTimeStatus locked() { return RunTimeStatus::error(bserr::kFileLocked); }

// Both names through the mapping hook; 0 and the names, or the failure.
RunTimeStatus map_pair(const FileName& from, const FileName& to, FileName& mapped_from,
                       FileName& mapped_to) {
  RunTimeStatus status = map_for_rename(from, false, mapped_from);
  if (!status.ok()) return status;
  return map_for_rename(to, true, mapped_to);
}

}  // namespace

RunTimeStatus delete_file(const FileName& name) {
  std::string path = platform::os_path(name.view());
  if (in_use(path, kRemoving)) return locked();
  return from_errno(platform::remove_file(path.c_str()));
}

RunTimeStatus rename_file(const FileName& from, const FileName& to) {
  FileName source, target;
  RunTimeStatus status = map_pair(from, to, source, target);
  if (!status.ok()) return status;
  std::string source_path = platform::os_path(source.view());
  std::string target_path = platform::os_path(target.view());
  if (source_path == target_path) return RunTimeStatus::success();
  if (in_use(source_path, kRemoving)) return locked();
  return from_errno(platform::move_file(source_path.c_str(), target_path.c_str()));
}

RunTimeStatus copy_file(const FileName& from, const FileName& to) {
  FileName source, target;
  RunTimeStatus status = map_pair(from, to, source, target);
  if (!status.ok()) return status;
  std::string source_path = platform::os_path(source.view());
  std::string target_path = platform::os_path(target.view());
  if (source_path == target_path) return RunTimeStatus::success();
  platform::FileInfo info;
  platform::OsError error = platform::file_info_by_name(source_path.c_str(), info);
  if (error != platform::OsError::kNone) {
    return RunTimeStatus::error(
        static_cast<std::uint32_t>(platform::runtime_error_for_os_error(error)));
  }
  if (in_use(source_path, kCopySource) || in_use(target_path, kCopyTarget)) return locked();
  return from_errno(platform::copy_file(source_path.c_str(), target_path.c_str(), true));
}

}  // namespace druv::rtfile
