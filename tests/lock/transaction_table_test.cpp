// The in-process lock table: buckets, entries carved 83 to a block,
// creation order, owner ids, reservation, and the 9/041 of an entry that
// is missing from its hash chain.
#include "xfh/lock/transaction_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace druv::xfh {
namespace {

// Distinct addresses to stand for contexts (never dereferenced).
FileContext* file_at(std::uintptr_t address) { return reinterpret_cast<FileContext*>(address); }
OpenContext* open_at(std::uintptr_t address) { return reinterpret_cast<OpenContext*>(address); }

// Defaults to a record lock without an owner. The old image and copy length are left as NewEntry
// sets them; a test that needs them assigns them afterwards.
NewEntry lock_entry(FileContext* file, std::uint64_t position, OpenContext* open,
                    std::uint32_t owner = 0, EntryType type = EntryType::kRecordLock) {
  NewEntry e;
  e.file = file;
  e.position = position;
  e.open = open;
  e.owner_id = owner;
  e.type = type;
  return e;
}

// An independent computation of the bucket: four address bytes, then eight position bytes, each
// step multiplying by 11 and adding the next byte. Wrapping at 32 bits does no harm, as 1024
// divides 2^32. For a null file and position 1 on a little-endian machine, the single 1 is
// followed by seven more steps, giving 11^7 = 19487171, which is bucket 451.
std::uint32_t reference_bucket(const FileContext* file, std::uint64_t position) {
  std::uint8_t bytes[12];
  std::memcpy(bytes, &file, 4);
  std::memcpy(bytes + 4, &position, 8);
  std::uint32_t h = bytes[0];
  for (int i = 1; i < 12; ++i) h = h * 11 + bytes[i];
  return h % 1024;
}

// The offsets hold only with four-byte pointers and no padding: position follows a pointer at 4,
// and the one-byte type at 48 ends the entry at 49.
TEST(TransactionTable, EntryLayoutIs49PackedBytes) {
  EXPECT_EQ(sizeof(TransactionEntry), 49u);
  EXPECT_EQ(offsetof(TransactionEntry, position), 4u);
  EXPECT_EQ(offsetof(TransactionEntry, old_image), 12u);
  EXPECT_EQ(offsetof(TransactionEntry, open), 20u);
  EXPECT_EQ(offsetof(TransactionEntry, next_in_chain), 32u);
  EXPECT_EQ(offsetof(TransactionEntry, owner_id), 36u);
  EXPECT_EQ(offsetof(TransactionEntry, bucket), 44u);
  EXPECT_EQ(offsetof(TransactionEntry, type), 48u);
}

TEST(TransactionTable, BucketIsTheTwelveByteHashMaskedToTenBits) {
  // The values reach past 32 bits and up to all ones, so a hash that dropped the upper half of the
  // position would show.
  for (std::uint64_t position : {0ull, 1ull, 128ull, 0x123456789ull, ~0ull}) {
    for (std::uintptr_t file : {0x1000u, 0x8050A0u, 0xFFFFFFF0u}) {
      const std::uint32_t b = TransactionTable::bucket_of(file_at(file), position);
      EXPECT_EQ(b, reference_bucket(file_at(file), position));
      EXPECT_LT(b, 1024u);
    }
  }
  // The hash of all-zero bytes is zero.
  EXPECT_EQ(TransactionTable::bucket_of(nullptr, 0), 0u);
}

TEST(TransactionTable, NothingIsAddedBeforeTheBucketsExist) {
  TransactionTable table;
  EXPECT_FALSE(table.ready());
  // Without buckets there is no chain to link into, so add answers null; the same entry is
  // accepted once make_ready has run.
  EXPECT_EQ(table.add(lock_entry(file_at(0x1000), 1, open_at(0x2000))), nullptr);
  EXPECT_EQ(table.make_ready(), status::kOk);
  EXPECT_TRUE(table.ready());
  EXPECT_NE(table.add(lock_entry(file_at(0x1000), 1, open_at(0x2000))), nullptr);
}

// 83 entries take 83 * 49 = 4067 bytes, leaving 29 of 4096; an 84th would need 4116.
TEST(TransactionTable, EntriesAreCarved83ToABlock) {
  TransactionTable table;
  ASSERT_EQ(table.make_ready(), status::kOk);
  std::vector<TransactionEntry*> entries;
  for (int i = 0; i < 83; ++i)
    entries.push_back(table.add(lock_entry(file_at(0x1000), i, open_at(0x2000))));
  EXPECT_EQ(table.blocks(), 1u);
  EXPECT_EQ(table.free_entries(), 0u);
  // Entries of one block lie 49 bytes apart within 4096 bytes.
  for (int i = 1; i < 83; ++i) {
    // Expects successive adds on a fresh block to hand out rising addresses, not merely addresses
    // from the same block.
    EXPECT_EQ(
        reinterpret_cast<std::byte*>(entries[i]) - reinterpret_cast<std::byte*>(entries[i - 1]),
        49);
  }
  EXPECT_LE(
      reinterpret_cast<std::byte*>(entries[82]) + 49 - reinterpret_cast<std::byte*>(entries[0]),
      4096);
  ASSERT_NE(table.add(lock_entry(file_at(0x1000), 83, open_at(0x2000))), nullptr);
  EXPECT_EQ(table.blocks(), 2u);
  // The 84th entry opened a second block and used one of its 83 places.
  EXPECT_EQ(table.free_entries(), 82u);
  EXPECT_EQ(table.size(), 84u);
}

// The only block is full, so the removed entry is the one free place. The next add must return
// that same address, whatever position the new entry has, and the block count must stay at 1.
TEST(TransactionTable, RemovedEntriesAreReusedBeforeANewBlock) {
  TransactionTable table;
  ASSERT_EQ(table.make_ready(), status::kOk);
  std::vector<TransactionEntry*> entries;
  for (int i = 0; i < 83; ++i)
    entries.push_back(table.add(lock_entry(file_at(0x1000), i, open_at(0x2000))));
  ASSERT_EQ(table.remove(entries[40]), status::kOk);
  TransactionEntry* again = table.add(lock_entry(file_at(0x1000), 500, open_at(0x2000)));
  EXPECT_EQ(again, entries[40]);
  EXPECT_EQ(table.blocks(), 1u);
}

TEST(TransactionTable, FindsByFileAndPositionThroughTheChain) {
  TransactionTable table;
  ASSERT_EQ(table.make_ready(), status::kOk);
  TransactionEntry* a = table.add(lock_entry(file_at(0x1000), 64, open_at(0x2000), 7));
  TransactionEntry* b =
      table.add(lock_entry(file_at(0x1000), 64, open_at(0x2100), 8, EntryType::kRewritten));
  (void)table.add(lock_entry(file_at(0x1100), 64, open_at(0x2000), 7));
  (void)table.add(lock_entry(file_at(0x1000), 65, open_at(0x2000), 7));
  std::vector<const TransactionEntry*> found;
  // Passing the last hit as the third argument resumes the search behind it. The two further
  // entries differ from the key in file or in position only, so a search that ignored either would
  // find more than two.
  for (const TransactionEntry* e = table.find(file_at(0x1000), 64); e != nullptr;
       e = table.find(file_at(0x1000), 64, e)) {
    found.push_back(e);
  }
  ASSERT_EQ(found.size(), 2u);
  // Newest first in its chain.
  EXPECT_EQ(found[0], b);
  // Owner, open and type differ between the two hits, so none of them is part of the search key.
  EXPECT_EQ(found[1], a);
  EXPECT_EQ(found[0]->owner_id, 8u);
  EXPECT_EQ(found[0]->entry_type(), EntryType::kRewritten);
  EXPECT_EQ(table.find(file_at(0x1000), 66), nullptr);
}

// Removes the head, a middle entry and the tail of the creation list, as each case mends different
// links. Owners 1 and 3 remain, and the later add appends 9.
TEST(TransactionTable, KeepsTheCreationOrderAcrossRemovals) {
  TransactionTable table;
  ASSERT_EQ(table.make_ready(), status::kOk);
  TransactionEntry* e[5];
  for (int i = 0; i < 5; ++i)
    e[i] = table.add(lock_entry(file_at(0x1000), i * 100, open_at(0x2000), i));
  ASSERT_EQ(table.remove(e[0]), status::kOk);  // the oldest
  ASSERT_EQ(table.remove(e[2]), status::kOk);  // one in the middle
  ASSERT_EQ(table.remove(e[4]), status::kOk);  // the newest
  EXPECT_EQ(table.oldest(), e[1]);
  EXPECT_EQ(table.newest(), e[3]);
  EXPECT_EQ(e[1]->next_created, e[3]);
  EXPECT_EQ(e[3]->previous_created, e[1]);
  TransactionEntry* f = table.add(lock_entry(file_at(0x1000), 900, open_at(0x2000), 9));
  EXPECT_EQ(table.newest(), f);
  std::vector<std::uint32_t> owners, backwards;
  for (TransactionEntry* x = table.oldest(); x != nullptr; x = x->next_created)
    owners.push_back(x->owner_id);
  // The backward walk checks the previous links, which the forward walk never reads.
  for (TransactionEntry* x = table.newest(); x != nullptr; x = x->previous_created)
    backwards.push_back(x->owner_id);
  EXPECT_EQ(owners, (std::vector<std::uint32_t>{1, 3, 9}));
  EXPECT_EQ(backwards, (std::vector<std::uint32_t>{9, 3, 1}));
}

TEST(TransactionTable, AnEntryMissingFromItsChainAnswers9041AndChangesNothing) {
  TransactionTable table;
  ASSERT_EQ(table.make_ready(), status::kOk);
  TransactionEntry* a = table.add(lock_entry(file_at(0x1000), 64, open_at(0x2000)));
  TransactionEntry* b = table.add(lock_entry(file_at(0x1000), 128, open_at(0x2000)));
  const std::uint32_t right = a->bucket;
  // The modulo keeps the false bucket in range: from 1023 it goes to 0 rather than past the end.
  a->bucket = (right + 1) % 1024;  // the entry now claims a chain it is not in
  // The chain has to be searched before anything is unlinked, otherwise the size or the creation
  // list would already have changed when the error is answered.
  EXPECT_EQ(table.remove(a), status::kCorruptIndex);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.oldest(), a);
  a->bucket = right;
  EXPECT_EQ(table.remove(a), status::kOk);
  EXPECT_EQ(table.remove(a), status::kCorruptIndex);  // already gone
  EXPECT_EQ(table.oldest(), b);
  EXPECT_EQ(table.size(), 1u);
}

// The open at 0x2000 holds two record locks and one written entry, the one at 0x2100 a single
// lock. Removal must match both open and type, so positions 2 and 3 survive.
TEST(TransactionTable, RemovesAnOpensEntriesByType) {
  TransactionTable table;
  ASSERT_EQ(table.make_ready(), status::kOk);
  (void)table.add(lock_entry(file_at(0x1000), 1, open_at(0x2000)));
  (void)table.add(lock_entry(file_at(0x1000), 2, open_at(0x2000), 0, EntryType::kWritten));
  (void)table.add(lock_entry(file_at(0x1000), 3, open_at(0x2100)));
  (void)table.add(lock_entry(file_at(0x1000), 4, open_at(0x2000)));
  EXPECT_TRUE(table.has_entries(open_at(0x2000), kChangeEntries));
  EXPECT_FALSE(table.has_entries(open_at(0x2100), kChangeEntries));
  EXPECT_EQ(table.remove_open_entries(open_at(0x2000), kRecordLockEntries), status::kOk);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.find(file_at(0x1000), 1), nullptr);
  EXPECT_EQ(table.find(file_at(0x1000), 4), nullptr);
  EXPECT_NE(table.find(file_at(0x1000), 2), nullptr);
  EXPECT_NE(table.find(file_at(0x1000), 3), nullptr);
}

// The request is rounded up to whole blocks of 83: 84 needs two blocks and yields 166. Asking for
// 0 still fixes the table, so even the first add fails.
TEST(TransactionTable, ReservationObtainsWholeBlocksAndFixesTheTable) {
  struct Case {
    std::uint32_t asked;
    std::uint32_t reserved;
  };
  for (const Case c : {Case{0, 0}, Case{1, 83}, Case{83, 83}, Case{84, 166}, Case{100, 166}}) {
    SCOPED_TRACE(c.asked);
    TransactionTable table;
    ASSERT_EQ(table.make_ready(), status::kOk);
    EXPECT_EQ(table.reserve(c.asked), c.reserved);
    EXPECT_TRUE(table.fixed());
    for (std::uint32_t i = 0; i < c.reserved; ++i) {
      ASSERT_NE(table.add(lock_entry(file_at(0x1000), i, open_at(0x2000))), nullptr);
    }
    // Beyond the reservation: no entry (9/105 for the caller).
    EXPECT_EQ(table.add(lock_entry(file_at(0x1000), 99999, open_at(0x2000))), nullptr);
    // Also shows that the refused add obtained no further block.
    EXPECT_EQ(table.blocks(), c.reserved / 83);
  }
}

TEST(TransactionTable, KeepsTheOldImageAndCopyLength) {
  TransactionTable table;
  ASSERT_EQ(table.make_ready(), status::kOk);
  NewEntry n = lock_entry(file_at(0x1000), 4096, open_at(0x2000), 0x01020304, EntryType::kOldPlace);
  // Needs 40 bits, so an image position cut to 32 bits would be noticed.
  n.old_image = 0x1122334455ull;
  n.copy_length = 321;
  TransactionEntry* e = table.add(n);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->old_image, 0x1122334455ull);
  EXPECT_EQ(e->copy_length, 321u);
  EXPECT_EQ(e->owner_id, 0x01020304u);
  EXPECT_EQ(e->bucket, TransactionTable::bucket_of(file_at(0x1000), 4096));
  EXPECT_EQ(table.chain_length(e->bucket), 1u);
}

}  // namespace
}  // namespace druv::xfh
