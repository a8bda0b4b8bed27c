// The per-file lock state that the sharing decision of a file's first open
// fixes for every open of the physical file in the process: where record
// locks are placed (their length, the lock file and its handle) and the
// kind of the network whole-file lock.  The scheme itself and the
// exclusive switch live in the FileContext.
//
// The states are kept beside the FileContexts, one record per physical
// file with locking, made by the physical open and dropped by the close of
// the physical file.  A file without a record (no locking, or a test that
// made the FileContext by hand) has the defaults: length 0, no lock file,
// no network lock, record locks on the data handle.
//
// Memory: each record is one CBL_ALLOC_MEM block owned by the process.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>

#include "xfh/contexts.h"
#include "xfh/file_status.h"

namespace druv::xfh {

struct FileLockState {
  FileLockState* next;
  const FileContext* file;
  std::uint8_t lock_length;        // 0, or 1 (a lock covers one byte)
  bool lock_file;                  // record locks through a separate lock file
  std::uint8_t network_lock_kind;  // 0 none, 1 base 0x7FFFFFFE, 2 base 0x3FFFFFFE
  StripeHandle lock_file_handle;   // kNoStripeHandle while no lock file is open
};

// The record of `file`, made (zeroed) when there is none; null when memory
// is short (9/105).  A record left by a FileContext that was freed without
// its close is reused and zeroed when a new context has the same address.
[[nodiscard]] FileLockState* attach_file_lock_state(const FileContext& file);

// The record of `file`, or null.
[[nodiscard]] FileLockState* file_lock_state(const FileContext& file);

// Forgets the record of `file` (no-op when there is none).
void drop_file_lock_state(const FileContext& file);

// The length of `file`'s record locks (0 without a record).
std::uint8_t record_lock_length(const FileContext& file);

// The handle record locks of `file` are taken through: the lock file's
// while it is open, else the data file's.
StripeHandle record_lock_handle(const FileContext& file);

// The handle the file semaphore is taken on: the index file's for indexed
// files with a separate index file, else the data file's.
StripeHandle semaphore_handle(const FileContext& file);

}  // namespace druv::xfh
