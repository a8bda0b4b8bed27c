// The whole-file lock for network file systems (config_flags_5b bits 0x04
// and 0x08): byte-range locks just below a base offset that every open of
// the file takes right after its physical open or create, so that an
// exclusive open and shared opens exclude each other even where the
// file system does not honour deny modes.
//
// Placement (base B: 0x7FFFFFFE for kind 1, 0x3FFFFFFE for kind 2):
//   exclusive opens (deny all)  the 1001 bytes B - 1000 to B
//   other opens                 the byte B must be free; then one byte of
//                               B - 1, B - 2, ..., the first that can be
//                               had within 1001 attempts
// Before a create an existing file is first opened, locked this way and
// closed again, so that a lock held elsewhere stops the create before the
// file is truncated; a file that is not found is no obstacle.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "xfh/call.h"

namespace druv::xfh {

inline constexpr std::uint64_t kNetworkLockBaseKind1 = 0x7FFFFFFE;
inline constexpr std::uint64_t kNetworkLockBaseKind2 = 0x3FFFFFFE;
inline constexpr std::uint32_t kNetworkExclusiveLength = 1001;
inline constexpr std::uint32_t kNetworkSharedAttempts = 1001;

// The base of `kind` (1 or 2); 0 for any other kind.
[[nodiscard]] std::uint64_t network_lock_base(std::uint8_t kind);

// Takes the lock of `kind` through `handle`: "00", or 9/065 when it is
// held elsewhere.  Kind 0: "00" and nothing taken.
FileStatus take_network_lock(StripeHandle handle, std::uint8_t kind, bool exclusive);

// The probe before creating `name` for the open in progress (call.file,
// call.progress): with a network lock kind in the sharing decision, the
// existing file is opened with the open's access and deny mode, locked and
// closed again.  "00" when the create may go ahead (also when the file is
// not there, or cannot be opened for another reason, which the create will
// then meet); 9/065 when the file is locked elsewhere.
FileStatus probe_network_lock_before_create(Call& call, std::string_view name);

}  // namespace druv::xfh
