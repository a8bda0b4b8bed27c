// The structural check of indexed files: files built through the layout,
// the data records and the key trees pass clean in every format; damage
// planted in them (flipped node bytes, a lost free-list item, an entry
// pointing to a deleted slot, a wrong counter, a broken pointer record) is
// named with its offset.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/endian.h"
#include "xfh/idx/data_records.h"
#include "xfh/idx/layout_create.h"
#include "xfh/idx/special_rebuild.h"
#include "xfh/idx/tree_keys.h"
#include "xfh/idx/verify_file.h"

namespace druv::xfh::idx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The storage holds the bytes the checks read, while file is the in-memory description of them. A
// change to file reaches the storage only through write_header, which lets the tests plant a stale
// or wrong header.
struct BuiltFile {
  std::unique_ptr<MemoryIndexStorage> storage;
  IndexedFile file;
  std::vector<std::uint64_t> homes;    // live records, in write order
  std::vector<std::uint64_t> deleted;  // slots freed (never indexed)
  std::uint64_t moved_home = 0;        // a record rewritten larger (variable files)
};

Bytes record_for(std::uint32_t n, std::size_t length) {
  // The length must exceed 10, because the alternate key sits at index 10.
  Bytes r(length, ' ');
  // 7919 shares no factor with 100000, so the keys differ for every n below 100000 yet arrive out
  // of order, which makes inserts land all over the tree. For n = 13 the product is 102947, the
  // remainder 2947 and the key K102947, padded with spaces to ten bytes.
  const std::string key = "K" + std::to_string(100000 + n * 7919 % 100000);
  std::copy(key.begin(), key.end(), r.begin());
  r[10] = static_cast<std::uint8_t>('a' + n % 5);  // the alternate key: five values, duplicates
  return r;
}

// A file with a prime key (0-9) and an alternate key with duplicates (10),
// `count` records, a few deleted slots and, in variable files, one record
// moved behind a pointer record.
BuiltFile build(std::uint8_t format, bool variable, std::uint32_t count) {
  BuiltFile out;
  out.storage = std::make_unique<MemoryIndexStorage>(format >= 8);
  CreateRequest request;
  request.requested_format = format;
  request.max_record_length = 60;
  request.min_record_length = variable ? 12 : 60;
  request.variable = variable;
  request.marked = false;
  KeyDescription prime;
  prime.components.push_back({0, 10, 0, 0});
  KeyDescription alternate;
  alternate.key_flags = key_flag::kDuplicates;
  alternate.components.push_back({10, 1, 0, 0});
  request.keys = {prime, alternate};
  CreatedFile created = create_indexed_file(request, *out.storage);
  EXPECT_EQ(created.status, status::kOk);
  out.file = std::move(created.file);
  IndexedFile& file = out.file;
  MemoryIndexStorage& storage = *out.storage;
  FreeSpace space(file, storage);
  DataRecords records(file, storage, space);
  NodeStore nodes(file, storage);
  KeyTrees trees(nodes);
  EXPECT_EQ(trees.open(file.keys, {}), status::kOk);
  std::map<std::uint8_t, std::uint64_t> counters;
  // Writes one record and, if it is to be indexed, its two key entries. Records meant for deletion
  // skip the trees, so deleting them later leaves no entry behind.
  auto write = [&](std::uint32_t n, bool indexed) {
    const Bytes r = record_for(n, variable ? 12 + n % 30 : 60);
    Bytes area(file.counter_bytes, 0);
    // Each alternate key value counts its own duplicates from 1. The same number goes into the
    // record's counter area, where the format has one, and into the index entry; the check
    // compares the two.
    const std::uint64_t counter = indexed ? ++counters[r[10]] : 0;
    if (!area.empty()) platform::store_be(area.data(), area.size(), counter);
    WrittenRecord written = records.write_record(r, area);
    EXPECT_EQ(written.status, status::kOk);
    if (!indexed) return written.offset;
    // Fixed-slot files point by slot number counted from 1, so the slot at offset 0 becomes
    // pointer 1; other files use the byte offset itself.
    const std::uint64_t pointer =
        file.fixed_slots() ? written.offset / file.slot_bytes(0) + 1 : written.offset;
    EXPECT_EQ(trees.tree(0).insert_value(r.data(), pointer), status::kOk);
    // An alternate entry is the key byte followed by the big-endian counter, so equal keys stay
    // distinct and sort in the order they were written.
    Bytes value(1 + trees.format(1).counter_width);
    value[0] = r[10];
    platform::store_be(value.data() + 1, value.size() - 1, counter);
    EXPECT_EQ(trees.tree(1).insert_value(value.data(), pointer), status::kOk);
    return written.offset;
  };
  for (std::uint32_t n = 0; n < count; ++n) {
    out.homes.push_back(write(n, true));
    // The extra records take numbers from count upward, so their keys never repeat those of the
    // indexed ones. With 300 records, n = 3, 13 up to 293 gives 30 of them.
    if (n % 10 == 3) out.deleted.push_back(write(count + n, false));
  }
  // Deletion waits until all records are written, so that no later write can take a freed slot and
  // change the expected number of free slots.
  for (std::uint64_t slot : out.deleted) {
    EXPECT_EQ(records.delete_record(slot), status::kOk);
  }
  if (variable) {
    // Record 1 grows from 13 to 60 bytes and no longer fits its slot. The freed slots held records
    // of 15, 25 or 35 bytes, too small for it as well, so the free count stays as it was. The
    // added bytes come after both keys and the counters are passed on unchanged, so the index
    // entries, which point to the home slot, remain right.
    out.moved_home = out.homes[1];
    StoredRecord before = records.read_record(out.moved_home);
    Bytes longer = before.data;
    longer.resize(60, 'x');
    EXPECT_EQ(records.rewrite_record(out.moved_home, longer, before.counters), status::kOk);
  }
  EXPECT_EQ(trees.flush(), status::kOk);
  EXPECT_EQ(space.flush(), status::kOk);
  // The count covers the indexed records only; the deleted extras are left out. The header is
  // written last, after both flushes, so that it describes the final state of the file.
  file.record_count = count;
  EXPECT_EQ(write_header(file, storage), status::kOk);
  return out;
}

std::string findings_text(const VerifyResult& result) {
  std::string text;
  for (const VerifyFinding& f : result.findings)
    text += (f.role == FileRole::kIndex ? "index " : "data ") + std::to_string(f.offset) + ": " +
            f.problem + "\n";
  return text;
}

bool names(const VerifyResult& result, std::uint64_t offset, const std::string& words) {
  // Offset and words must match in the same finding; the file role is not compared.
  for (const VerifyFinding& f : result.findings)
    if (f.offset == offset && f.problem.find(words) != std::string::npos) return true;
  return false;
}

struct Case {
  std::uint8_t format;
  bool variable;
};
// Formats 1 and 2 appear with fixed records only; 3, 4 and 8 are built both ways.
constexpr Case kCases[] = {{1, false}, {2, false}, {3, false}, {3, true},
                           {4, true},  {4, false}, {8, true},  {8, false}};

TEST(VerifyIndexed, FilesTheLibraryBuildsAreSound) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.variable ? " variable" : " fixed"));
    BuiltFile built = build(c.format, c.variable, 300);
    const VerifyResult result = verify_indexed_file(*built.storage);
    EXPECT_EQ(result.status, status::kOk);
    EXPECT_TRUE(result.findings.empty()) << findings_text(result);
    EXPECT_EQ(result.records, 300u);
    EXPECT_EQ(result.keys, 2u);
    EXPECT_EQ(result.free_slots, built.deleted.size());
    // Two keys need at least two root nodes, so more than two shows that at least one tree has
    // split and the check has walked below a root.
    EXPECT_GT(result.tree_nodes, 2u);
  }
}

// Each block plants one kind of damage in the same built file and looks for the finding it should
// cause. Blocks run one after another, so damage left behind by one would show up in the next or
// in the last check.
TEST(VerifyIndexed, NamesPlantedDamage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.variable ? " variable" : " fixed"));
    BuiltFile built = build(c.format, c.variable, 300);
    // From format 8 on, the trees share one file with the records, so index and data below name
    // the same bytes.
    const FileRole index_role = c.format >= 8 ? FileRole::kData : FileRole::kIndex;
    Bytes& index = built.storage->bytes(index_role);
    Bytes& data = built.storage->bytes(FileRole::kData);
    const IndexGeometry& g = built.file.geometry;

    {  // a flipped byte in the used length of the prime key's root
      const std::uint64_t root = built.file.keys[0].root;
      // Flipping the same bit a second time below brings the old value back.
      index[root + g.used_length_offset() + 1] ^= 0x01;
      const VerifyResult result = verify_indexed_file(*built.storage);
      EXPECT_FALSE(result.findings.empty());
      EXPECT_TRUE(names(result, root, "tree of key 0")) << findings_text(result);
      index[root + g.used_length_offset() + 1] ^= 0x01;
    }
    {  // a deleted slot dropped from its list: lost
      ASSERT_FALSE(built.deleted.empty());
      const std::uint64_t slot = built.deleted.back();
      const std::uint64_t slot_size = built.file.slot_bytes(built.file.fixed_body());
      Bytes saved(data.begin() + static_cast<std::ptrdiff_t>(slot),
                  data.begin() + static_cast<std::ptrdiff_t>(slot + slot_size));
      // Turn it into a live record with the same bytes: the list now lists a
      // used slot, and one record is in no index.
      if (built.file.fixed_slots()) {
        // In fixed-slot files the last byte of a slot tells its state: a newline for a live
        // record, zero for a deleted one.
        data[slot + slot_size - 1] = '\n';
      } else {
        // The high four bits of the first header byte hold the slot type, 4 for this live record
        // and 2 for a deleted slot. The low four belong to the length and are kept.
        data[slot] = static_cast<std::uint8_t>((data[slot] & 0x0F) | 0x40);
        if (built.file.variable) {  // a type-4 length must fit the body
          const std::uint32_t h = built.file.slots.header_width;
          // The type goes into the top four bits of the big-endian header and the length into the
          // rest. A 2-byte header therefore starts from 0x4000, with 12 bits for the length.
          platform::store_be(data.data() + slot, h,
                             (std::uint64_t{4} << (8 * h - 4)) | built.file.slots.minimum_body());
        }
      }
      const VerifyResult result = verify_indexed_file(*built.storage);
      EXPECT_TRUE(names(result, slot, "both free")) << findings_text(result);
      EXPECT_TRUE(names(result, slot, "not in the index of key 0")) << findings_text(result);
      std::copy(saved.begin(), saved.end(), data.begin() + static_cast<std::ptrdiff_t>(slot));
    }
    {  // a wrong record count
      if (!built.file.fixed_slots()) {
        built.file.record_count = 299;
        ASSERT_EQ(write_header(built.file, *built.storage), status::kOk);
        // The file still holds 300 live records, so a header saying 299 must be reported, at
        // header offset 0x40.
        const VerifyResult result = verify_indexed_file(*built.storage);
        EXPECT_TRUE(names(result, 0x40, "record count 299")) << findings_text(result);
        built.file.record_count = 300;
        ASSERT_EQ(write_header(built.file, *built.storage), status::kOk);
      }
    }
    {  // a live record turned into a deleted slot: the entries point to it,
       // and it is on no list
      const std::uint64_t home = built.homes[5];
      // The byte to change is the state byte at the end of a fixed slot, or else the first header
      // byte.
      const std::uint64_t at = built.file.fixed_slots() ? home + built.file.slot_bytes(0) - 1 : home;
      const std::uint8_t saved = data[at];
      if (built.file.fixed_slots()) {
        data[at] = 0;
      } else {
        data[at] = static_cast<std::uint8_t>((data[at] & 0x0F) | 0x20);
        if (built.file.variable) {
          const std::uint32_t h = built.file.slots.header_width;
          // The mask drops the type bits: with a 2-byte header it is 0x0FFF. Record 5 is 17 bytes
          // long, but a deleted slot's header carries the size of the whole body, hence the call
          // to body_size.
          const auto length = platform::load_be(data.data() + home, h) & ((1ull << (8 * h - 4)) - 1);
          platform::store_be(data.data() + home, h,
                             (std::uint64_t{2} << (8 * h - 4)) |
                                 built.file.slots.body_size(length));
        }
      }
      const VerifyResult result = verify_indexed_file(*built.storage);
      EXPECT_TRUE(names(result, home, "lost")) << findings_text(result);
      // This finding belongs to an index entry whose offset the test does not know, so only its
      // words are searched for.
      bool entry_named = false;
      for (const VerifyFinding& f : result.findings)
        entry_named |= f.problem.find("holds no live record") != std::string::npos;
      EXPECT_TRUE(entry_named) << findings_text(result);
      built.storage->bytes(FileRole::kData)[at] = saved;
    }
    if (built.file.variable) {  // a pointer record leading to a deleted slot
      const std::uint32_t h = built.file.slots.header_width;
      const std::uint64_t home = built.moved_home;
      // A pointer record keeps the offset of the moved record right after its header. Sending it
      // to a deleted slot must give two findings: the home leads to no moved record, and the moved
      // record has lost the pointer that led to it.
      const std::uint64_t target = platform::load_be(data.data() + home + h, g.pointer_width);
      platform::store_be(data.data() + home + h, g.pointer_width, built.deleted.front());
      const VerifyResult result = verify_indexed_file(*built.storage);
      EXPECT_TRUE(names(result, home, "holds no moved record")) << findings_text(result);
      EXPECT_TRUE(names(result, target, "no pointer record leads to")) << findings_text(result);
      platform::store_be(data.data() + home + h, g.pointer_width, target);
    }
    if (built.file.counter_area != 0) {  // a duplicate counter changed in a record
      const std::uint64_t home = built.homes[7];
      // Record 7 is 12 + 7 = 19 bytes long in variable files; its body size is needed to find the
      // counter area behind it.
      const std::uint64_t body = built.file.variable ? built.file.slots.body_size(12 + 7) : built.file.fixed_body();
      // This is the last, lowest byte of the counter. Records 2 and 7 share an alternate key
      // value, so record 7 has counter 2; the flip makes it 66 while the index entry still says 2.
      const std::uint64_t counter = home + built.file.slots.header_width + body +
                                    built.file.slots.header_width + built.file.counter_bytes - 1;
      data[counter] ^= 0x40;
      const VerifyResult result = verify_indexed_file(*built.storage);
      EXPECT_TRUE(names(result, home, "duplicate counter")) << findings_text(result);
      data[counter] ^= 0x40;
    }
    // The blocks have to undo their damage well enough for the file to check without findings
    // again.
    const VerifyResult restored = verify_indexed_file(*built.storage);
    EXPECT_TRUE(restored.findings.empty()) << findings_text(restored);
  }
}

TEST(VerifyIndexed, MarkedFileIsNamedAndStillChecked) {
  BuiltFile built = build(3, true, 50);
  built.file.update_marker = 3;
  ASSERT_EQ(write_header(built.file, *built.storage), status::kOk);
  const VerifyResult result = verify_indexed_file(*built.storage);
  // A marker is reported as a finding and does not fail the check itself: the status stays kOk,
  // all 50 records are counted, and the marker is the sole finding.
  EXPECT_EQ(result.status, status::kOk);
  EXPECT_TRUE(names(result, 6, "marked")) << findings_text(result);
  EXPECT_EQ(result.findings.size(), 1u) << findings_text(result);
  EXPECT_EQ(result.records, 50u);
}

TEST(RebuildIndexed, BringsBackEveryRecordOfAWreckedIndex) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.variable ? " variable" : " fixed"));
    BuiltFile built = build(c.format, c.variable, 300);
    const FileRole index_role = c.format >= 8 ? FileRole::kData : FileRole::kIndex;
    Bytes& index = built.storage->bytes(index_role);
    const IndexGeometry& g = built.file.geometry;
    // A writer killed before its last header write: the file is marked and
    // its header's ends, counts and lists are old.
    IndexedFile stale = built.file;
    stale.update_marker = 1;
    stale.record_count = 7;
    // Most of the 300 records lie at or past this end, so keeping them all means the rebuild
    // cannot stop where the header says the data ends.
    stale.end_of_data = built.homes[40];
    stale.end_of_index = g.single_file() ? stale.end_of_data : 4 * g.node_size;
    if (!c.variable) stale.free_data_head = 0;
    stale.free_node_head = 0;
    ASSERT_EQ(write_header(stale, *built.storage), status::kOk);
    // ... and the trees are garbage.
    for (const KeyDescription& key : built.file.keys)
      for (std::uint32_t i = g.node_body_offset; i < g.trailer_offset(); ++i)
        index[key.root + i] = static_cast<std::uint8_t>(i * 37);
    // Makes sure the file really is damaged, since otherwise the rebuild would have nothing to
    // prove.
    ASSERT_FALSE(verify_indexed_file(*built.storage).findings.empty());
    // Stays 0 unless the progress callback runs, which the check after the rebuild relies on.
    std::uint64_t last_done = 0;
    const RebuildResult rebuilt = rebuild_indexed_file(
        *built.storage, [&](std::uint64_t done, std::uint64_t total, std::uint64_t) {
          EXPECT_LE(done, total);
          last_done = done;
        });
    ASSERT_EQ(rebuilt.status, status::kOk) << rebuilt.kept << " kept, " << rebuilt.nodes_freed << " nodes freed";
    EXPECT_EQ(rebuilt.kept, 300u);
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(rebuilt.lost.empty()) << rebuilt.lost.front().what;
    EXPECT_GT(last_done, 0u);
    const VerifyResult result = verify_indexed_file(*built.storage);
    EXPECT_TRUE(result.findings.empty()) << findings_text(result);
    EXPECT_EQ(result.records, 300u);
    // The deleted slots must come back as free space and not as records, even where the header's
    // list heads were cleared.
    EXPECT_EQ(result.free_slots, built.deleted.size());
  }
}

TEST(RebuildIndexed, ReportsWhatItCannotKeep) {
  // Fixed records in format 3: each slot starts with a header of h bytes, and the ten-byte prime
  // key follows it.
  BuiltFile built = build(3, false, 100);
  Bytes& data = built.storage->bytes(FileRole::kData);
  const std::uint32_t h = built.file.slots.header_width;
  // Record 9 takes record 8's prime key; the last slot's header is torn.
  std::copy(data.begin() + static_cast<std::ptrdiff_t>(built.homes[8] + h),
            data.begin() + static_cast<std::ptrdiff_t>(built.homes[8] + h + 10),
            data.begin() + static_cast<std::ptrdiff_t>(built.homes[9] + h));
  // The last record was written after every other one, so the torn header has no live record
  // behind it to hide.
  data[built.homes.back()] = 0xF0;
  const RebuildResult rebuilt = rebuild_indexed_file(*built.storage, {});
  ASSERT_EQ(rebuilt.status, status::kOk);
  // Of 100 records, one is unreadable and one repeats a prime key, which this key does not allow.
  EXPECT_EQ(rebuilt.kept, 98u);
  ASSERT_EQ(rebuilt.lost.size(), 2u);
  // Losses are not listed by offset: the torn slot comes first although record 9 was written long
  // before it. Of the two records with the same key, record 8 keeps it and record 9 is given up.
  EXPECT_EQ(rebuilt.lost[0].offset, built.homes.back());
  EXPECT_NE(rebuilt.lost[0].what.find("unreadable"), std::string::npos);
  EXPECT_EQ(rebuilt.lost[1].offset, built.homes[9]);
  EXPECT_NE(rebuilt.lost[1].what.find("already held"), std::string::npos);
  const VerifyResult result = verify_indexed_file(*built.storage);
  EXPECT_TRUE(result.findings.empty()) << findings_text(result);
  EXPECT_EQ(result.records, 98u);
}

}  // namespace
}  // namespace druv::xfh::idx
