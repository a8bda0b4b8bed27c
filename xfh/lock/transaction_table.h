// The in-process lock table and change log: the TransactionTable and its
// TransactionEntry records.
//
// Opens in in-process mode (flags_5c bit 0x02) keep their record locks here
// instead of in byte-range locks, and opens that log changes (flags_5c bits
// 0x02 and 0x80) also keep what commit and rollback need: the records they
// wrote, deleted and rewrote.  One table serves the whole process.
//
// TransactionEntry (49 bytes, packed; native 32-bit pointers):
//   OFFSET WIDTH CONTENT
//   0      4     file: the FileContext of the record
//   4      8     record position (the lock position of the record)
//   12     8     the kept old image: its position in the data file, or the
//                address of a copy in memory
//   20     4     open: the OpenContext that made the entry
//   24     4     next entry in creation order (newer)
//   28     4     previous entry in creation order (older)
//   32     4     next entry in the hash chain (the free list when unused)
//   36     4     owner id
//   40     4     length of the copy
//   44     4     hash bucket number
//   48     1     type: 0 record lock, 1 record written, 2 record deleted,
//                3 record rewritten, 4 old place of a rewritten indexed record
//
// Entry block (4096 bytes from CBL_ALLOC_MEM, owned by the process):
//   OFFSET WIDTH CONTENT
//   0      4067  83 entries of 49 bytes
//   4067   25    unused
//   4092   4     address of the next block (the table's chain of blocks)
//
// Bucket array: 1024 entry addresses (4096 bytes from CBL_ALLOC_MEM),
// allocated by the first in-process OPEN.  The bucket of an entry is a hash
// of the 12 bytes of (file address, position) as they lie in memory:
// h = first byte; h = h * 11 + byte for each further byte; masked to 10
// bits.  Format-9 indexed files give the hash of the prime key value as the
// position (format9_lock_position, record_locks.h).
//
// Life of the memory: blocks are never returned while the process runs
// (the process's own table is never destroyed); a table built by a test
// returns its blocks when it is destroyed.  After a reservation (02 02) the
// table is fixed: an entry beyond the reserved ones answers 9/105.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xfh/contexts.h"
#include "xfh/file_status.h"

namespace druv::xfh {

enum class EntryType : std::uint8_t {
  kRecordLock = 0,
  kWritten = 1,
  kDeleted = 2,
  kRewritten = 3,
  kOldPlace = 4,
};

struct [[gnu::packed]] TransactionEntry {
  FileContext* file;
  std::uint64_t position;
  std::uint64_t old_image;
  OpenContext* open;
  TransactionEntry* next_created;
  TransactionEntry* previous_created;
  TransactionEntry* next_in_chain;
  std::uint32_t owner_id;
  std::uint32_t copy_length;
  std::uint32_t bucket;
  std::uint8_t type;

  EntryType entry_type() const { return static_cast<EntryType>(type); }
};

static_assert(sizeof(void*) == 4, "entries hold native 32-bit addresses");
static_assert(sizeof(TransactionEntry) == 49);

// What a new entry carries.
struct NewEntry {
  FileContext* file = nullptr;
  std::uint64_t position = 0;
  OpenContext* open = nullptr;
  std::uint32_t owner_id = 0;
  EntryType type = EntryType::kRecordLock;
  std::uint64_t old_image = 0;
  std::uint32_t copy_length = 0;
};

class TransactionTable {
 public:
  static constexpr std::size_t kBuckets = 1024;
  static constexpr std::size_t kBlockSize = 4096;
  static constexpr std::size_t kEntriesPerBlock = 83;
  static constexpr std::size_t kNextBlockOffset = kBlockSize - 4;

  TransactionTable() = default;
  ~TransactionTable();
  TransactionTable(const TransactionTable&) = delete;
  TransactionTable& operator=(const TransactionTable&) = delete;

  // The bucket array: allocated once; 9/105 when memory is short.
  FileStatus make_ready();
  bool ready() const { return buckets_ != nullptr; }

  // A new entry at the newest end of the creation order; null when no
  // entry can be had (no memory, or a fixed table with none left): 9/105
  // for the caller.  make_ready() must have succeeded.
  [[nodiscard]] TransactionEntry* add(const NewEntry& entry);

  // Takes `entry` out of its hash chain and the creation order and puts it
  // on the free list.  9/041 (and nothing changed) when it is not found in
  // the chain of its bucket.
  FileStatus remove(TransactionEntry* entry);

  // The first entry (in chain order) for (file, position) after `after`
  // (null: from the start of the chain); null when there is none.
  [[nodiscard]] TransactionEntry* find(const FileContext* file, std::uint64_t position,
                                       const TransactionEntry* after = nullptr) const;

  // Creation order: the oldest and newest entries; walk with next_created
  // (newer) and previous_created (older).
  TransactionEntry* oldest() const { return oldest_; }
  TransactionEntry* newest() const { return newest_; }

  // Removes every entry of `open` whose type is in `types` (bit 1 << type).
  // The first failure (9/041) is answered; the walk goes on.
  FileStatus remove_open_entries(const OpenContext* open, std::uint32_t types);
  // True when `open` has an entry whose type is in `types`.
  bool has_entries(const OpenContext* open, std::uint32_t types) const;

  // Reservation: blocks for at least `count` entries (one block of 83 per
  // step, at least one when count > 0) are obtained now and the table is
  // fixed from then on.  Answers the number of entries the blocks obtained
  // hold (83 per block); the table is fixed also when memory ran out.
  std::uint32_t reserve(std::uint32_t count);
  bool fixed() const { return fixed_; }
  // False when the table is fixed and has no free entry left.
  bool has_room() const { return free_ != nullptr || !fixed_; }

  // Inspection.
  std::size_t size() const { return size_; }
  std::size_t free_entries() const;
  std::size_t blocks() const;
  std::size_t chain_length(std::uint32_t bucket) const;

  // The bucket of (file, position).
  [[nodiscard]] static std::uint32_t bucket_of(const FileContext* file, std::uint64_t position);

 private:
  bool add_block();

  TransactionEntry** buckets_ = nullptr;
  std::byte* blocks_ = nullptr;  // newest block; chained through kNextBlockOffset
  TransactionEntry* free_ = nullptr;
  TransactionEntry* oldest_ = nullptr;
  TransactionEntry* newest_ = nullptr;
  std::size_t size_ = 0;
  bool fixed_ = false;
};

// Type sets for remove_open_entries and has_entries.
inline constexpr std::uint32_t entry_type_bit(EntryType type) {
  return 1u << static_cast<std::uint8_t>(type);
}
inline constexpr std::uint32_t kRecordLockEntries = entry_type_bit(EntryType::kRecordLock);
inline constexpr std::uint32_t kChangeEntries =
    entry_type_bit(EntryType::kWritten) | entry_type_bit(EntryType::kDeleted) |
    entry_type_bit(EntryType::kRewritten) | entry_type_bit(EntryType::kOldPlace);

// The process's table (never destroyed).
TransactionTable& transaction_table();

}  // namespace druv::xfh
