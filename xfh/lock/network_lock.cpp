/*
 * Keeps exclusive and shared opens apart with byte-range locks around a base offset.
 * take_network_lock works on a handle that is already open; the probe opens an existing file, runs
 * the same locking on it and closes it before a create. Both return their answer as a status.
 */
#include "xfh/lock/network_lock.h"

#include "xfh/lock/lock_routines.h"
#include "xfh/physical_open.h"

namespace druv::xfh {
namespace {

// 1 means that this handle has the lock already; any other nonzero result counts as a refusal,
// errors included.
bool granted(std::uint32_t result) { return result == 0 || result == 1; }

// Looks at attempts of byte B before a shared open is refused.  Testing a
// lock takes it and gives it back, so a shared opener testing B at the same
// moment makes it look held for an instant; an exclusive opener holds it
// for good.
constexpr unsigned kBaseTestAttempts = 64;

bool base_byte_free(LockRoutines& routines, StripeHandle handle, std::uint64_t base) {
  for (unsigned attempt = 0; attempt < kBaseTestAttempts; ++attempt) {
    if (attempt != 0) routines.yield();
    if (granted(routines.test_record_lock(handle, base, 1))) return true;
  }
  return false;
}

}  // namespace

std::uint64_t network_lock_base(std::uint8_t kind) {
  switch (kind) {
    case 1:
      return kNetworkLockBaseKind1;
    case 2:
      return kNetworkLockBaseKind2;
    default:
      return 0;
  }
}

FileStatus take_network_lock(StripeHandle handle, std::uint8_t kind, bool exclusive) {
  const std::uint64_t base = network_lock_base(kind);
  if (base == 0) return status::kOk;
  LockRoutines& routines = lock_routines();
  if (exclusive) {
    // For kind 1 the range runs from 0x7FFFFC16 to 0x7FFFFFFE. It includes the base byte, which
    // shared opens test.
    const std::uint32_t r = routines.get_record_lock(handle, base - (kNetworkExclusiveLength - 1),
                                                     kNetworkExclusiveLength);
    return granted(r) ? status::kOk : status::kFileLocked;
  }
  // Shared opens test the base byte without keeping it, so several can pass; each then keeps a
  // byte of its own below it.
  if (!base_byte_free(routines, handle, base)) return status::kFileLocked;
  for (std::uint32_t i = 1; i <= kNetworkSharedAttempts; ++i) {
    if (granted(routines.get_record_lock(handle, base - i, 1))) return status::kOk;
  }
  return status::kFileLocked;
}

FileStatus probe_network_lock_before_create(Call& call, std::string_view name) {
  const SharingDecision& sharing = call.progress.sharing;
  if (sharing.scheme != LockScheme::kOperatingSystem || sharing.network_lock_kind == 0) {
    return status::kOk;
  }
  if (call.file != nullptr && call.file->open_kind != OpenKind::kOrdinary) return status::kOk;
  PhysicalOpen request;
  request.name = name;
  request.access = completed_access(call, sharing.access);
  request.deny = sharing.deny;
  request.device = kDeviceDisk;
  request.kind = OpenKind::kOrdinary;
  StripeHandle handle = kNoStripeHandle;
  PhysicalFiles& files = physical_files();
  const FileStatus opened = FileStatus::from_result(files.open_file(request, handle));
  if (opened == status::kFileLocked) return status::kFileLocked;
  if (opened != status::kOk) return status::kOk;
  // The result is held back because the probe's handle has to be closed whether or not the lock
  // was granted.
  const FileStatus locked =
      take_network_lock(handle, sharing.network_lock_kind, sharing.deny == kDenyAll);
  (void)files.close_file(handle);
  return locked;
}

}  // namespace druv::xfh
