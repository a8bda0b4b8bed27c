// Data records and free space of indexed files over storage in memory:
// slot sizes, reuse of freed slots through the caches and lists, records
// that move and come home, counter areas, and damaged lists.
#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/endian.h"
#include "xfh/idx/data_records.h"
#include "xfh/idx/layout_create.h"
#include "xfh/idx/system_nodes.h"

namespace druv::xfh::idx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using record::RecordType;

// Indexed files are created in memory, then written, rewritten and deleted through DataRecords,
// with results checked both by reading back and by looking at raw bytes. DataRecords takes its
// slots from FreeSpace, and both work on the same IndexedFile, which holds the ends of the files
// and the free-space caches and list heads. Those caches reach the list nodes in the index only at
// a flush, so a test that goes on with fresh objects must flush first. NodeStore does for index
// nodes what FreeSpace does for slots.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Fixture {
  // Creates a file with one key on the first byte, which lets records be as short as one byte.
  // Formats from 8 up construct the storage with true, the others with false.
  explicit Fixture(std::uint8_t format, std::uint32_t max, bool variable,
                   std::uint8_t key_flags = 0)
      : storage(format >= 8) {
    CreateRequest r;
    r.requested_format = format;
    r.max_record_length = max;
    r.min_record_length = 1;
    r.variable = variable;
    r.exclusive = true;
    KeyDescription k;
    k.key_flags = key_flags;
    k.components.push_back({0, 1, 0, 0});
    r.keys = {k};
    CreatedFile c = create_indexed_file(r, storage);
    // An ASSERT macro returns from its function and cannot be used in a constructor, so a failed
    // creation is recorded and the test goes on.
    EXPECT_EQ(c.status, status::kOk);
    file = c.file;
  }
  // The number of bytes really stored, which can lag behind file.end_of_data.
  std::uint64_t data_size() { return storage.bytes(FileRole::kData).size(); }
  // The record type is the upper half of a slot's first byte: 0x40 gives 4, kUser.
  RecordType type_at(std::uint64_t offset) {
    return static_cast<RecordType>(storage.bytes(FileRole::kData)[offset] >> 4);
  }

  MemoryIndexStorage storage;
  IndexedFile file;
};

TEST(IndexedDataRecords, VariableSlotsKeepHeaderAndBodyAligned) {
  Fixture fx(3, 100, true);
  FreeSpace space(fx.file, fx.storage);
  DataRecords records(fx.file, fx.storage, space);
  const std::uint64_t start = fx.file.end_of_data;
  const WrittenRecord one = records.write_record(text("a"), {});
  ASSERT_EQ(one.status, status::kOk);
  const WrittenRecord seven = records.write_record(text("abcdefg"), {});
  ASSERT_EQ(seven.status, status::kOk);
  EXPECT_EQ(one.offset, start);
  // Header and body together are a multiple of 4. One byte of data takes a body of 6, the smallest
  // seen here, and seven bytes take 10, since 2 + 7 = 9 rounds up to 12.
  EXPECT_EQ(seven.offset, start + 2 + 6);
  EXPECT_EQ(fx.file.end_of_data, start + 8 + 2 + 10);
  const Bytes& d = fx.storage.bytes(FileRole::kData);
  // The low 12 bits of the header hold the data length, 1 here, and the rest of the body is zero.
  EXPECT_EQ(Bytes(d.begin() + start, d.begin() + start + 8), (Bytes{0x40, 1, 'a', 0, 0, 0, 0, 0}));
  EXPECT_EQ(d[seven.offset], 0x40);
  EXPECT_EQ(d[seven.offset + 1], 7);
  const StoredRecord back = records.read_record(seven.offset);
  ASSERT_EQ(back.status, status::kOk);
  EXPECT_EQ(back.data, text("abcdefg"));
  EXPECT_EQ(records.write_record(Bytes(101, 'x'), {}).status, status::kRecordLengthInvalid);
}

TEST(IndexedDataRecords, FreedFixedSlotsAreReusedLastFreedFirst) {
  for (const std::uint8_t format : {std::uint8_t{3}, std::uint8_t{1}, std::uint8_t{8}}) {
    SCOPED_TRACE(static_cast<int>(format));
    Fixture fx(format, 30, false);
    FreeSpace space(fx.file, fx.storage);
    DataRecords records(fx.file, fx.storage, space);
    std::vector<std::uint64_t> slots;
    for (int i = 0; i < 20; ++i) {
      const WrittenRecord w = records.write_record(Bytes(30, static_cast<std::uint8_t>('A' + i)), {});
      ASSERT_EQ(w.status, status::kOk);
      slots.push_back(w.offset);
    }
    // Slots are freed in the order they were written, which makes slots.back() the last one freed.
    for (const std::uint64_t s : slots) ASSERT_EQ(records.delete_record(s), status::kOk);
    EXPECT_EQ(records.read_record(slots[3]).status, FileStatus::nine(41));
    const std::uint64_t end = fx.file.end_of_data;
    std::vector<std::uint64_t> reused;
    for (int i = 0; i < 20; ++i) {
      const WrittenRecord w = records.write_record(Bytes(30, 'z'), {});
      ASSERT_EQ(w.status, status::kOk);
      reused.push_back(w.offset);
    }
    // An unchanged end shows that all 20 writes took freed slots and none was appended.
    EXPECT_EQ(fx.file.end_of_data, end);
    EXPECT_EQ(reused.front(), slots.back());
    // Only the first reuse has its place in the order checked. Sorting compares the rest as a set;
    // slots is already ascending because each was appended.
    std::sort(reused.begin(), reused.end());
    EXPECT_EQ(reused, slots);
    if (format == 1) {
      // formats 1 and 2 mark a deleted slot by NUL over the newline
      ASSERT_EQ(records.delete_record(slots[0]), status::kOk);
      // The 30 data bytes start at the slot offset itself in this format, so byte 30 is the one
      // right after them.
      EXPECT_EQ(fx.storage.bytes(FileRole::kData)[slots[0] + 30], 0);
    }
  }
}

TEST(IndexedDataRecords, FlushedCachesLeaveItemsInFreeListNodes) {
  Fixture fx(3, 30, false);
  std::vector<std::uint64_t> slots;
  {
    FreeSpace space(fx.file, fx.storage);
    DataRecords records(fx.file, fx.storage, space);
    for (int i = 0; i < 5; ++i) slots.push_back(records.write_record(Bytes(30, 'a'), {}).offset);
    for (const std::uint64_t s : slots) ASSERT_EQ(records.delete_record(s), status::kOk);
    // Up to here the freed offsets may exist only in the cache, and the flush moves them into a
    // list node in the index.
    ASSERT_EQ(space.flush(), status::kOk);
  }
  EXPECT_EQ(fx.file.free_data_cache.count, 0u);
  ASSERT_NE(fx.file.free_data_head, 0u);
  const Bytes& index = fx.storage.bytes(FileRole::kIndex);
  const std::uint64_t node = fx.file.free_data_head;
  // A node starts with its used length: 6 bytes ahead of the items plus five 4-byte offsets, 26 in
  // all. Items lie in the order they were freed, so slots[0] is first.
  EXPECT_EQ(platform::load_be16(&index[node]), 6u + 5 * 4);
  EXPECT_EQ(index[node + 508], 0xFE);
  EXPECT_EQ(index[node + 509], 0x7F);
  EXPECT_EQ(platform::load_be32(&index[node + 6]), slots[0]);
  // New objects over the same file have to find the freed slots through the list node, as the
  // cache is empty.
  FreeSpace space(fx.file, fx.storage);
  DataRecords records(fx.file, fx.storage, space);
  // a list node of the wrong kind is refused
  fx.storage.bytes(FileRole::kIndex)[node + 508] = 0x12;
  EXPECT_EQ(records.write_record(Bytes(30, 'c'), {}).status, FileStatus::nine(41));
  // reading the list back: the last item added comes first
  fx.storage.bytes(FileRole::kIndex)[node + 508] = 0xFE;
  // The refused write above must not have used up an item, or slots[4] would no longer be the next
  // one.
  EXPECT_EQ(records.write_record(Bytes(30, 'b'), {}).offset, slots[4]);
}

TEST(IndexedDataRecords, ARecordThatGrowsMovesAndComesHomeWhenItShrinks) {
  Fixture fx(3, 200, true);
  FreeSpace space(fx.file, fx.storage);
  DataRecords records(fx.file, fx.storage, space);
  const WrittenRecord w = records.write_record(text("short"), {});
  ASSERT_EQ(w.status, status::kOk);
  // The home slot of "short" has a body of 6, too small for 50 bytes. The data goes to another
  // slot and the home keeps a pointer, so the offset known to the caller stays valid.
  ASSERT_EQ(records.rewrite_record(w.offset, Bytes(50, 'L'), {}), status::kOk);
  EXPECT_EQ(fx.type_at(w.offset), RecordType::kPointer);
  const StoredRecord moved = records.read_record(w.offset);
  ASSERT_EQ(moved.status, status::kOk);
  EXPECT_EQ(moved.data, Bytes(50, 'L'));
  // The field current tells where the data lies now, while reads still start from the home offset.
  EXPECT_NE(moved.current, w.offset);
  EXPECT_EQ(fx.type_at(moved.current), RecordType::kMovedUser);
  // Four bytes fit the home body of 6 again, so the pointer is replaced by the data and the
  // outside slot is freed.
  ASSERT_EQ(records.rewrite_record(w.offset, text("tiny"), {}), status::kOk);
  EXPECT_EQ(fx.type_at(w.offset), RecordType::kUser);
  EXPECT_EQ(records.read_record(w.offset).data, text("tiny"));
  EXPECT_EQ(fx.type_at(moved.current), RecordType::kDeleted);
  // the freed slot heads the chain of its size and is taken again
  EXPECT_EQ(records.write_record(Bytes(50, 'n'), {}).offset, moved.current);
}

TEST(IndexedDataRecords, ASmallerRecordStaysInItsSlotAsTypeFive) {
  Fixture fx(3, 200, true);
  FreeSpace space(fx.file, fx.storage);
  DataRecords records(fx.file, fx.storage, space);
  const WrittenRecord w = records.write_record(Bytes(20, 'x'), {});  // body 22
  // Three bytes need a body of only 6, but the slot keeps its 22, so a reader must be told the
  // real size by other means than the data length.
  ASSERT_EQ(records.rewrite_record(w.offset, Bytes(3, 'y'), {}), status::kOk);
  EXPECT_EQ(fx.type_at(w.offset), RecordType::kUserInLargerSlot);
  const Bytes& d = fx.storage.bytes(FileRole::kData);
  // The unused part of the body is stored as two bytes right behind the data: 22 - 3 = 19.
  EXPECT_EQ(platform::load_be16(&d[w.offset + 2 + 3]), 22u - 3u);
  const StoredRecord back = records.read_record(w.offset);
  EXPECT_EQ(back.data, Bytes(3, 'y'));
  EXPECT_EQ(back.home_body, 22u);
  // At 22 bytes the body is full again, so the slot goes back to the ordinary type without moving.
  ASSERT_EQ(records.rewrite_record(w.offset, Bytes(22, 'z'), {}), status::kOk);
  EXPECT_EQ(fx.type_at(w.offset), RecordType::kUser);
  EXPECT_EQ(records.read_record(w.offset).current, w.offset);
}

TEST(IndexedDataRecords, Format4KeepsCountersAfterEachRecord) {
  Fixture fx(4, 20, false, key_flag::kDuplicates);
  ASSERT_EQ(fx.file.counter_bytes, 4u);
  ASSERT_EQ(fx.file.counter_area, 8u);  // H 2 + c 4, aligned to 4
  FreeSpace space(fx.file, fx.storage);
  DataRecords records(fx.file, fx.storage, space);
  const Bytes counters{0, 0, 0, 7};
  const WrittenRecord w = records.write_record(Bytes(20, 'r'), counters);
  ASSERT_EQ(w.status, status::kOk);
  const Bytes& d = fx.storage.bytes(FileRole::kData);
  // The counter area follows the 2-byte header and the body, which is 22 because 2 + 20 rounds up
  // to 24.
  const std::uint64_t area = w.offset + 2 + 22;
  // The area has a header of its own with the length 4, then the counter, then two bytes of
  // padding up to 8.
  EXPECT_EQ(Bytes(d.begin() + area, d.begin() + area + 8), (Bytes{0x10, 4, 0, 0, 0, 7, 0, 0}));
  EXPECT_EQ(records.read_record(w.offset).counters, counters);
  ASSERT_EQ(records.rewrite_record(w.offset, Bytes(20, 's'), Bytes{0, 0, 0, 9}), status::kOk);
  EXPECT_EQ(records.read_record(w.offset).counters, (Bytes{0, 0, 0, 9}));
}

TEST(IndexedDataRecords, NodesComeFromTheFreeNodeList) {
  Fixture fx(3, 20, false);
  NodeStore nodes(fx.file, fx.storage);
  std::vector<std::uint64_t> taken;
  for (int i = 0; i < 15; ++i) {
    const NodeAllocation a = nodes.allocate_node();
    ASSERT_EQ(a.status, status::kOk);
    // With no free nodes yet, each allocation has to extend the index.
    EXPECT_TRUE(a.appended);
    taken.push_back(a.offset);
  }
  for (const std::uint64_t n : taken) ASSERT_EQ(nodes.free_node(n), status::kOk);
  const std::uint64_t end = fx.file.end_of_index;
  std::vector<std::uint64_t> again;
  for (int i = 0; i < 15; ++i) {
    const NodeAllocation a = nodes.allocate_node();
    ASSERT_EQ(a.status, status::kOk);
    again.push_back(a.offset);
  }
  // The second round of 15 comes wholly from the freed nodes, the last freed being handed out
  // first.
  EXPECT_EQ(fx.file.end_of_index, end);
  EXPECT_EQ(again.front(), taken.back());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, taken);
  Bytes image(512);
  EXPECT_EQ(nodes.read_node(0, image), FileStatus::nine(41));  // node 0 is the header
}

TEST(IndexedDataRecords, PointersAndSlotsOutOfPlaceAnswerStatuses) {
  Fixture fx(3, 200, true);
  FreeSpace space(fx.file, fx.storage);
  DataRecords records(fx.file, fx.storage, space);
  const WrittenRecord w = records.write_record(text("short"), {});
  // Growing the record leaves a pointer in the home slot, which the changes below then damage.
  ASSERT_EQ(records.rewrite_record(w.offset, Bytes(50, 'L'), {}), status::kOk);
  Bytes& d = fx.storage.bytes(FileRole::kData);
  // The pointer is the 4-byte offset right after the 2-byte home header.
  const std::uint32_t target = platform::load_be32(&d[w.offset + 2]);
  // Only the type in the upper half changes; the length bits below are kept, so the type alone
  // causes the refusal.
  d[target] = 0x40 | (d[target] & 0x0F);  // the target no longer says it moved
  EXPECT_EQ(records.read_record(w.offset).status, FileStatus::nine(77));
  // The new target lies far past the end of the data, which answers with a different status from a
  // target of the wrong type.
  platform::store_be32(&d[w.offset + 2], 0x00FFFFFF);
  EXPECT_EQ(records.read_record(w.offset).status, FileStatus::nine(18));
  EXPECT_EQ(records.read_record(fx.file.free_data_head).status, FileStatus::nine(41));
  EXPECT_EQ(records.read_record(fx.file.end_of_data + 8).status, FileStatus::nine(41));
}

}  // namespace
}  // namespace druv::xfh::idx

namespace druv::xfh::idx {
namespace {

TEST(IndexedDataBuffer, WritesGoThroughOneWindowAndReachTheFileAtFlush) {
  // Results are in bytes. A size of 0, no window at all, comes from a first argument of 0 and also
  // from 12 with records of 5000 bytes.
  EXPECT_EQ(data_buffer_size(0, 100), 0u);
  EXPECT_EQ(data_buffer_size(3, 100), 4096u);
  EXPECT_EQ(data_buffer_size(20, 100), 65536u);
  EXPECT_EQ(data_buffer_size(12, 5000), 0u);

  // The same records go into both files, one directly and one through the window, so the plain
  // file shows what the buffered one must contain.
  Fixture plain(3, 100, false);
  Fixture buffered(3, 100, false);
  buffered.file.data_buffer.bytes.assign(4096, 0);
  // Writes reach the window only through this wrapper; buffered.storage stays the view of what is
  // really stored.
  BufferedIndexStorage storage(buffered.storage, buffered.file.data_buffer);
  {
    FreeSpace a(plain.file, plain.storage);
    DataRecords ra(plain.file, plain.storage, a);
    FreeSpace b(buffered.file, storage);
    DataRecords rb(buffered.file, storage, b);
    // The slots end at 128 + 60 * 104 = 6368, past the first window of 4096 bytes.
    for (int i = 0; i < 60; ++i) {  // 60 slots of 104 bytes: two windows
      const Bytes record(100, static_cast<std::uint8_t>('0' + i % 10));
      ASSERT_EQ(ra.write_record(record, {}).status, status::kOk);
      ASSERT_EQ(rb.write_record(record, {}).status, status::kOk);
    }
    // This is checked ahead of the reads, since record 5 lies back in the first window and
    // fetching it could write out the second.
    EXPECT_EQ(buffered.data_size(), 4096u) << "the first window was written when the second was needed";
    EXPECT_EQ(rb.read_record(128 + 104 * 5).data, Bytes(100, '5'));
    // This record starts at 6264, beyond the 4096 bytes stored so far when the writes ended.
    EXPECT_EQ(rb.read_record(128 + 104 * 59).data, Bytes(100, '9'));
  }
  ASSERT_EQ(storage.flush(), status::kOk);
  // Past the 128-byte header, whose creation stamp may differ by a second
  // between the two files.
  const Bytes& with_buffer = buffered.storage.bytes(FileRole::kData);
  const Bytes& without = plain.storage.bytes(FileRole::kData);
  // std::equal reads as many bytes from the second range as the first one has, so the sizes must
  // agree before it runs.
  ASSERT_EQ(with_buffer.size(), without.size());
  EXPECT_TRUE(std::equal(with_buffer.begin() + 128, with_buffer.end(), without.begin() + 128));
}

}  // namespace
}  // namespace druv::xfh::idx

namespace druv::xfh::idx {
namespace {

TEST(IndexedDataRecords, CompressedBodiesKeepTheCompressedLength) {
  MemoryIndexStorage storage(false);
  CreateRequest r;
  r.requested_format = 3;
  r.max_record_length = 200;
  r.min_record_length = 1;
  r.variable = true;
  r.compression = 3;
  KeyDescription k;
  k.components.push_back({0, 4, 0, 0});
  r.keys = {k};
  CreatedFile c = create_indexed_file(r, storage);
  ASSERT_EQ(c.status, status::kOk);
  FreeSpace space(c.file, storage);
  DataRecords records(c.file, storage, space);
  // A long run of spaces after the key makes the record certain to shrink.
  Bytes record(150, ' ');
  std::copy_n("KEY1", 4, record.begin());
  const WrittenRecord w = records.write_record(record, {});
  ASSERT_EQ(w.status, status::kOk);
  const Bytes& d = storage.bytes(FileRole::kData);
  // The mask removes the type and leaves the length, which here counts the compressed bytes and
  // not the 150 given.
  const std::uint32_t stored = platform::load_be16(&d[w.offset]) & 0x0FFFu;
  EXPECT_LT(stored, 150u);
  // This is the first record, so the end minus its offset is the size of its slot, which follows
  // the compressed length too.
  EXPECT_EQ(c.file.end_of_data - w.offset, 2 + c.file.slots.body_size(stored));
  const StoredRecord back = records.read_record(w.offset);
  ASSERT_EQ(back.status, status::kOk);
  EXPECT_EQ(back.data, record);
}

TEST(IndexedDataRecords, Format9RecordsAreLeafEntriesNotSlots) {
  MemoryIndexStorage storage(true);
  CreateRequest r;
  r.requested_format = 9;
  r.max_record_length = 30;
  r.min_record_length = 5;
  r.variable = true;
  KeyDescription prime;
  prime.components.push_back({0, 4, 0, 0});
  KeyDescription alternate;
  alternate.key_flags = key_flag::kDuplicates;
  alternate.components.push_back({4, 4, 0, 0});
  r.keys = {prime, alternate};
  CreatedFile c = create_indexed_file(r, storage);
  ASSERT_EQ(c.status, status::kOk);
  // The second key allows duplicates and needs a 4-byte counter. No area is set aside after a
  // record, unlike format 4, because the counter is part of the leaf entry.
  EXPECT_EQ(c.file.counter_bytes, 4u);
  EXPECT_EQ(c.file.counter_area, 0u);
  // A leaf entry is the counters, a 2-byte length and the data: 4 + 2 + 7 = 13 bytes.
  EXPECT_EQ(leaf_record(c.file, text("abcdefg"), Bytes{0, 0, 0, 3}),
            (Bytes{0, 0, 0, 3, 0, 7, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
  FreeSpace space(c.file, storage);
  DataRecords records(c.file, storage, space);
  EXPECT_EQ(records.write_record(text("abcdefg"), {}).status, status::kUnsupported);
}

}  // namespace
}  // namespace druv::xfh::idx

namespace druv::xfh::idx {
namespace {

TEST(IndexedDataRecords, LongRecordsTakeFourByteHeadersAndFilesStopAtTheirLargestOffset) {
  Fixture wide(3, 5000, false);
  // A 12-bit length ends at 4095, so records of 5000 bytes need the wider header.
  EXPECT_EQ(wide.file.slots.header_width, 4u);
  const Bytes& d = wide.storage.bytes(FileRole::kData);
  // The file header is a record as well: type 3 and length 0x7C, 124, which with its own 4 bytes
  // makes 128.
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 4), (Bytes{0x30, 0x00, 0x00, 0x7C}));
  FreeSpace space(wide.file, wide.storage);
  DataRecords records(wide.file, wide.storage, space);
  const WrittenRecord w = records.write_record(Bytes(5000, 'w'), {});
  ASSERT_EQ(w.status, status::kOk);
  // Type 4 and the length 0x1388, which is 5000. The name d refers to the vector itself, so it
  // remains usable after the write has made it grow.
  EXPECT_EQ(Bytes(d.begin() + w.offset, d.begin() + w.offset + 4), (Bytes{0x40, 0x00, 0x13, 0x88}));

  Fixture full(3, 20, false);
  // A node of 512 bytes from here would end exactly at 2^32, one past the largest 32-bit offset.
  full.file.end_of_index = 0xFFFFFE00u;
  NodeStore nodes(full.file, full.storage);
  EXPECT_EQ(nodes.allocate_node().status, status::kBoundaryViolation);
  // Only 16 bytes remain below 2^32, fewer than the 24 a slot takes.
  full.file.end_of_data = 0xFFFFFFF0u;
  FreeSpace data_space(full.file, full.storage);
  DataRecords data(full.file, full.storage, data_space);
  EXPECT_EQ(data.write_record(Bytes(20, 'x'), {}).status, status::kBoundaryViolation);
  // A refused write must leave the end where it was.
  EXPECT_EQ(full.file.end_of_data, 0xFFFFFFF0u);
}

}  // namespace
}  // namespace druv::xfh::idx

namespace druv::xfh::idx {
namespace {

TEST(IndexedDataRecords, SlotsBetweenThePhysicalEndAndANewSlotAreWrittenDeleted) {
  Fixture fx(3, 20, false);
  // A 2-byte header and a body of 22 for 20 bytes of data, 24 in all.
  const std::uint64_t slot = 2 + 22;
  fx.file.end_of_data += 3 * slot;  // the end the header gives, not yet on disk
  FreeSpace space(fx.file, fx.storage);
  DataRecords records(fx.file, fx.storage, space);
  const WrittenRecord w = records.write_record(Bytes(20, 'n'), {});
  ASSERT_EQ(w.status, status::kOk);
  // The new slot goes at the end the header gives, 128 + 72 = 200, and not at the physical end of
  // 128.
  EXPECT_EQ(w.offset, 128 + 3 * slot);
  ASSERT_EQ(fx.data_size(), 128 + 4 * slot);
  // The three skipped slots must carry a valid type, or their bytes would not read as slots.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fx.type_at(128 + i * slot), RecordType::kDeleted) << i;
  EXPECT_EQ(fx.type_at(w.offset), RecordType::kUser);
}

}  // namespace
}  // namespace druv::xfh::idx
