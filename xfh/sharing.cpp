/*
 * Turns the flag bytes of an open into its sharing decision. Exclusive opens are settled first;
 * the others get a deny mode and lock type, from which access and locking scheme follow. Steps
 * build on each other's results: the scheme is taken from the deny mode before in-process locking
 * overwrites that, and lock placement is worked out only if the operating system scheme remains.
 */
#include "xfh/sharing.h"

#include "druv/filecontrol.h"

namespace druv::xfh {
namespace {

constexpr std::uint8_t kWorkFileFormat = 14;

bool forced_exclusive(const SharingInputs& in, std::uint8_t switches) {
  const bool no_lock_bits =
      (switches & (DRUV_LF18_MULTIPLE_LOCKS | DRUV_LF18_MANUAL_LOCK | DRUV_LF18_AUTOMATIC_LOCK)) ==
      0;
  if ((switches & DRUV_LF18_EXCLUSIVE) != 0) return true;
  if (in.file_format == kWorkFileFormat) return true;
  switch (in.open_mode) {
    case DRUV_OPEN_OUTPUT:
      return true;
    case DRUV_OPEN_EXTEND:
      // A sequential file may be extended while shared if one of the three lock bits is set;
      // relative and indexed files may not.
      return in.organization == DRUV_ORG_RELATIVE || in.organization == DRUV_ORG_INDEXED ||
             no_lock_bits;
    case DRUV_OPEN_IO:
      return in.exclusive_io_open || ((in.config_flags_5b & 0x40) == 0 && no_lock_bits);
    default:
      return false;
  }
}

// Deny mode and lock type of a non-exclusive open.
void shared_deny_and_type(const SharingInputs& in, SharingDecision& d) {
  const bool input = in.open_mode == DRUV_OPEN_INPUT;
  const bool manual_or_auto =
      (d.lock_switches & (DRUV_LF18_MANUAL_LOCK | DRUV_LF18_AUTOMATIC_LOCK)) != 0;
  // Denies writers whatever the lock bits say, and leaves the lock type at none.
  if ((in.config_flags_5b & 0x40) != 0) {
    d.deny = 1;
    return;
  }
  // Without manual or automatic locking, an input open denies writers and any other open denies
  // everyone. An input open with the shared flag goes on to deny none.
  if (!manual_or_auto && (!input || (in.open_flags_16 & DRUV_OF16_INPUT_SHARED) == 0)) {
    d.deny = input ? 1 : 0;
    return;
  }
  d.deny = 3;
  d.lock_type = kLockTypeFull;
  // Later tests override earlier ones: ignoring locks beats test-only, and the 04 option below
  // replaces whatever was chosen here.
  if (input) {
    if ((in.open_flags_16 & DRUV_OF16_SHARED_INPUT_LOCKS) == 0) d.lock_type = kLockTypeTestOnly;
    if ((in.lock_flags_19 & DRUV_LF19_IGNORE_LOCKS_INPUT) != 0) d.lock_type = kLockTypeNone;
  }
  if ((in.lock_flags_19 & DRUV_LF19_LOCK_OPTION_04) != 0) {
    d.lock_type = input ? kLockTypeNone : kLockTypeWhenAsked;
  }
}

void placement(const SharingInputs& in, SharingDecision& d) {
  if ((in.config_flags_5b & 0x80) != 0) d.lock_length = 1;
  if ((in.config_flags_5b & 0x20) != 0) {
    d.lock_file = true;
    d.lock_length = 1;
  }
  if ((in.config_flags_5b & 0x0C) != 0) {
    // 0x08 alone gives kind 1; 0x04, or both bits together, gives kind 2.
    d.network_lock_kind = (in.config_flags_5b & 0x0C) == 0x08 ? 1 : 2;
    d.lock_length = 1;
  }
}

}  // namespace

SharingDecision decide_sharing(const SharingInputs& in) {
  SharingDecision d{};
  d.lock_switches = in.lock_flags_18;
  if ((d.lock_switches & DRUV_LF18_MULTIPLE_LOCKS) == 0) d.lock_switches &= ~DRUV_LF18_WRITE_LOCKS;
  const bool input = in.open_mode == DRUV_OPEN_INPUT;

  d.exclusive = forced_exclusive(in, d.lock_switches);
  if (d.exclusive) {
    d.deny = 0;
  } else {
    shared_deny_and_type(in, d);
  }
  if (d.lock_type < kLockTypeFull) d.lock_switches &= ~DRUV_LF18_AUTOMATIC_LOCK;

  d.access = 3;
  const bool joinable =
      (in.config_flags_5b & 0x10) != 0 || (in.flags_5c & DRUV_F5C_IN_PROCESS_LOCKING) != 0;
  // An input open keeps read and write access only when it denies nobody and the file is joinable.
  if (input && (d.deny <= 1 || !joinable)) d.access = 1;

  d.scheme =
      (d.deny == 3 || (d.deny == 1 && !input)) ? LockScheme::kOperatingSystem : LockScheme::kNone;
  if ((in.flags_5c & DRUV_F5C_IN_PROCESS_LOCKING) != 0) {
    if (d.scheme == LockScheme::kOperatingSystem) d.scheme = LockScheme::kInProcess;
    // Cleared only now, because the scheme above depends on the deny mode as first decided.
    d.deny = 0;
    if ((in.flags_5c & DRUV_F5C_CHANGE_LOG) != 0) {
      d.lock_switches |= DRUV_LF18_MULTIPLE_LOCKS;
      d.locks_belong_to_open = true;
    }
  }
  if (d.scheme == LockScheme::kOperatingSystem) placement(in, d);
  return d;
}

}  // namespace druv::xfh
