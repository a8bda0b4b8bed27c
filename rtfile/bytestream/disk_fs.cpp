// The disk file system's FileOps.
#include "rtfile/bytestream/disk_fs.h"

#include <cerrno>
#include <new>

#include "config/tunables.h"
#include "platform/deny_mode.h"
#include "platform/file_info.h"
#include "platform/os_error.h"
#include "platform/os_path.h"
#include "platform/range_lock.h"
#include "rtbase/memory.h"
#include "rtfile/bytestream/descriptor_table.h"
#include "rtfile/bytestream/lock_placement.h"
#include "rtfile/bytestream/run_time_status.h"

namespace druv::rtfile {
namespace {

using platform::OsError;

// Opens disk files and serves transfers, locks and queries on them. accept converts the name and
// checks its directory, open claims the deny mode and checks the file, and attach moves the
// descriptor into a DiskFileObject. The current position is kept in the descriptor table under the
// object's slot: read, write, seek and set_end_of_file share it, while read_at and write_at leave
// it alone. Record locks live twice, in the system and in the object's LockTable, and the lock
// functions keep the two in step. The semaphore is tracked apart, in the object's own fields.
constexpr std::uint32_t kNotLocked = 158;  // the unlock named no held range
// Reported by query when the open file is of a kind its switch does not name.
constexpr std::uint32_t kUnknownType = 12;
// The first position that does not fit in 32 bits. Without large-file support the highest position
// allowed is one less, 0xFFFFFFFF.
constexpr std::uint64_t kFourGiB = 0x100000000ull;

std::uint32_t os_error_of(int error) {
  return platform::os_error_number(platform::os_error_from_errno(error));
}

// Valid only because FileObject is the first member of DiskFileObject.
DiskFileObject& disk(FileObject* object) { return *reinterpret_cast<DiskFileObject*>(object); }

void set_error(FileObject* object, std::uint32_t error) { object->last_error = error; }

// ---- accept -------------------------------------------------------------

bool accept(void*, const FileName& name, FileIterator& iterator) {
  // Accepts a name when the directory it lies in exists. The file itself is not looked for, so a
  // create can be accepted and a missing file is reported by open.
  if (name.empty()) return false;
  iterator.target.assign(platform::os_path(name.view()));
  std::string_view path = iterator.target.view();
  std::size_t cut = path.rfind('/');
  // A bare name has no directory part to check.
  if (cut == std::string_view::npos) return true;
  // For "a//b" the last slash is at index 2, which leaves "a/", and the loop below trims that to
  // "a". For "/x" nothing is left, which means the root.
  std::string_view directory = path.substr(0, cut);
  while (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
  if (directory.empty()) return true;  // the root
  // directory is a view into the longer path and has no terminator at its end, so it is copied
  // before c_str() is passed on.
  FileName probe(directory);
  return platform::directory_exists(probe.c_str());
}

void release_iterator(FileIterator& iterator) { iterator.target.clear(); }

std::uint32_t query_by_name(FileIterator& iterator, ObjectFacts& out) {
  platform::FileInfo info;
  OsError error = platform::file_info_by_name(iterator.target.c_str(), info);
  if (error != OsError::kNone) return platform::os_error_number(error);
  switch (info.kind) {
    case platform::NodeKind::kRegular:
      out.kind = ObjectKind::kDisk;
      break;
    case platform::NodeKind::kDirectory:
      out.kind = ObjectKind::kDirectory;
      break;
    case platform::NodeKind::kDevice:
      out.kind = ObjectKind::kCharacterDevice;
      break;
  }
  out.size = info.size;
  out.modified_sec = info.modified_seconds;
  return 0;
}

// ---- open ---------------------------------------------------------------

platform::ShareMode share_mode(std::uint32_t flags) {
  std::uint32_t access = flags & open_flag::kAccessMask;
  std::uint32_t deny = flags & open_flag::kDenyMask;
  platform::ShareMode mode;
  mode.reads = (access & 1) != 0;
  // Emptying the file on create is a write, whatever the access asked for.
  mode.writes = (access & 2) != 0 || (flags & open_flag::kCreate) != 0;
  mode.deny_read = deny == open_flag::kDenyBoth || deny == open_flag::kDenyRead;
  mode.deny_write = deny == open_flag::kDenyBoth || deny == open_flag::kDenyWrite;
  return mode;
}

OpenResult fail(std::uint32_t error) { return {nullptr, error}; }

// Takes over the open file and builds the object around it. The object is allocated first, so a
// failure there has no slot to give back, and a failed slot only has the object to destroy. The
// file is moved in once both steps have succeeded.
OpenResult attach(platform::DiskFile file, std::uint32_t flags, platform::FileKind kind) {
  auto* object = rtcore::create_counted<DiskFileObject>();
  if (object == nullptr) return fail(bserr::kNoMemory);
  // Must come before the move below, as it needs the descriptor that file still holds.
  std::optional<std::uint32_t> slot = take_descriptor_slot(file.descriptor());
  if (!slot) {
    rtcore::destroy_counted(object);
    return fail(bserr::kNoMemory);
  }
  object->head.ops = &disk_file_ops();
  object->flags = flags;
  object->slot = *slot;
  object->file = std::move(file);
  object->kind = kind;
  return {&object->head, 0};
}

// Each step runs only if the one before it succeeded, and the file goes to attach last.
OpenResult open(FileIterator& iterator, std::uint32_t flags) {
  std::uint32_t access = flags & open_flag::kAccessMask;
  if (access == 0) return fail(bserr::kBadParameter);
  const char* path = iterator.target.c_str();
  const bool create = (flags & open_flag::kCreate) != 0;
  platform::DiskFile file;
  int error = platform::DiskFile::open(
      path, static_cast<platform::FileAccess>(access),
      create ? platform::FileCreation::kOpenOrCreate : platform::FileCreation::kOpenExisting,
      platform::Upgrade::kReadWrite, file);
  if (error != 0) return fail(disk_open_error(os_error_of(error), path));
  error = platform::claim_share_mode(file, share_mode(flags));
  // A deny-mode conflict is told apart here, before other errors go through the general mapping.
  if (error == EBUSY) return fail(bserr::kFileLocked);
  if (error != 0) return fail(disk_open_error(os_error_of(error), path));
  platform::FileFacts facts;
  if (create) error = file.empty();
  // Skipped if emptying failed, so that the first error is the one reported. After a create the
  // facts describe the file already emptied, so its earlier size cannot trip the 4 GiB check.
  if (error == 0) error = file.facts(facts);
  if (error != 0) return fail(disk_open_error(os_error_of(error), path));
  // The size limit applies to regular files only, and a file of exactly 4 GiB is already refused.
  if (facts.kind == platform::FileKind::kRegular && facts.size >= kFourGiB &&
      (flags & open_flag::kLargeFile) == 0) {
    return fail(bserr::kBadParameter);
  }
  return attach(std::move(file), flags, facts.kind);
}

// ---- transfers ----------------------------------------------------------

bool is_stream(const DiskFileObject& object) { return object.kind != platform::FileKind::kRegular; }

// Moves the shared position by the bytes really transferred, even when an error came with them. At
// position 100, a request for 512 bytes that yields 40 leaves the position at 140. A stream is
// read without regard to the position, which still advances by the count.
std::size_t read(FileObject* object, std::span<std::byte> buffer) {
  DiskFileObject& d = disk(object);
  std::uint64_t position = descriptor_position(d.slot);
  platform::Transfer t =
      is_stream(d) ? d.file.read_stream(buffer) : d.file.read_at(position, buffer);
  set_descriptor_position(d.slot, position + t.bytes);
  set_error(object, os_error_of(t.error));
  return t.bytes;
}

std::size_t write(FileObject* object, std::span<const std::byte> data) {
  DiskFileObject& d = disk(object);
  std::uint64_t position = descriptor_position(d.slot);
  platform::Transfer t = is_stream(d) ? d.file.write_stream(data) : d.file.write_at(position, data);
  set_descriptor_position(d.slot, position + t.bytes);
  set_error(object, os_error_of(t.error));
  return t.bytes;
}

// The position check of a seek: beyond 4 GiB only with large-file support.
bool reachable(FileObject* object, const DiskFileObject& d, std::uint64_t position) {
  if (d.large_file() || position < kFourGiB) return true;
  set_error(object, platform::os_error_number(OsError::kInvalidParameter));
  return false;
}

bool seek(FileObject* object, std::uint64_t position) {
  DiskFileObject& d = disk(object);
  if (!reachable(object, d, position)) return false;
  set_descriptor_position(d.slot, position);
  set_error(object, 0);
  return true;
}

// Positional transfers: pread and pwrite need no position of the table, so
// they touch neither the table nor its lock.
std::size_t read_at(FileObject* object, std::uint64_t offset, std::span<std::byte> buffer) {
  DiskFileObject& d = disk(object);
  if (!reachable(object, d, offset)) return 0;
  platform::Transfer t = is_stream(d) ? d.file.read_stream(buffer) : d.file.read_at(offset, buffer);
  set_error(object, os_error_of(t.error));
  return t.bytes;
}

std::size_t write_at(FileObject* object, std::uint64_t offset, std::span<const std::byte> data) {
  DiskFileObject& d = disk(object);
  if (!reachable(object, d, offset)) return 0;
  platform::Transfer t = is_stream(d) ? d.file.write_stream(data) : d.file.write_at(offset, data);
  set_error(object, os_error_of(t.error));
  return t.bytes;
}

// Cuts or extends the file to the current position, so the caller seeks first: a seek to 1000
// followed by this call makes the file 1000 bytes long.
bool set_end_of_file(FileObject* object) {
  DiskFileObject& d = disk(object);
  set_error(object, os_error_of(d.file.truncate(descriptor_position(d.slot))));
  return object->last_error == 0;
}

bool flush(FileObject* object) {
  set_error(object, os_error_of(disk(object).file.sync()));
  return object->last_error == 0;
}

// Asks the open descriptor and not the name. out is written only when the call succeeds.
bool query(FileObject* object, ObjectFacts& out) {
  DiskFileObject& d = disk(object);
  platform::FileFacts facts;
  int error = d.file.facts(facts);
  if (error != 0) {
    set_error(object, os_error_of(error));
    return false;
  }
  switch (facts.kind) {
    case platform::FileKind::kRegular:
      out.kind = ObjectKind::kDisk;
      break;
    case platform::FileKind::kCharacterDevice:
      // A terminal is reported as a console of unknown direction, since the facts do not say
      // whether it is input or output.
      out.kind = facts.terminal ? ObjectKind::kConsoleUnknown : ObjectKind::kCharacterDevice;
      break;
    case platform::FileKind::kPipe:
      out.kind = ObjectKind::kCharacterDevice;
      break;
    default:
      set_error(object, kUnknownType);
      return false;
  }
  out.size = facts.size;
  out.modified_sec = facts.modified_sec;
  set_error(object, 0);
  return true;
}

// The error is saved and the slot freed before destroy_counted, because d refers into the object
// being destroyed.
std::uint32_t close(FileObject* object) {
  DiskFileObject& d = disk(object);
  d.locks.release();
  d.semaphore_held = false;
  std::uint32_t error = os_error_of(d.file.close());
  free_descriptor_slot(d.slot);
  rtcore::destroy_counted(&d);
  return error;
}

// ---- locks --------------------------------------------------------------

// Lock outcome of a failed system call, as the byte-stream routines see it.
LockOutcome outcome_of_failure(FileObject* object, int error) {
  if (error == EAGAIN) {
    set_error(object, platform::os_error_number(OsError::kLockViolation));
    return LockOutcome::kHeldElsewhere;
  }
  std::uint32_t os = os_error_of(error);
  // last_error keeps the system's number even when the outcome below is kGranted.
  set_error(object, os);
  // A file system without locks: the lock counts as granted.
  if (os == 1 || os == 6) return LockOutcome::kGranted;
  return LockOutcome::kFailed;
}

// Tells whether the last byte of the range reaches the deny-mode markers, without adding offset
// and length, which could wrap. If the markers began at 1000, offset 990 with length 10 would end
// at 999 and pass (9 is less than 10), while length 11 would be refused. The first test also keeps
// the subtraction from going below zero.
bool reaches_reserved_bytes(const PlacedRange& range) {
  if (range.length == 0) return range.offset >= platform::kDenyRangeStart;
  return range.offset >= platform::kDenyRangeStart ||
         range.length - 1 >= platform::kDenyRangeStart - range.offset;
}

// Compares first and last bytes, both inclusive. With the semaphore on byte 100, a range from 90
// of length 10 ends at 99 and is clear; from 91 it ends at 100 and overlaps. lock_record calls
// this after reaches_reserved_bytes, so the sum for the range cannot wrap.
bool overlaps_semaphore(const DiskFileObject& d, const PlacedRange& range) {
  if (!d.semaphore_held || range.length == 0) return false;
  return range.offset <= d.semaphore_offset + (d.semaphore_length - 1) &&
         d.semaphore_offset <= range.offset + (range.length - 1);
}

LockOutcome lock_semaphore(FileObject* object, const PlacedRange& range) {
  DiskFileObject& d = disk(object);
  set_error(object, 0);
  // The semaphore is a flag and not a count: setting it twice takes one lock, and one release
  // frees it.
  if (d.semaphore_held) return LockOutcome::kGranted;
  if (d.locks.overlaps(range.offset, range.length)) return LockOutcome::kOverlapsOwn;
  int error =
      platform::try_lock_range(d.file, range.offset, range.length, platform::LockKind::kExclusive);
  if (error != 0) return outcome_of_failure(object, error);
  d.semaphore_held = true;
  d.semaphore_offset = range.offset;
  d.semaphore_length = range.length;
  return LockOutcome::kGranted;
}

// Checks the handle's own locks before asking the system. With bytes 100 to 109 held, a request
// starting at 105 is kHeldHere, because its first byte is held, while one from 95 of length 10 is
// kOverlapsOwn, because only its later bytes are.
LockOutcome lock_record(FileObject* object, const PlacedRange& range) {
  DiskFileObject& d = disk(object);
  set_error(object, 0);
  if (d.locks.containing(range.offset) != nullptr) return LockOutcome::kHeldHere;
  if (reaches_reserved_bytes(range)) {
    set_error(object, platform::os_error_number(OsError::kInvalidParameter));
    return LockOutcome::kFailed;
  }
  if (d.locks.overlaps(range.offset, range.length) || overlaps_semaphore(d, range)) {
    set_error(object, platform::os_error_number(OsError::kLockViolation));
    return LockOutcome::kOverlapsOwn;
  }
  // A range of length 0 never reaches the system. Its table entry is the only trace, kept so that
  // a later unlock finds it.
  if (range.length != 0) {
    int error = platform::try_lock_range(d.file, range.offset, range.length,
                                         platform::LockKind::kExclusive);
    if (error != 0) return outcome_of_failure(object, error);
  }
  if (!d.locks.add(range.offset, range.length)) {
    // Without an entry, unlock could not find the range again, so the system lock just taken is
    // given back.
    if (range.length != 0) (void)platform::unlock_range(d.file, range.offset, range.length);
    set_error(object, platform::os_error_number(OsError::kNotEnoughMemory));
    return LockOutcome::kFailed;
  }
  return LockOutcome::kGranted;
}

LockOutcome lock(FileObject* object, std::uint64_t offset, std::uint64_t length,
                 std::uint16_t flags) {
  DiskFileObject& d = disk(object);
  // unlock places its range through the same call, which is how the same offset, length and flags
  // lead back to the entry made here.
  PlacedRange range = place_lock(offset, length, flags, d.large_file(), config::lock_mode());
  if ((flags & lock_flag::kSemaphore) != 0) return lock_semaphore(object, range);
  return lock_record(object, range);
}

// Drops record locks only; a held semaphore stays held. Failures of single unlocks are ignored,
// and the answer is kGranted even if no lock was held.
LockOutcome release_all(FileObject* object) {
  DiskFileObject& d = disk(object);
  d.locks.for_each_held([&](std::uint64_t start, std::uint64_t length) {
    if (length != 0) (void)platform::unlock_range(d.file, start, length);
  });
  d.locks.release();
  set_error(object, 0);
  return LockOutcome::kGranted;
}

LockOutcome unlock(FileObject* object, std::uint64_t offset, std::uint64_t length,
                   std::uint16_t flags, bool all) {
  // With all set, offset, length and flags are not looked at.
  if (all) return release_all(object);
  DiskFileObject& d = disk(object);
  PlacedRange range = place_lock(offset, length, flags, d.large_file(), config::lock_mode());
  set_error(object, 0);
  if ((flags & lock_flag::kSemaphore) != 0) {
    if (!d.semaphore_held) {
      set_error(object, kNotLocked);
      return LockOutcome::kFailed;
    }
    // Uses the range stored when the semaphore was taken, not the one just placed. If the call
    // fails, semaphore_held stays true.
    int error = platform::unlock_range(d.file, d.semaphore_offset, d.semaphore_length);
    if (error != 0) return outcome_of_failure(object, error);
    d.semaphore_held = false;
    return LockOutcome::kGranted;
  }
  // Only the whole range matches. With 100 to 109 locked as one range, unlocking 100 to 104 gives
  // kNotLocked.
  LockEntry* entry = d.locks.exact(range.offset, range.length);
  if (entry == nullptr) {
    set_error(object, kNotLocked);
    return LockOutcome::kFailed;
  }
  if (range.length != 0) {
    int error = platform::unlock_range(d.file, range.offset, range.length);
    if (error != 0) return outcome_of_failure(object, error);
  }
  // Removed after the system has let go, so that a failed unlock keeps its entry.
  d.locks.remove(*entry);
  return LockOutcome::kGranted;
}

// Filled by position, so a new slot in FileOps has to be added here and in the device table at the
// same place.
constexpr FileOps kDiskOps = {
    &accept,
    &release_iterator,
    &file_system_internal_error,
    &read_at,
    &write_at,
    &query_by_name,
    &open,
    &close,
    &read,
    &write,
    &seek,
    &lock,
    &unlock,
    &query,
    &set_end_of_file,
    &flush,
    nullptr,
};

}  // namespace

const FileOps& disk_file_ops() { return kDiskOps; }

FileSystemNode& disk_file_system_node() {
  // One static node, so each call returns the same object.
  static FileSystemNode node{nullptr, kDiskFileSystemPriority, &kDiskOps, nullptr};
  return node;
}

// os_name is used only for 5 and 12, where the number alone does not tell a directory from a file
// that may not be opened. open also brings errors from the deny-mode claim, the emptying and the
// facts through here.
std::uint32_t disk_open_error(std::uint32_t os_error, const char* os_name) {
  switch (os_error) {
    case 1:
    case 6:
    case 87:
      return bserr::kBadParameter;
    case 5:
    case 12:
      return platform::directory_exists(os_name) ? bserr::kIsDirectory : bserr::kPermissionDenied;
    case 267:
      return bserr::kIsDirectory;
    case 32:
    case 33:
    case 167:
      return bserr::kFileLocked;
    case 4:    // too many open files
    case 8:    // no memory
    case 19:   // write protected
    case 112:  // disk full
      return static_cast<std::uint32_t>(platform::runtime_error_for_os_error(os_error));
    default:
      return bserr::kFileNotFound;
  }
}

}  // namespace druv::rtfile
