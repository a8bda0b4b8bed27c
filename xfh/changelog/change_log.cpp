// The entries the organisations add to the change log, the copies of
// rewritten bytes, and the pending appends of sequential files.
#include "xfh/changelog/change_log.h"

#include <array>
#include <cstring>

#include "druv/filecontrol.h"
#include "rtbase/alloc_mem.h"
#include "xfh/lock/record_locks.h"

namespace druv::xfh {
namespace {

// Each saved block begins with the 8-byte file offset of the bytes that follow it.
constexpr std::size_t kCopyHeader = 8;

// One file with uncommitted appends, and the open that made them.
struct PendingAppend {
  // A null file marks a free slot, so clearing a slot means assigning PendingAppend{}.
  const FileContext* file = nullptr;
  const OpenContext* open = nullptr;
  // Copied from the open, so a refused writer can be told who holds the file.
  std::uint32_t owner_id = 0;
};

// Files with pending appends at one time; beyond them a WRITE answers 9/105.
constexpr std::size_t kPendingAppendFiles = 64;

// Allocated once and never destroyed, so the table stays usable while the process ends.
std::array<PendingAppend, kPendingAppendFiles>& pending_appends() {
  static auto* table = new std::array<PendingAppend, kPendingAppendFiles>{};
  return *table;
}

// Called with nullptr, this finds a free slot, because free slots have a null file.
PendingAppend* pending_append_of(const FileContext* file) {
  for (PendingAppend& p : pending_appends()) {
    if (p.file == file) return &p;
  }
  return nullptr;
}

// Indexed by organization code; only codes 0 to 3 have a place.
std::array<LoggedOrganisation*, 4>& logged_organisations() {
  static auto* table = new std::array<LoggedOrganisation*, 4>{};
  return *table;
}

bool is_sequential(const FileContext& file) {
  return file.organization == DRUV_ORG_LINE_SEQUENTIAL ||
         file.organization == DRUV_ORG_RECORD_SEQUENTIAL;
}

// Callers must have passed logs_changes first, as call.open is dereferenced without a test. Null
// means that the table could not be made ready or gave no entry.
TransactionEntry* add_entry(Call& call, std::uint64_t position, EntryType type,
                            std::uint64_t old_image = 0, std::uint32_t copy_length = 0) {
  TransactionTable& table = transaction_table();
  if (table.make_ready() != status::kOk) return nullptr;
  NewEntry entry;
  entry.file = call.file;
  entry.position = position;
  entry.open = call.open;
  entry.owner_id = call.open->lock_owner_id;
  entry.type = type;
  entry.old_image = old_image;
  entry.copy_length = copy_length;
  return table.add(entry);
}

// A copy of `bytes` from `offset` in one block; 0 when memory is short.
std::uint64_t save_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  void* block = nullptr;
  const std::size_t size = kCopyHeader + bytes.size();
  // The limit is tested before the size is narrowed to 32 bits, so the cast loses nothing. Saving
  // 100 bytes asks for a block of 108.
  if (size > 0x7FFF0000u ||
      rtcore::alloc_mem(static_cast<std::uint32_t>(size), rtcore::kAllocProcess, block) !=
          rtcore::kAllocMemOk ||
      block == nullptr) {
    return 0;
  }
  auto* b = static_cast<std::uint8_t*>(block);
  std::memcpy(b, &offset, kCopyHeader);
  if (!bytes.empty()) std::memcpy(b + kCopyHeader, bytes.data(), bytes.size());
  // The block's address travels as an integer in old_image, where 0 means no copy. Even an empty
  // span yields a block, since the header is always stored.
  return reinterpret_cast<std::uintptr_t>(block);
}

// This open's entry of `type` at `position`.
TransactionEntry* own_entry(const Call& call, std::uint64_t position, EntryType type) {
  // Several entries can share a position, so the search resumes after each one until both the open
  // and the type match.
  const TransactionTable& table = transaction_table();
  for (TransactionEntry* e = table.find(call.file, position); e != nullptr;
       e = table.find(call.file, position, e)) {
    if (e->open == call.open && e->entry_type() == type) return e;
  }
  return nullptr;
}

}  // namespace

// The other logging functions return kOk without recording anything when this is false.
bool logs_changes(const Call& call) {
  return call.open != nullptr && call.file != nullptr && call.open->sharing.locks_belong_to_open;
}

// Reports whether an entry in the change log marks the record at this position as deleted. For a
// deletion by another open it also puts that open's owner id into the call's fields.
LoggedDeletion deleted_by(Call& call, std::uint64_t position) {
  if (call.file == nullptr || call.open == nullptr) return LoggedDeletion::kNone;
  const TransactionTable& table = transaction_table();
  if (!table.ready() || table.size() == 0) return LoggedDeletion::kNone;
  for (const TransactionEntry* e = table.find(call.file, position); e != nullptr;
       e = table.find(call.file, position, e)) {
    // Locks, writes and rewrites at the same position do not count as a deletion.
    if (e->entry_type() != EntryType::kDeleted) continue;
    if (e->open == call.open) return LoggedDeletion::kByThisOpen;
    call.fields.lock_owner_id = e->owner_id;
    return LoggedDeletion::kByAnotherOpen;
  }
  return LoggedDeletion::kNone;
}

// Decides whether a WRITE may go ahead. It reserves nothing: the table entry and the pending
// append are taken later by logged_write.
bool write_allowed(Call& call) {
  if (call.file == nullptr) return true;
  if (logs_changes(call) && !transaction_table().has_room()) return call.fail(status::kNoMemory);
  // The remaining test is for sequential files only, where one open's uncommitted appends keep
  // other opens from writing.
  if (!is_sequential(*call.file)) return true;
  const PendingAppend* p = pending_append_of(call.file);
  // This also stops an open that logs no changes itself, since the owner is compared whatever the
  // result of logs_changes.
  if (p == nullptr || p->open == call.open) return true;
  call.fields.lock_owner_id = p->owner_id;
  return call.fail(status::kRecordLocked);
}

FileStatus logged_write(Call& call, std::uint64_t position) {
  if (!logs_changes(call)) return status::kOk;
  // The first logged write claims the file's slot; later ones find it taken and add only a table
  // entry.
  if (is_sequential(*call.file) && pending_append_of(call.file) == nullptr) {
    PendingAppend* free = pending_append_of(nullptr);
    if (free == nullptr) return status::kNoMemory;
    *free = PendingAppend{call.file, call.open, call.open->lock_owner_id};
  }
  return add_entry(call, position, EntryType::kWritten) != nullptr ? status::kOk
                                                                   : status::kNoMemory;
}

FileStatus logged_relative_write(Call& call, std::uint64_t position,
                                 std::span<const std::uint8_t> old_slot) {
  if (!logs_changes(call)) return status::kOk;
  // Looks for this open's own deletion at the position; without one, the write is logged as an
  // ordinary new record.
  TransactionEntry* deleted = own_entry(call, position, EntryType::kDeleted);
  if (deleted == nullptr) return logged_write(call, position);
  // The copy is made before the entry is touched, so when memory is short the deletion stays
  // logged as it was.
  const std::uint64_t copy = save_bytes(position, old_slot);
  if (copy == 0) return status::kNoMemory;
  // One entry now covers the deletion and the write together as a rewrite of the old slot. From
  // here on deleted_by no longer reports the position as deleted through this entry.
  deleted->type = static_cast<std::uint8_t>(EntryType::kRewritten);
  deleted->old_image = copy;
  deleted->copy_length = static_cast<std::uint32_t>(old_slot.size());
  return status::kOk;
}

// position identifies the record in the table, while offset says where the saved old bytes belong
// in the file.
FileStatus logged_rewrite(Call& call, std::uint64_t position, std::uint64_t offset,
                          std::span<const std::uint8_t> old) {
  if (!logs_changes(call)) return status::kOk;
  const std::uint64_t copy = save_bytes(offset, old);
  if (copy == 0) return status::kNoMemory;
  if (add_entry(call, position, EntryType::kRewritten, copy,
                static_cast<std::uint32_t>(old.size())) != nullptr) {
    return status::kOk;
  }
  // No entry took over the copy, so it must be freed here or it would leak.
  rtcore::free_mem(reinterpret_cast<void*>(static_cast<std::uintptr_t>(copy)));
  return status::kNoMemory;
}

FileStatus logged_delete(Call& call, std::uint64_t position) {
  if (!logs_changes(call)) return status::kOk;
  TransactionTable& table = transaction_table();
  // Drops this open's record locks at the position before the deletion is logged; entries of other
  // opens and of other types stay.
  for (TransactionEntry* e = table.find(call.file, position); e != nullptr;) {
    // The successor is looked up while e is still in the table, because find continues from e and
    // remove would invalidate that starting point.
    TransactionEntry* next = table.find(call.file, position, e);
    if (e->open == call.open && e->entry_type() == EntryType::kRecordLock) (void)table.remove(e);
    e = next;
  }
  return add_entry(call, position, EntryType::kDeleted) != nullptr ? status::kOk
                                                                   : status::kNoMemory;
}

void register_logged_organisation(std::uint8_t organization, LoggedOrganisation* org) {
  // A code of 4 or more is ignored silently, and logged_organisation then answers nullptr for it.
  // A second registration replaces the first.
  if (organization < logged_organisations().size()) logged_organisations()[organization] = org;
}

LoggedOrganisation* logged_organisation(std::uint8_t organization) {
  return organization < logged_organisations().size() ? logged_organisations()[organization]
                                                      : nullptr;
}

// The returned span points into the saved block and must not be used after free_saved_bytes. An
// entry without a copy gives a default SavedBytes.
SavedBytes saved_bytes(const TransactionEntry& entry) {
  SavedBytes s;
  if (entry.old_image == 0) return s;
  const auto* b = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(entry.old_image));
  std::memcpy(&s.offset, b, kCopyHeader);
  // copy_length counts the saved bytes alone, without the header.
  s.bytes = {b + kCopyHeader, entry.copy_length};
  return s;
}

// The entry is const and keeps its old_image value, so the caller must neither read the copy nor
// free it again afterwards.
void free_saved_bytes(const TransactionEntry& entry) {
  if (entry.old_image == 0) return;
  rtcore::free_mem(reinterpret_cast<void*>(static_cast<std::uintptr_t>(entry.old_image)));
}

void forget_pending_append(const FileContext* file, const OpenContext* open) {
  PendingAppend* p = pending_append_of(file);
  // The slot is cleared only for the open that claimed it, so another open's pending appends stay
  // protected.
  if (p != nullptr && p->open == open) *p = PendingAppend{};
}

}  // namespace druv::xfh
