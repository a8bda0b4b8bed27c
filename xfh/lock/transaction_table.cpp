/*
 * Stores lock and change entries in fixed blocks and threads each used entry onto two lists at
 * once: a hash chain for lookup by file and position, and a doubly linked creation order for walks
 * by open. An unused entry sits on the free list instead, which borrows the chain link. make_ready
 * has to succeed before add can hand out anything; add and remove then move entries between the
 * free list and the two lists, and the other methods walk them.
 */
#include "xfh/lock/transaction_table.h"

#include <cstring>

#include "rtbase/alloc_mem.h"

namespace druv::xfh {
namespace {

// 83 entries of 49 bytes take 4067 bytes, below the link at 4092; an 84th would end at 4116, past
// the block, so 83 is the largest count that fits.
static_assert(TransactionTable::kEntriesPerBlock * sizeof(TransactionEntry) <=
              TransactionTable::kNextBlockOffset);
static_assert((TransactionTable::kEntriesPerBlock + 1) * sizeof(TransactionEntry) >
              TransactionTable::kBlockSize);

void* allocate(std::size_t size) {
  void* block = nullptr;
  if (rtcore::alloc_mem(static_cast<std::uint32_t>(size), rtcore::kAllocProcess, block) !=
      rtcore::kAllocMemOk) {
    return nullptr;
  }
  // The zero fill is what makes every chain of a new bucket array start out empty.
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

std::byte* next_block(std::byte* block) {
  std::byte* next;
  std::memcpy(&next, block + TransactionTable::kNextBlockOffset, sizeof next);
  return next;
}

TransactionEntry* entry_in(std::byte* block, std::size_t index) {
  return reinterpret_cast<TransactionEntry*>(block + index * sizeof(TransactionEntry));
}

}  // namespace

TransactionTable::~TransactionTable() {
  for (std::byte* block = blocks_; block != nullptr;) {
    // The link lies inside the block, so it is read before the block is freed.
    std::byte* next = next_block(block);
    rtcore::free_mem(block);
    block = next;
  }
  if (buckets_ != nullptr) rtcore::free_mem(buckets_);
}

// The sum wraps at 32 bits, which does no harm since just the low 10 bits are kept. With a null
// file and position 1 on a little-endian machine, h becomes 1 at the fifth byte and is multiplied
// by 11 seven more times: 19487171, masked to bucket 451.
std::uint32_t TransactionTable::bucket_of(const FileContext* file, std::uint64_t position) {
  std::uint8_t bytes[12];
  std::memcpy(bytes, &file, 4);
  std::memcpy(bytes + 4, &position, 8);
  std::uint32_t h = bytes[0];
  for (std::size_t i = 1; i < sizeof bytes; ++i) h = h * 11 + bytes[i];
  return h & (kBuckets - 1);
}

FileStatus TransactionTable::make_ready() {
  if (buckets_ != nullptr) return status::kOk;
  buckets_ = static_cast<TransactionEntry**>(allocate(kBuckets * sizeof(TransactionEntry*)));
  return buckets_ != nullptr ? status::kOk : status::kNoMemory;
}

bool TransactionTable::add_block() {
  auto* block = static_cast<std::byte*>(allocate(kBlockSize));
  if (block == nullptr) return false;
  std::memcpy(block + kNextBlockOffset, &blocks_, sizeof blocks_);
  blocks_ = block;
  // Pushing from the last entry down leaves entry 0 at the head, so a new block is used from its
  // start upwards.
  for (std::size_t i = kEntriesPerBlock; i-- > 0;) {
    TransactionEntry* e = entry_in(block, i);
    e->next_in_chain = free_;
    free_ = e;
  }
  return true;
}

TransactionEntry* TransactionTable::add(const NewEntry& entry) {
  if (buckets_ == nullptr) return nullptr;
  // A fixed table still serves entries from its free list; it just never grows.
  if (free_ == nullptr && (fixed_ || !add_block())) return nullptr;
  TransactionEntry* e = free_;
  free_ = e->next_in_chain;

  e->file = entry.file;
  e->position = entry.position;
  e->old_image = entry.old_image;
  e->open = entry.open;
  e->owner_id = entry.owner_id;
  e->copy_length = entry.copy_length;
  e->type = static_cast<std::uint8_t>(entry.type);
  // The bucket is kept in the entry so that remove can find the chain without hashing again. No
  // check for duplicates is made: several entries may share one file and position, and the newest
  // comes first in the chain.
  e->bucket = bucket_of(entry.file, entry.position);
  e->next_in_chain = buckets_[e->bucket];
  buckets_[e->bucket] = e;

  e->next_created = nullptr;
  e->previous_created = newest_;
  if (newest_ != nullptr) {
    newest_->next_created = e;
  } else {
    oldest_ = e;
  }
  newest_ = e;
  ++size_;
  return e;
}

FileStatus TransactionTable::remove(TransactionEntry* entry) {
  if (buckets_ == nullptr || entry == nullptr || entry->bucket >= kBuckets) {
    return status::kCorruptIndex;
  }
  TransactionEntry* previous = nullptr;
  TransactionEntry* e = buckets_[entry->bucket];
  // The search compares addresses, not contents. An entry already on the free list is in no chain,
  // so removing it twice ends in the error below with both lists untouched.
  while (e != nullptr && e != entry) {
    previous = e;
    e = e->next_in_chain;
  }
  if (e == nullptr) return status::kCorruptIndex;
  if (previous != nullptr) {
    previous->next_in_chain = e->next_in_chain;
  } else {
    buckets_[entry->bucket] = e->next_in_chain;
  }

  if (e->previous_created != nullptr) {
    e->previous_created->next_created = e->next_created;
  } else {
    oldest_ = e->next_created;
  }
  if (e->next_created != nullptr) {
    e->next_created->previous_created = e->previous_created;
  } else {
    newest_ = e->previous_created;
  }
  // The wipe also clears next_in_chain, so the free-list link must be set after it.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->next_in_chain = free_;
  free_ = e;
  --size_;
  return status::kOk;
}

TransactionEntry* TransactionTable::find(const FileContext* file, std::uint64_t position,
                                         const TransactionEntry* after) const {
  if (buckets_ == nullptr) return nullptr;
  // The search resumes from the link of `after`, which must therefore still be in its chain; once
  // removed, its link leads into the free list.
  TransactionEntry* e =
      after != nullptr ? after->next_in_chain : buckets_[bucket_of(file, position)];
  for (; e != nullptr; e = e->next_in_chain) {
    if (e->file == file && e->position == position) return e;
  }
  return nullptr;
}

FileStatus TransactionTable::remove_open_entries(const OpenContext* open, std::uint32_t types) {
  FileStatus first = status::kOk;
  for (TransactionEntry* e = oldest_; e != nullptr;) {
    // Fetched first because remove wipes the entry, including its next_created.
    TransactionEntry* next = e->next_created;
    if (e->open == open && (entry_type_bit(e->entry_type()) & types) != 0) {
      first.keep_first(remove(e));
    }
    e = next;
  }
  return first;
}

bool TransactionTable::has_entries(const OpenContext* open, std::uint32_t types) const {
  for (const TransactionEntry* e = oldest_; e != nullptr; e = e->next_created) {
    if (e->open == open && (entry_type_bit(e->entry_type()) & types) != 0) return true;
  }
  return false;
}

// Blocks are added even if free entries exist. A count of 100 goes to 17 and then -66, so two
// blocks are obtained and 166 is answered; the signed counter lets it pass below zero. A count of
// 0 adds nothing but still fixes the table.
std::uint32_t TransactionTable::reserve(std::uint32_t count) {
  std::uint32_t reserved = 0;
  std::int64_t wanted = count;
  while (wanted > 0 && add_block()) {
    reserved += kEntriesPerBlock;
    wanted -= static_cast<std::int64_t>(kEntriesPerBlock);
  }
  fixed_ = true;
  return reserved;
}

std::size_t TransactionTable::free_entries() const {
  std::size_t n = 0;
  for (const TransactionEntry* e = free_; e != nullptr; e = e->next_in_chain) ++n;
  return n;
}

std::size_t TransactionTable::blocks() const {
  std::size_t n = 0;
  for (std::byte* block = blocks_; block != nullptr; block = next_block(block)) ++n;
  return n;
}

std::size_t TransactionTable::chain_length(std::uint32_t bucket) const {
  if (buckets_ == nullptr || bucket >= kBuckets) return 0;
  std::size_t n = 0;
  for (const TransactionEntry* e = buckets_[bucket]; e != nullptr; e = e->next_in_chain) ++n;
  return n;
}

TransactionTable& transaction_table() {
  static TransactionTable* table = new TransactionTable;
  return *table;
}

}  // namespace druv::xfh
