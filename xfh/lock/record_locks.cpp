/*
 * Takes, tests and frees record locks and decides what a conflict does to a read. Under the
 * operating-system scheme the work goes to byte-range locks through lock_routines(); otherwise it
 * goes to entries in the in-process transaction table. begin_operation takes the file semaphore
 * and may drop earlier locks; ReadLock and update_check then both rest on get_record_lock and
 * test_record_lock. Those two return a status without recording it in the call, which is left to
 * the functions above them.
 */
#include "xfh/lock/record_locks.h"

#include "druv/filecontrol.h"
#include "xfh/lock/file_lock_state.h"
#include "xfh/lock/lock_routines.h"
#include "xfh/lock/open_locks.h"
#include "xfh/lock/semaphore.h"
#include "xfh/lock/transaction_table.h"

namespace druv::xfh {
namespace {

constexpr std::uint8_t kReadsTakeNoLock = 0x01;  // config_flags_5d
constexpr std::uint8_t kNeverSkip = 0x01;        // flags_5f

// Locking applies to the call: an open file with a locking scheme that is
// not a device.
bool has_locking(const Call& call) {
  return call.open != nullptr && call.file != nullptr &&
         call.file->lock_scheme != LockScheme::kNone && !call.file->is_device;
}

bool releases_locks(const OpenContext& open) {
  return open.sharing.lock_type == kLockTypeFull || open.sharing.lock_type == kLockTypeWhenAsked;
}

// An in-process entry is the open's own when the open made it, or, unless
// locks belong to the open alone, when it carries the open's owner id.
bool owns(const TransactionEntry& e, const OpenContext& open) {
  if (e.open == &open) return true;
  // Two opens with owner id 7 count each other's entries as their own here; with
  // locks_belong_to_open set, the second open sees the first one's entry as foreign.
  return !open.sharing.locks_belong_to_open && e.owner_id == open.lock_owner_id;
}

struct TableLook {
  const TransactionEntry* foreign = nullptr;  // first entry of another owner
  bool own = false;                           // an entry of this open or owner
};

// Walks every entry at the position, handing the last one back to find to get the next. It does
// not stop at an own entry, because a foreign one further on decides the outcome.
TableLook look_up(const Call& call, std::uint64_t position) {
  TableLook look;
  const TransactionTable& table = transaction_table();
  for (const TransactionEntry* e = table.find(call.file, position); e != nullptr;
       e = table.find(call.file, position, e)) {
    if (owns(*e, *call.open)) {
      look.own = true;
    } else if (look.foreign == nullptr) {
      look.foreign = e;
    }
  }
  return look;
}

// Scheme 1: the stripe result as a status; 1 (held through this handle) is success.
FileStatus os_result(std::uint32_t result, bool* already_held) {
  // 1 has to be caught before from_result, which would take it for a file status.
  if (result == 1) {
    if (already_held != nullptr) *already_held = true;
    return status::kOk;
  }
  return FileStatus::from_result(result);
}

FileStatus table_conflict(Call& call, const TableLook& look, bool* already_held) {
  if (look.foreign != nullptr) {
    // The caller learns who holds the record from this field. Code that tests a lock without
    // reporting the conflict must save and restore it.
    call.fields.lock_owner_id = look.foreign->owner_id;
    return status::kRecordLocked;
  }
  if (look.own && already_held != nullptr) *already_held = true;
  return status::kOk;
}

// Removes the plain lock entries of this open at `position`.
void remove_own_locks(const Call& call, std::uint64_t position) {
  TransactionTable& table = transaction_table();
  TransactionEntry* e = table.find(call.file, position);
  while (e != nullptr) {
    // The successor is fetched first, since the search continues from e and e may be removed
    // below.
    TransactionEntry* next = table.find(call.file, position, e);
    // Narrower than owns(): an entry made by another open with the same owner id stays.
    if (e->open == call.open && e->entry_type() == EntryType::kRecordLock) {
      (void)table.remove(e);
    }
    e = next;
  }
}

}  // namespace

FileStatus release_open_locks(const Call& call) {
  if (!has_locking(call) || !releases_locks(*call.open)) return status::kOk;
  if (call.file->lock_scheme == LockScheme::kOperatingSystem) {
    const StripeHandle handle = record_lock_handle(*call.file);
    if (handle == kNoStripeHandle) return status::kOk;
    return FileStatus::from_result(lock_routines().unlock(handle));
  }
  return transaction_table().remove_open_entries(call.open, kRecordLockEntries);
}

namespace {

// Reads and STARTs ask for a semaphore only when the file's read_semaphore is set; other
// operations ask for the update kind regardless of it.
std::uint8_t semaphore_kind(const Call& call, LockedOperation operation) {
  switch (operation) {
    case LockedOperation::kRead:
    case LockedOperation::kStart:
      return call.file->read_semaphore ? kSemaphoreRead : 0;
    default:
      return kSemaphoreUpdate;
  }
}

}  // namespace

std::uint64_t format9_lock_position(std::span<const std::uint8_t> prime_key) {
  if (prime_key.empty()) return 0;
  std::uint32_t h = prime_key[0];
  // The bytes 1, 2, 3 give 1, then 1 * 11 + 2 = 13, then 13 * 11 + 3 = 146. The sum wraps at 32
  // bits, so widening h would move the locks of long keys. Different keys can meet: 1, 0 and 0, 11
  // both give 11 and share one lock.
  for (std::size_t i = 1; i < prime_key.size(); ++i) h = h * 11 + prime_key[i];
  return h;
}

bool multiple_lock_mode(const OpenContext& open) {
  return (open.sharing.lock_switches & DRUV_LF18_MULTIPLE_LOCKS) != 0;
}

bool single_lock_mode(const OpenContext& open) { return !multiple_lock_mode(open); }

void begin_operation(Call& call, LockedOperation operation) {
  if (!has_locking(call)) return;
  // fail() serves as a test here: it also accepts a success status, and false ends the operation
  // before any lock is released.
  if (!call.fail(FileStatus::from_result(
          take_semaphore_of(*call.file, semaphore_kind(call, operation))))) {
    return;
  }
  // Only single lock mode goes on from here: the open's earlier locks are dropped before the
  // operation takes its own. A START keeps them unless its flag is set.
  if (multiple_lock_mode(*call.open)) return;
  if (operation == LockedOperation::kStart &&
      (call.fields.other_flags_17 & DRUV_OF17_START_RELEASES_LOCKS) == 0) {
    return;
  }
  (void)call.fail(release_open_locks(call));
}

// Unlike begin_operation, this does not look at the lock scheme or at is_device; only a call
// without a file is passed over.
void take_file_semaphore(Call& call, std::uint8_t kind) {
  if (call.file != nullptr) (void)call.fail(FileStatus::from_result(take_semaphore_of(*call.file, kind)));
}

void release_file_semaphore(Call&) { release_held_semaphore(); }

FileStatus get_record_lock(Call& call, std::uint64_t position, bool* already_held) {
  if (already_held != nullptr) *already_held = false;
  if (!has_locking(call)) return status::kOk;
  FileContext& file = *call.file;
  if (file.lock_scheme == LockScheme::kOperatingSystem) {
    return os_result(lock_routines().get_record_lock(record_lock_handle(file), position,
                                                     record_lock_length(file)),
                     already_held);
  }
  TransactionTable& table = transaction_table();
  // The table has to be ready before the look-up and the add below; a failure here leaves no entry
  // behind.
  if (table.make_ready() != status::kOk) return status::kNoMemory;
  const TableLook look = look_up(call, position);
  // Locks are not counted. A second request for an own record succeeds with already_held set and
  // adds no entry, so one free by the open that made a plain entry ends it.
  if (look.foreign != nullptr || look.own) return table_conflict(call, look, already_held);
  NewEntry entry;
  entry.file = &file;
  entry.position = position;
  entry.open = call.open;
  entry.owner_id = call.open->lock_owner_id;
  entry.type = EntryType::kRecordLock;
  return table.add(entry) != nullptr ? status::kOk : status::kNoMemory;
}

FileStatus test_record_lock(Call& call, std::uint64_t position, bool* already_held) {
  if (already_held != nullptr) *already_held = false;
  if (!has_locking(call)) return status::kOk;
  FileContext& file = *call.file;
  if (file.lock_scheme == LockScheme::kOperatingSystem) {
    return os_result(lock_routines().test_record_lock(record_lock_handle(file), position,
                                                      record_lock_length(file)),
                     already_held);
  }
  return table_conflict(call, look_up(call, position), already_held);
}

void free_record_lock(Call& call, std::uint64_t position) {
  if (!has_locking(call)) return;
  FileContext& file = *call.file;
  if (file.lock_scheme == LockScheme::kOperatingSystem) {
    (void)lock_routines().free_record_lock(record_lock_handle(file), position,
                                           record_lock_length(file));
    return;
  }
  remove_own_locks(call, position);
}

ReadLock::ReadLock(Call& call) : call_(call) {}

bool ReadLock::another_attempt() {
  // The budget is made at the first conflict and kept for later ones. After kRetry the caller must
  // go on with the same ReadLock, as a new one would start a fresh budget.
  if (!budget_) {
    budget_.emplace(call_.fields.retry,
                    (call_.fields.other_flags_17 & DRUV_OF17_RETRY_IN_SECONDS) != 0, true,
                    [] { return lock_routines().hundredths_since_midnight(); });
  }
  return budget_->another_attempt();
}

// An explicit choice in the call beats the open's setting; only kAutomatic falls through to the
// switch.
bool ReadLock::lock_flag() const {
  switch (call_.op.lock) {
    case LockChoice::kLock:
      return true;
    case LockChoice::kNoLock:
    case LockChoice::kKeepLock:
      return false;
    case LockChoice::kAutomatic:
      break;
  }
  return (call_.open->sharing.lock_switches & DRUV_LF18_AUTOMATIC_LOCK) != 0;
}

bool ReadLock::lock_action_needed() const {
  if (!has_locking(call_)) return false;
  const std::uint8_t type = call_.open->sharing.lock_type;
  if (type == kLockTypeNone || call_.op.lock == LockChoice::kKeepLock) return false;
  if ((call_.fields.config_flags_5d & kReadsTakeNoLock) != 0) return false;
  // With kLockTypeWhenAsked a read without the lock flag skips even the test, so it passes over
  // locks of others. The remaining types still test.
  return type != kLockTypeWhenAsked || lock_flag();
}

ReadLockOutcome ReadLock::lock(std::uint64_t position) {
  position_ = position;
  state_ = RecordLockState::kNone;
  if (!lock_action_needed()) return ReadLockOutcome::kGranted;
  // A read that does not get the lock still tests it, so it can meet a conflict while taking
  // nothing. The comparison relies on the numeric order of the lock types.
  const bool get = lock_flag() && call_.open->sharing.lock_type >= kLockTypeFull;
  // A conflict in the table overwrites this field. The old value is put back only when the read is
  // retried; a final conflict leaves the holder's id for the caller.
  const std::uint32_t owner_before = call_.fields.lock_owner_id;
  bool held = false;
  const FileStatus s =
      get ? get_record_lock(call_, position, &held) : test_record_lock(call_, position, &held);
  if (s == status::kOk) {
    if (held) {
      state_ = RecordLockState::kAlreadyHeld;
    } else if (get) {
      state_ = RecordLockState::kTaken;
    }
    return ReadLockOutcome::kGranted;
  }
  if (s != status::kRecordLocked) {
    (void)call_.fail(s);
    return ReadLockOutcome::kFailed;
  }
  if ((call_.fields.lock_flags_18 & DRUV_LF18_RETRY_RECORD_LOCK) != 0 &&
      another_attempt()) {
    call_.fields.lock_owner_id = owner_before;
    // The semaphore is given up during the yield so that the lock's holder can get in and release
    // the record. Its kind is copied first in order to take the same one again. Others may change
    // the file meanwhile, so the answer is kRetry and not a second attempt here.
    const HeldSemaphore semaphore = held_semaphore();
    release_held_semaphore();
    lock_routines().yield();
    if (semaphore.handle != kNoStripeHandle &&
        !call_.fail(FileStatus::from_result(take_semaphore_of(*call_.file, semaphore.kind)))) {
      return ReadLockOutcome::kFailed;
    }
    return ReadLockOutcome::kRetry;
  }
  (void)call_.fail(status::kRecordLocked);
  return ReadLockOutcome::kConflict;
}

void ReadLock::read_failed() {
  // Only a lock taken by this read is undone; one that was held before it stays with its earlier
  // owner.
  if (state_ == RecordLockState::kTaken) free_record_lock(call_, position_);
  state_ = RecordLockState::kNone;
}

FileStatus update_check(Call& call, UpdateKind kind, std::uint64_t position) {
  if (!has_locking(call)) return status::kOk;
  // The write-lock switch has no effect in single lock mode.
  const bool write_locks = multiple_lock_mode(*call.open) &&
                           (call.open->sharing.lock_switches & DRUV_LF18_WRITE_LOCKS) != 0;
  FileStatus s = status::kOk;
  // With write locks on, WRITE and REWRITE take the lock while DELETE still only tests it. With
  // them off, WRITE makes no lock call at all.
  switch (kind) {
    case UpdateKind::kWrite:
      if (write_locks) s = get_record_lock(call, position);
      break;
    case UpdateKind::kRewrite:
      s = write_locks ? get_record_lock(call, position) : test_record_lock(call, position);
      break;
    case UpdateKind::kDelete:
      s = test_record_lock(call, position);
      break;
  }
  (void)call.fail(s);
  return s;
}

FileStatus release_all(Call& call) {
  const FileStatus s = release_open_locks(call);
  (void)call.fail(s);
  return s;
}

void release_one(Call& call, std::uint64_t current) {
  if (!has_locking(call)) return;
  std::uint64_t position = current;
  // With current 500 and a record address of 800, the flag selects 800; without the flag, or with
  // no address given, 500 is used.
  if ((call.fields.config_flags_5d & DRUV_CF5D_POSITION_BY_ADDRESS) != 0 &&
      call.fields.record_address != kNoRecordAddress) {
    position = call.fields.record_address;
  }
  const std::uint32_t owner = call.fields.lock_owner_id;
  bool held = false;
  // The test tells an own lock from a free record, and only an own lock is freed. A conflict is
  // not reported, so the owner id it may have written is put back.
  const FileStatus s = test_record_lock(call, position, &held);
  call.fields.lock_owner_id = owner;
  if (s == status::kOk && held) free_record_lock(call, position);
}

bool skip_locked_record(const Call& call) {
  // The never-skip bit overrides both settings below; after it, either the call's flag or the
  // file's skip_locked is enough.
  if ((call.fcd.byte(DRUV_FC_FLAGS_5F) & kNeverSkip) != 0) return false;
  if ((call.fields.lock_flags_18 & DRUV_LF18_SKIP_LOCKED) != 0) return true;
  return call.file != nullptr && call.file->skip_locked;
}

}  // namespace druv::xfh
