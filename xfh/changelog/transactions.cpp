// The transaction operations of the core handler, installed as its
// ChangeLog (xfh/locking.h) when the library is loaded:
//
//   FA DC commit    the entries of the caller's lock_owner_id (every entry
//                   when it is 0), oldest first: deletions are carried out,
//                   copies dropped, plain locks released
//   FA DD rollback  the same entries, newest first: written records taken
//                   back, rewritten bytes written back, deletions forgotten;
//                   it stops at 9/105
//   02 02 reserve   once per process: lock-table blocks for lock_owner_id
//                   entries (83 a block; the number reserved is returned in
//                   lock_owner_id), the shared work buffers for the largest
//                   record of the files open and, where compressed files
//                   are open, their organisation's compression area; from
//                   then on none of them grows (9/105 beyond them)
//
// After the walk every record lock held through operating-system locks is
// released (and with COMMITFLUSH every file flushed, as 00 0C), no file is
// current any more, and when the Btrieve-format module has served a file
// in this process it is handed the same operation (its status counts).  Each entry is worked on in a call of its own whose
// open and file are the entry's, with function class kTransaction and the
// open treated as input-output.
//
// Threads: the core handler is not entered on two threads at once.
#include <algorithm>
#include <array>

#include "druv/filecontrol.h"
#include "xfh/btrieve_route.h"
#include "xfh/changelog/change_log.h"
#include "xfh/core_state.h"
#include "xfh/file_operations.h"
#include "xfh/lock/file_lock_state.h"
#include "xfh/lock/lock_routines.h"
#include "xfh/locking.h"

namespace druv::xfh {
namespace {

enum class Direction : std::uint8_t { kCommit, kRollback };

// A call on the entry's open and file.
class EntryCall {
 public:
  EntryCall(const TransactionEntry& e) : call_(record_.data()) {
    call_.open = e.open;
    call_.file = e.file;
    call_.op.function = FunctionClass::kTransaction;
    call_.fields.open_mode = DRUV_OPEN_IO;
    call_.fields.lock_owner_id = e.owner_id;
  }
  Call& call() { return call_; }

 private:
  std::array<std::uint8_t, 128> record_{};
  Call call_;
};

bool is_sequential(const FileContext& file) {
  return file.organization == DRUV_ORG_LINE_SEQUENTIAL ||
         file.organization == DRUV_ORG_RECORD_SEQUENTIAL;
}

FileStatus apply(const TransactionEntry& e, Direction direction) {
  LoggedOrganisation* org = logged_organisation(e.file->organization);
  EntryCall entry_call(e);
  Call& call = entry_call.call();
  FileStatus s = status::kOk;
  switch (e.entry_type()) {
    case EntryType::kWritten:
      if (is_sequential(*e.file)) forget_pending_append(e.file, e.open);
      if (direction == Direction::kRollback && org != nullptr) {
        s = org->take_back_write(call, e.position);
      }
      break;
    case EntryType::kDeleted:
      if (direction == Direction::kCommit && org != nullptr) {
        s = org->complete_delete(call, e.position);
      }
      break;
    case EntryType::kRewritten:
      if (direction == Direction::kRollback && org != nullptr) {
        const SavedBytes saved = saved_bytes(e);
        s = org->write_back(call, saved.offset, saved.bytes);
      }
      free_saved_bytes(e);
      break;
    case EntryType::kRecordLock:
    case EntryType::kOldPlace:
      break;
  }
  if (s == status::kOk && !call.ok()) s = call.status();
  return s;
}

bool belongs(const TransactionEntry& e, std::uint32_t owner) {
  return owner == 0 || e.owner_id == owner;
}

FileStatus walk(std::uint32_t owner, Direction direction) {
  TransactionTable& table = transaction_table();
  FileStatus first = status::kOk;
  TransactionEntry* e = direction == Direction::kCommit ? table.oldest() : table.newest();
  while (e != nullptr) {
    TransactionEntry* next =
        direction == Direction::kCommit ? e->next_created : e->previous_created;
    if (belongs(*e, owner)) {
      const TransactionEntry copy = *e;
      FileStatus s = table.remove(e);
      if (s == status::kOk) s = apply(copy, direction);
      first.keep_first(s);
      if (direction == Direction::kRollback && s == status::kNoMemory) break;
    }
    e = next;
  }
  return first;
}

// Operating-system record locks of every file, and with flush-at-commit
// the files written out.
FileStatus release_and_flush() {
  CoreState& c = core();
  const bool flush_all = c.options.commit_flush;
  FileStatus first = status::kOk;
  for (FileContext* file = c.files.head(); file != nullptr; file = file->next) {
    if (file->lock_scheme == LockScheme::kOperatingSystem) {
      const StripeHandle handle = record_lock_handle(*file);
      if (handle != kNoStripeHandle) (void)lock_routines().unlock(handle);
    }
    if (!flush_all) continue;
    for (OpenContext* open = c.opens.head(); open != nullptr; open = open->next) {
      if (open->file != file) continue;
      std::array<std::uint8_t, 128> record{};
      Call call(record.data());
      call.open = open;
      call.file = file;
      flush(call);
      first.keep_first(call.status());
      break;
    }
  }
  return first;
}

bool any_operating_system_locks() {
  for (const FileContext* f = core().files.head(); f != nullptr; f = f->next) {
    if (f->lock_scheme == LockScheme::kOperatingSystem) return true;
  }
  return false;
}

void commit_or_rollback(Call& call, Direction direction) {
  FileStatus s = status::kOk;
  if (transaction_table().ready() && transaction_table().size() != 0) {
    s = walk(call.fields.lock_owner_id, direction);
  }
  if (any_operating_system_locks() || core().options.commit_flush) s.keep_first(release_and_flush());
  clear_current_file();
  (void)call.fail(s);
  btrieve_transaction(call);
}

// The buffer size for a record of `file`: the maximum length, a
// thirty-second more when compressed, and the 4-byte record header.
std::size_t record_need(const FileContext& file) {
  std::size_t size = file.max_record_length;
  if (file.compression != 0) size += size / 32;
  return size + 4;
}

// The largest need of the files open (of `organization` only, compressed
// files only, when asked).
std::size_t largest_record_need(int organization = -1) {
  std::size_t need = 0;
  for (const FileContext* f = core().files.head(); f != nullptr; f = f->next) {
    if (organization >= 0 && (f->organization != organization || f->compression == 0)) continue;
    need = std::max(need, record_need(*f));
  }
  return need;
}

// The compression areas of the organisations that have a compressed file open.
bool reserve_compression_areas() {
  bool ok = true;
  for (std::uint8_t organization = 0; organization < 4; ++organization) {
    const std::size_t need = largest_record_need(organization);
    LoggedOrganisation* org = logged_organisation(organization);
    if (need != 0 && org != nullptr &&
        !org->reserve_compression_area(static_cast<std::uint32_t>(need))) {
      ok = false;
    }
  }
  return ok;
}

void reserve(Call& call) {
  static bool reserved = false;
  if (reserved) return;
  reserved = true;
  const std::uint32_t wanted = call.fields.lock_owner_id;
  const std::uint32_t got = transaction_table().reserve(wanted);
  call.fields.lock_owner_id = got;
  bool short_of_memory = got < wanted;
  const std::size_t need = largest_record_need();
  CoreState& c = core();
  for (WorkBuffer* buffer : {&c.header_buffer, &c.general_buffer}) {
    if (need != 0 && buffer->get(need).empty()) short_of_memory = true;
    buffer->fix(need);
  }
  if (!reserve_compression_areas()) short_of_memory = true;
  if (short_of_memory) (void)call.fail(status::kNoMemory);
}

class TransactionLog final : public ChangeLog {
 public:
  bool has_pending_changes(const OpenContext& open) override {
    const TransactionTable& table = transaction_table();
    return table.ready() && table.size() != 0 && table.has_entries(&open, kChangeEntries);
  }

  void transaction_operation(Call& call) override {
    const OperationCode& code = call.op.original;
    if (code.family == DRUV_OP_FAMILY_STANDARD && code.code == DRUV_OP_COMMIT) {
      commit_or_rollback(call, Direction::kCommit);
    } else if (code.family == DRUV_OP_FAMILY_STANDARD && code.code == DRUV_OP_ROLLBACK) {
      commit_or_rollback(call, Direction::kRollback);
    } else {
      reserve(call);
    }
  }
};

struct Installation {
  Installation() {
    static TransactionLog* log = new TransactionLog;
    (void)replace_change_log(log);
  }
};

const Installation installation;

}  // namespace
}  // namespace druv::xfh
