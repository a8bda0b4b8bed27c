// The file-system layer under the byte-stream routines: what every file
// system provides (its FileOps table), the head every open file object
// starts with, the iterator a file system fills when it accepts a name, and
// the open flags and lock flags passed down.
//
// FileOps slots, in this order (the table is a fixed structure of function
// addresses, 4 bytes each):
//   OFFSET WIDTH CONTENT
//   0      4     accept: is this name mine; fills the iterator
//   4      4     release iterator
//   8      4     stops the run-time with internal error 200 (never used
//                otherwise)
//   12     4     read at an explicit offset (may be empty: then seek and
//                read); leaves the current position alone
//   16     4     write at an explicit offset (may be empty: then seek and
//                write); leaves the current position alone
//   20     4     query by name: kind, size, time of a named file, unopened
//   24     4     open
//   28     4     close
//   32     4     read at the current position
//   36     4     write at the current position
//   40     4     seek to a 64-bit position from the start
//   44     4     lock a byte range or the semaphore
//   48     4     unlock
//   52     4     query an open file
//   56     4     set the end of file at the current position
//   60     4     flush
//   64     4     one further by-name operation (no routine here uses it;
//                every file system leaves it empty)
//
// Error convention: every operation on an open file stores the
// operating-system error of its last call in FileObject::last_error
// (platform/os_error.h numbering, 0 for none); the caller reads it after
// each call.  Open returns a run-time error number instead, because no
// object exists when it fails.
//
// Threads: the routines call every slot with the handle lock held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rtfile/names/file_name.h"

namespace druv::rtfile {

struct FileOps;

// Open flags built by the routines.
namespace open_flag {
inline constexpr std::uint32_t kAccessMask = 0x3;  // 1 read, 2 write, 3 both
inline constexpr std::uint32_t kCreate = 0x8;
inline constexpr std::uint32_t kLargeFile = 0x10;
inline constexpr std::uint32_t kPassed20 = 0x20;   // access bit 128, not interpreted
inline constexpr std::uint32_t kDenyMask = 0x300;  // 0x300 deny both, 0x200 deny write,
inline constexpr std::uint32_t kDenyBoth = 0x300;  // 0x100 deny read, 0 deny none
inline constexpr std::uint32_t kDenyWrite = 0x200;
inline constexpr std::uint32_t kDenyRead = 0x100;
}  // namespace open_flag

// Lock flags of the lock routines (2 bytes, big-endian in the parameter).
namespace lock_flag {
inline constexpr std::uint16_t kWait = 4;
inline constexpr std::uint16_t kSemaphore = 8;
}  // namespace lock_flag

// What an open file or a named file is.
enum class ObjectKind : std::uint8_t {
  kDisk,
  kConsoleInput,
  kConsoleOutput,
  kConsoleError,
  kConsoleUnknown,
  kCharacterDevice,  // pipes count as character devices
  kDirectory,        // only from a query by name
};

inline bool is_console(ObjectKind kind) {
  return kind == ObjectKind::kConsoleInput || kind == ObjectKind::kConsoleOutput ||
         kind == ObjectKind::kConsoleError || kind == ObjectKind::kConsoleUnknown;
}

struct ObjectFacts {
  ObjectKind kind = ObjectKind::kDisk;
  std::uint64_t size = 0;
  std::int64_t modified_sec = 0;  // seconds since 1970, UTC
};

// Results of the lock and unlock slots.
enum class LockOutcome : std::uint8_t {
  kGranted = 0,        // also: the file system has no locks (nothing recorded)
  kHeldElsewhere = 1,  // another handle holds (part of) the range
  kFailed = 2,         // any other failure
  kHeldHere = 3,       // a record lock of this handle already contains the offset
  kOverlapsOwn = 4,    // the range overlaps this handle's own locks: reported as
                       // held, but waiting for it would never end
};

// The head of every open file object of every file system.
struct FileObject {
  const FileOps* ops = nullptr;
  void* instance = nullptr;
  std::uint32_t last_error = 0;
};

// Filled by accept; released by release_iterator.
struct FileIterator {
  const FileOps* ops = nullptr;
  void* instance = nullptr;
  FileName target;           // the name the file system will open
  std::uint32_t detail = 0;  // file-system private
};

struct OpenResult {
  FileObject* object = nullptr;  // null on failure
  std::uint32_t error = 0;       // run-time error number on failure
};

struct FileOps {
  bool (*accept)(void* instance, const FileName& name, FileIterator& iterator);
  void (*release_iterator)(FileIterator& iterator);
  void (*internal_error)();
  // The transfers of the byte-stream routines: one call, no position kept.
  std::size_t (*read_at)(FileObject* object, std::uint64_t offset, std::span<std::byte> buffer);
  std::size_t (*write_at)(FileObject* object, std::uint64_t offset,
                          std::span<const std::byte> data);
  std::uint32_t (*query_by_name)(FileIterator& iterator, ObjectFacts& out);
  OpenResult (*open)(FileIterator& iterator, std::uint32_t flags);
  // Closes and frees the object; the operating-system error of the close.
  std::uint32_t (*close)(FileObject* object);
  std::size_t (*read)(FileObject* object, std::span<std::byte> buffer);
  std::size_t (*write)(FileObject* object, std::span<const std::byte> data);
  bool (*seek)(FileObject* object, std::uint64_t position);
  LockOutcome (*lock)(FileObject* object, std::uint64_t offset, std::uint64_t length,
                      std::uint16_t flags);
  LockOutcome (*unlock)(FileObject* object, std::uint64_t offset, std::uint64_t length,
                        std::uint16_t flags, bool release_all);
  bool (*query)(FileObject* object, ObjectFacts& out);
  bool (*set_end_of_file)(FileObject* object);
  bool (*flush)(FileObject* object);
  void* further_by_name;
};
static_assert(sizeof(void*) != 4 || sizeof(FileOps) == 68, "17 slots of 4 bytes");

// Stops the run-time with internal error 200; the third slot of every table.
[[noreturn]] void file_system_internal_error();

}  // namespace druv::rtfile
