// Byte-range locks owned by an open file, over Linux open-file-description
// locks (F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK).
//
// Why these and not classic POSIX record locks: classic locks belong to the
// process, so two descriptors of one file in one process never exclude each
// other, and closing any descriptor of the file drops every lock the process
// holds on it.  Open-file-description locks belong to the open file (one
// open(2) call), like the Win32 locks the byte-stream layer is modelled on:
// two DiskFile objects on the same file exclude each other within a process
// exactly as across processes, and a lock lives until it is released or the
// descriptor is closed.
//
// Exclusive locks on descriptors that cannot write.  The system grants an
// exclusive lock only through a descriptor open for writing.  Through a
// read-only descriptor an exclusive lock is taken as a shared lock that is
// then checked: if another open file holds any lock on the range the shared
// lock is dropped again and the range counts as held.  Two such attempts that
// race may both see each other and both report the range held; they never
// both succeed.  Shared locks need a descriptor open for reading (EBADF
// otherwise).
//
// Ranges: offsets and lengths are unsigned 64-bit; the system's range ends at
// 2^63 - 1, so a range that reaches beyond it gives EOVERFLOW.  A length of 0
// is refused with EINVAL (the system would read it as "to the end of all
// offsets").  Locks of one open file merge and split as the system does; the
// byte-stream layer above keeps its own ranges apart.
//
// Locks are advisory: they exclude other locks, not reads and writes.
//
// Results: 0 granted (or released), EAGAIN held by another open file, other
// error numbers as the system gives them.
//
// Threads: any thread; the system serialises the lock table.
#pragma once

#include <cstdint>

#include "platform/disk_file.h"

namespace druv::platform {

enum class LockKind : std::uint8_t { kShared, kExclusive };

// One attempt.
[[nodiscard]] int try_lock_range(const DiskFile& file, std::uint64_t offset, std::uint64_t length,
                                 LockKind kind);

// Waits until the range is granted.  Through a descriptor that may write the
// system queues the request; otherwise the attempt is repeated with short
// sleeps.
[[nodiscard]] int lock_range_waiting(const DiskFile& file, std::uint64_t offset,
                                     std::uint64_t length, LockKind kind);

// Releases every lock of this open file inside the range.
[[nodiscard]] int unlock_range(const DiskFile& file, std::uint64_t offset, std::uint64_t length);

// Whether another open file holds a lock that conflicts with a lock of `kind`
// on the range: 0 free, EAGAIN held.  Needs no particular descriptor mode.
[[nodiscard]] int test_range(const DiskFile& file, std::uint64_t offset, std::uint64_t length,
                             LockKind kind);

}  // namespace druv::platform
