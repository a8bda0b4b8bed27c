/*
 * Carries out the physical part of OPEN and CLOSE: a request built from the sharing decision goes
 * to the QVIO routines or to the physical layer, and the 32-bit result becomes a file status.
 * try_physical leaves the call's status alone, so open_or_create_data_file can still decide to
 * create a missing file, while physical records the outcome in the call. On success the device
 * byte is noted first, then the handle is stored in the FileContext, and only then does the
 * locking module run. The qvio flag set at the open later selects the routine that closes the
 * handle.
 */
#include "xfh/physical_open.h"

#include <cstring>

#include "druv/filecontrol.h"
#include "rtfile/names/check_exist.h"
#include "xfh/core_state.h"
#include "xfh/locking.h"
#include "xfh/qvio_routines.h"

namespace druv::xfh {
namespace {

constexpr FileStatus kNotFound9 = FileStatus::nine(13);
constexpr FileStatus kDenied9 = FileStatus::nine(21);
constexpr FileStatus kModeRefused9 = FileStatus::nine(37);

bool file_exists(std::string_view name) { return rtfile::check_file_exist(name).status == 0; }

// 9/021 alone does not tell whether the file is there, so the name is looked up for that status
// only. If no such file exists, 9/021 goes back unchanged.
FileStatus open_status(std::uint32_t result, std::string_view name) {
  const FileStatus s = FileStatus::from_result(result);
  if (s == kNotFound9) return status::kFileMissing;
  if (s == kModeRefused9 || (s == kDenied9 && file_exists(name))) return status::kModeNotAllowed;
  return s;
}

// A pipe (9) sets only is_pipe, the null device (11) sets only is_device, and 0 and 10 set
// neither.
void note_device(FileContext& file, std::uint8_t device) {
  file.device = device;
  file.is_pipe = device == kDevicePipe;
  file.is_device = device != kDeviceDisk && device != kDevicePipe && device != kDeviceIgnored;
}

// The request holds a view of `name`, so the caller's text must outlive it. The retry of an input
// open is built here afresh and so starts from the file's stored device byte, not from what the
// failed open returned.
PhysicalOpen request_for(const Call& call, std::string_view name) {
  const SharingDecision& sharing = call.progress.sharing;
  PhysicalOpen r;
  r.name = name;
  r.access = completed_access(call, sharing.access);
  r.deny = sharing.deny;
  r.device = call.file->device == kDeviceNull ? kDeviceDisk : call.file->device;
  r.kind = call.file->open_kind;
  return r;
}

bool through_qvio(const Call& call) {
  return core().options.qvio_line_files && call.file->organization == DRUV_ORG_LINE_SEQUENTIAL &&
         call.file->open_kind == OpenKind::kOrdinary;
}

// Opens or creates without touching the call's status.
FileStatus try_physical(Call& call, std::string_view name, bool create, StripeHandle& handle,
                        std::uint8_t& device_out) {
  PhysicalOpen r = request_for(call, name);
  // A missing routine gives no result and control falls through to the physical layer. A result
  // that is present is final, even a failure: the input retry below does not apply to it.
  if (through_qvio(call)) {
    if (auto result = qvio_open(name, create, r.access, r.deny, handle)) {
      call.file->qvio = *result == 0;
      device_out = kDeviceDisk;
      return create ? FileStatus::from_result(*result) : open_status(*result, name);
    }
  }
  PhysicalFiles& layer = physical_files();
  if (create) {
    const std::uint32_t result = layer.create_file(r, handle);
    device_out = r.device;
    if (result == 0) return status::kOk;
    // A create refused for memory says so, whether the file exists or not.
    const FileStatus refused = FileStatus::from_result(result);
    if (refused == status::kNoMemory) return refused;
    return file_exists(name) ? status::kModeNotAllowed : refused;
  }
  std::uint32_t result = layer.open_file(r, handle);
  // Only one thing is relaxed, and access comes first. With access 3 and deny 1, the retry asks
  // for read only and keeps deny 1; with no other flags set, the access byte goes from 99 to 97.
  if (result != 0 && call.progress.open_mode == DRUV_OPEN_INPUT) {
    PhysicalOpen retry = request_for(call, name);
    bool again = true;
    if (call.progress.sharing.access == kAccessReadWrite) {
      retry.access = completed_access(call, kAccessRead);
    } else if (call.progress.sharing.deny == kDenyWrite) {
      retry.deny = kDenyNone;
    } else {
      again = false;
    }
    if (again) {
      result = layer.open_file(retry, handle);
      // The caller must see the device byte of the last attempt, because open_or_create_data_file
      // checks it even when the open failed.
      r.device = retry.device;
    }
  }
  device_out = r.device;
  return open_status(result, name);
}

FileStatus physical(Call& call, std::string_view name, bool create, StripeHandle& handle) {
  std::uint8_t device = kDeviceDisk;
  const FileStatus s = try_physical(call, name, create, handle, device);
  // A failed attempt leaves the device byte in the FileContext as it was, and the next request is
  // built from that byte.
  if (s == status::kOk) note_device(*call.file, device);
  (void)call.fail(s);
  return call.status();
}

// Takes the data handle into the FileContext and lets the locking module
// act on the newly opened file.
FileStatus opened(Call& call, StripeHandle handle) {
  FileContext& file = *call.file;
  // Equal handles stand for one physical file; close_physical_files compares them so that it
  // closes such a file once.
  file.data_handle = handle;
  file.index_handle = handle;
  file.physical_present = true;
  call.progress.physical_opened = true;
  // The handles are stored before this call, so a refusal can be undone by closing them. The
  // result of that close is dropped, and the caller gets the call's status.
  if (!call.fail(locking().after_physical_open(call))) {
    (void)close_physical_files(file);
    file.physical_present = false;
  }
  return call.status();
}

bool may_create_missing(const Call& call, bool may_create) {
  const std::uint8_t mode = call.progress.open_mode;
  if (mode != DRUV_OPEN_IO && mode != DRUV_OPEN_EXTEND) return false;
  return may_create && !call.progress.legacy &&
         (call.fields.lock_flags_19 & DRUV_LF19_NO_CREATE) == 0;
}

}  // namespace

// Example: access 3 with neither flag set gives 3 + 32 + 64 = 99; write-through makes it 227, and
// the 4-byte limit without write-through makes it 35.
std::uint8_t completed_access(const Call& call, std::uint8_t os_access) {
  std::uint8_t access = os_access | kAccessExactName;
  if ((call.fields.other_flags_17 & DRUV_OF17_4_BYTE_SIZE_LIMIT) == 0) access |= kAccessLargeFile;
  if ((call.fields.config_flags_5d & DRUV_CF5D_WRITE_THROUGH) != 0) access |= kAccessWriteThrough;
  return access;
}

FileStatus open_physical_file(Call& call, std::string_view name, StripeHandle& handle) {
  return physical(call, name, false, handle);
}

FileStatus create_physical_file(Call& call, std::string_view name, StripeHandle& handle) {
  // The locking module is asked before the layer is, because a create may replace an existing file
  // and could not be taken back after a refusal.
  if (!call.fail(locking().before_create(call, name))) return call.status();
  return physical(call, name, true, handle);
}

FileStatus open_or_create_data_file(Call& call, bool may_create, bool& created) {
  created = false;
  FileContext& file = *call.file;
  const std::string_view name = call.progress.file_name();
  StripeHandle handle = kNoStripeHandle;
  if (call.progress.open_mode == DRUV_OPEN_OUTPUT || file.open_kind == OpenKind::kWorkFile) {
    // An earlier failure of the call must stop here, before the create can replace an existing
    // file.
    if (!call.ok() || create_physical_file(call, name, handle) != status::kOk) return call.status();
    created = true;
    return opened(call, handle);
  }
  // try_physical is used because a missing file is not yet an error here; the rules below decide
  // whether it becomes one.
  std::uint8_t device = kDeviceDisk;
  const FileStatus s = try_physical(call, name, false, handle, device);
  if (s == status::kOk) {
    note_device(file, device);
    return opened(call, handle);
  }
  if (s != status::kFileMissing) {
    (void)call.fail(s);
    return call.status();
  }
  // This test stands before the mode rules, so an input open of the null device also creates,
  // whatever `may_create` says, and no "05" is noted.
  if (device == kDeviceNull) {
    if (create_physical_file(call, name, handle) != status::kOk) return call.status();
    created = true;
    return opened(call, handle);
  }
  if (call.progress.open_mode == DRUV_OPEN_INPUT &&
      (call.fields.lock_flags_19 & DRUV_LF19_OPTIONAL) != 0) {
    file.physical_present = false;
    call.note(status::kOptionalCreated);
    return call.status();
  }
  if (!may_create_missing(call, may_create)) {
    (void)call.fail(status::kFileMissing);
    return call.status();
  }
  if (create_physical_file(call, name, handle) != status::kOk) return call.status();
  created = true;
  call.note(status::kOptionalCreated);
  return opened(call, handle);
}

FileStatus close_physical_files(FileContext& file) {
  FileStatus first = status::kOk;
  auto close_one = [&first, &file](StripeHandle handle) {
    std::uint32_t result =
        file.qvio ? qvio_close(handle, first.value()) : physical_files().close_file(handle);
    // A failure does not stop the second close; keep_first holds on to the earlier status.
    FileStatus s = FileStatus::from_result(result);
    if (s == status::kEndOfFile) s = status::kDiskFull;
    first.keep_first(s);
  };
  if (file.index_handle != kNoStripeHandle && file.index_handle != file.data_handle) {
    close_one(file.index_handle);
  }
  if (file.data_handle != kNoStripeHandle) close_one(file.data_handle);
  // The qvio flag is cleared with the handles because an open through the physical layer does not
  // reset it, and a stale flag would send the next close to the wrong routine.
  if (first.successful()) {
    file.data_handle = file.index_handle = kNoStripeHandle;
    file.qvio = false;
  }
  return first;
}

}  // namespace druv::xfh
