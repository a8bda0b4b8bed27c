// Deny modes (share modes) for files opened through DiskFile.
//
// The system has no deny modes, so they are kept as open-file-description
// locks on bytes reserved at the top of the offset range.  Every open holds
// shared locks on the marker bytes that describe it, for as long as its
// descriptor is open:
//
//   OFFSET                 WIDTH  CONTENT
//   0x7FFFFFFFFFFFFFF0     1      guard: held exclusively while an open checks
//                                 the markers and takes its own
//   0x7FFFFFFFFFFFFFF1     1      access read: held by every open that reads
//   0x7FFFFFFFFFFFFFF2     1      access write: held by every open that writes
//   0x7FFFFFFFFFFFFFF3     1      deny read: held by every open that denies
//                                 reading to others
//   0x7FFFFFFFFFFFFFF4     1      deny write: held by every open that denies
//                                 writing to others
//   0x7FFFFFFFFFFFFFF5     3      reserved, never locked
//
// An open conflicts when it wants to read and another open denies reading,
// wants to write and another denies writing, denies reading while another
// reads, or denies writing while another writes.  The markers of other opens
// are tested with F_OFD_GETLK under the guard, so two opens can never both
// pass the test; this holds between two opens of one process as between
// processes.  The markers vanish with the descriptor, also when a process
// dies.
//
// The reserved bytes [kDenyRangeStart, kDenyRangeEnd) must never be locked by
// anyone else: the byte-stream layer refuses record locks that reach them.
// The file semaphore of large files sits at 0x7FFFFFFFFFFFFFFF, above them.
//
// A descriptor that cannot read (a file the process may write but not read)
// cannot hold shared locks: such an open is checked against the others but
// leaves no markers.
//
// Threads: any thread; the guard serialises concurrent claims on one file.
#pragma once

#include <cstdint>

#include "platform/disk_file.h"

namespace druv::platform {

inline constexpr std::uint64_t kDenyRangeStart = 0x7FFFFFFFFFFFFFF0ull;
inline constexpr std::uint64_t kDenyRangeEnd = 0x7FFFFFFFFFFFFFF8ull;
inline constexpr std::uint64_t kDenyGuardByte = kDenyRangeStart;
inline constexpr std::uint64_t kAccessReadByte = kDenyRangeStart + 1;
inline constexpr std::uint64_t kAccessWriteByte = kDenyRangeStart + 2;
inline constexpr std::uint64_t kDenyReadByte = kDenyRangeStart + 3;
inline constexpr std::uint64_t kDenyWriteByte = kDenyRangeStart + 4;

struct ShareMode {
  bool reads = false;
  bool writes = false;
  bool deny_read = false;
  bool deny_write = false;
};

// Checks `mode` against every other open of the file and, when it fits,
// takes its markers through `file`.  0 on success, EBUSY on a conflict (also
// when the guard stays held for more than about ten seconds), another error
// number when the locks cannot be used.  File systems without lock support
// (ENOLCK, EINVAL, EOPNOTSUPP) give 0: there are no deny modes there.
[[nodiscard]] int claim_share_mode(const DiskFile& file, ShareMode mode);

// Whether an open with `mode` of the file at `path` would conflict with the
// opens that hold markers on it now (without taking anything).  Used before
// deleting, renaming and copying, which the system would otherwise do under
// the feet of those opens.  False when it cannot be told (the file is
// missing or cannot be opened for reading).
[[nodiscard]] bool share_mode_conflicts(const char* path, ShareMode mode);

}  // namespace druv::platform
