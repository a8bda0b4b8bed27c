// Handle records: what a FileHandle stands for.  Every record is on one
// process-wide list; a handle is valid exactly while its record is on the
// list.  Records are owned blocks of the memory manager's process chain with
// a release action that closes the file and unlinks the record, so releasing
// that chain at shut-down closes every file still open.
//
// The handle a caller holds is the record's handle number, not its address:
// numbers are handed out in increasing order and never reused while the
// process lives (wrapping after 2^32 opens skips numbers in use), so a closed
// handle can never come back as somebody else's file.
//
// HandleRecord (28 bytes, zero-filled when allocated, native order):
//   OFFSET WIDTH CONTENT
//   0      4     next record in the handle list
//   4      4     the open file object, or 0xFFFFFFFF before it is attached
//   8      4     handle kind: 0 disk file, 1 other device or character file,
//                3 console; the bit value 2 selects the console paths
//   12     4     handle number given to the caller
//   16     4     open flags the file was opened with
//   20     4     device byte as handed back by the open
//   24     4     reserved, zero
//
// Threads: every function here needs the handle lock, the process-wide
// exclusive run-time lock that every byte-stream routine using a handle
// holds for its whole duration (re-entrant for the thread holding it).
#pragma once

#include <cstdint>

#include "rtbase/rt_lock.h"
#include "rtfile/bytestream/file_ops.h"

namespace druv::rtfile {

inline constexpr std::uint32_t kHandleKindDisk = 0;
inline constexpr std::uint32_t kHandleKindDevice = 1;
inline constexpr std::uint32_t kHandleKindConsoleBit = 2;
inline constexpr std::uint32_t kHandleKindConsole = 3;

struct HandleRecord {
  HandleRecord* next;
  FileObject* object;
  std::uint32_t kind;
  std::uint32_t handle;
  std::uint32_t open_flags;
  std::uint32_t device;
  std::uint32_t reserved;
};
static_assert(sizeof(HandleRecord) == 28, "the record layout assumes 32-bit addresses");

// The marker of a record whose file object is not attached yet.
FileObject* unattached_object();

rtcore::RtLock& handle_lock();

// Holds the handle lock for a scope.
class HandleLockGuard {
 public:
  HandleLockGuard() : lock_(handle_lock()) { lock_.enter_exclusive(); }
  ~HandleLockGuard() { lock_.leave_exclusive(); }
  HandleLockGuard(const HandleLockGuard&) = delete;
  HandleLockGuard& operator=(const HandleLockGuard&) = delete;

 private:
  rtcore::RtLock& lock_;
};

// A new record at the head of the list with its file object unattached and
// a fresh handle number.  Memory exhaustion is the fatal run-time error 105.
HandleRecord& new_handle_record();

// The record of `handle` when it is on the list, else null.
HandleRecord* find_handle_record(std::uint32_t handle);

// The record of `handle` when it is on the list with its object attached.
HandleRecord* usable_handle_record(std::uint32_t handle);

// Closes the attached file object (its operating-system error, 0 when none
// was attached), unlinks the record and frees it.
std::uint32_t release_handle_record(HandleRecord& record);

// Records on the list (for tests and diagnostics).
std::uint32_t handle_record_count();

}  // namespace druv::rtfile
