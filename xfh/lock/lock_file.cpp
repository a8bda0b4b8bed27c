/*
 * Derives the lock file's name from the data file's, opens or creates that file, and removes it at
 * close. The handle in the FileLockState joins the two halves: it is set only after a successful
 * open, and closing does nothing without it.
 */
#include "xfh/lock/lock_file.h"

#include "rtfile/names/split_join.h"
#include "xfh/physical_open.h"

namespace druv::xfh {
namespace {

constexpr std::string_view kLockFileExtension = "lck";

}  // namespace

bool lock_file_name(std::string_view data_name, rtfile::FileName& out) {
  rtfile::NameParts parts;
  if (rtfile::split_text(data_name, parts) != rtfile::kSplitJoinDone) return false;
  const std::string_view path = data_name.substr(0, parts.path_length);
  const std::string_view base = data_name.substr(parts.base_offset, parts.base_length);
  return rtfile::join_texts(path, base, kLockFileExtension, out) == rtfile::kSplitJoinDone;
}

FileStatus open_lock_file(const Call& call, FileLockState& state) {
  rtfile::FileName name;
  if (!lock_file_name(call.file->file_name(), name)) return status::kBadName;
  PhysicalOpen request;
  request.name = name.view();
  request.access = completed_access(call, call.progress.sharing.access);
  request.deny = call.progress.sharing.deny;
  request.device = kDeviceDisk;
  request.kind = OpenKind::kOrdinary;
  PhysicalFiles& files = physical_files();
  StripeHandle handle = kNoStripeHandle;
  std::uint32_t result = files.open_file(request, handle);
  // Any failure of the open leads to the create, not just a missing file, and the caller then sees
  // the create's result.
  if (result != 0) {
    request.device = kDeviceDisk;
    result = files.create_file(request, handle);
  }
  if (result != 0) return FileStatus::from_result(result);
  state.lock_file_handle = handle;
  return status::kOk;
}

void close_and_delete_lock_file(const FileContext& file, FileLockState& state) {
  if (state.lock_file_handle == kNoStripeHandle) return;
  // The close must come before the delete, which is refused while the file is open, through this
  // handle too.
  PhysicalFiles& files = physical_files();
  (void)files.close_file(state.lock_file_handle);
  state.lock_file_handle = kNoStripeHandle;
  rtfile::FileName name;
  if (lock_file_name(file.file_name(), name)) (void)files.delete_file(name.view());
}

}  // namespace druv::xfh
