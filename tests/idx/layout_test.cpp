// Create and recognition of indexed files over storage in memory: the
// bytes of the headers, key information and root leaves of every format,
// the format remapping and node sizes, and the checks at open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/endian.h"
#include "xfh/idx/index_format.h"
#include "xfh/idx/layout_create.h"
#include "xfh/idx/layout_open.h"
#include "xfh/idx/stored_keys.h"

namespace druv::xfh::idx {
namespace {

using Bytes = std::vector<std::uint8_t>;

KeyDescription key(std::uint32_t offset, std::uint32_t length, std::uint8_t flags = 0) {
  KeyDescription k;
  k.key_flags = flags;
  k.components.push_back({offset, length, 0, 0});
  return k;
}

// A fixed file has equal minimum and maximum lengths. The single key takes bytes 0 to 9, so a
// maximum below 10 would not hold it.
CreateRequest request(std::uint8_t format, std::uint32_t max, bool variable = false) {
  CreateRequest r;
  r.requested_format = format;
  r.max_record_length = max;
  r.min_record_length = variable ? 1 : max;
  r.variable = variable;
  r.exclusive = true;
  r.keys = {key(0, 10)};
  return r;
}

// The range at to at + n has to lie inside b, so tests check an image's size before slicing it.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Takes its attributes from the created file, so the open agrees with it; a test then changes the
// one thing it wants refused.
OpenRequest open_request(const IndexedFile& f) {
  OpenRequest o;
  o.collation_id = f.collation_id;
  o.max_record_length = f.max_record_length;
  o.variable = f.variable;
  o.exclusive = true;
  return o;
}

// Created and closed: the marker cleared as a close leaves it.
MemoryIndexStorage created(const CreateRequest& r, IndexedFile* out = nullptr) {
  // Goes by the format that will be made, not the one asked for: a request for 5 makes format 8
  // and needs the single image.
  MemoryIndexStorage storage(create_format(r.requested_format) >= 8);
  CreatedFile c = create_indexed_file(r, storage);
  EXPECT_EQ(c.status, status::kOk);
  // A file whose marker is still set is answered with 9/041 at open, so the header is written
  // again with it cleared. The copy handed out is taken afterwards and agrees with the stored
  // header.
  c.file.update_marker = 0;
  EXPECT_EQ(write_header(c.file, storage), status::kOk);
  if (out != nullptr) *out = c.file;
  return storage;
}

TEST(IndexedLayout, Format3FixedFileHasTheseBytes) {
  IndexedFile f;
  CreateRequest r = request(3, 20);
  MemoryIndexStorage s = created(r, &f);
  const Bytes& index = s.bytes(FileRole::kIndex);
  const Bytes& data = s.bytes(FileRole::kData);
  // Three nodes of 512 bytes: the header, the key information and the root leaf of the one key.
  ASSERT_EQ(index.size(), 1536u);
  ASSERT_EQ(data.size(), 128u);
  // The first four bits are the record type, 3, and the other twelve the length without the two
  // header bytes: 0x07E is 126 of 128 here, and 0x1FE is 510 of 512 in the index.
  EXPECT_EQ(slice(data, 0, 8), (Bytes{0x30, 0x7E, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(slice(data, 0x24, 16), (Bytes{0x00, 0x3E, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 4, 0}));
  EXPECT_EQ(slice(index, 0, 8), (Bytes{0x31, 0xFE, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(slice(index, 0x24, 22),
            (Bytes{0x00, 0x3E, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 20}));
  EXPECT_EQ(slice(index, 0x4C, 3), (Bytes{2, 1, 1}));
  EXPECT_EQ(slice(index, 0x6C, 8), (Bytes{0x58, 0, 0x2B, 0x29, 0x58, 0, 0x2B, 0x29}));
  // Two eight-byte numbers, 0x600 and 0x80, which are 1536 and 128, the sizes of the index and
  // data images.
  EXPECT_EQ(slice(index, 0x78, 16), (Bytes{0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}));
  EXPECT_EQ(slice(index, 0x88, 8), (Bytes{2, 2, 4, 4, 0, 1, 0, 2}));
  EXPECT_EQ(slice(index, 0x90, 8), (Bytes{0, 0, 0, 0, 0, 0, 2, 0}));
  EXPECT_EQ(slice(index, 0xAC, 4), (Bytes{0, 0, 1, 0xFE}));
  EXPECT_EQ(slice(index, 208, 304), Bytes(304, 0));
  // key information node 1: used length 18, link 0, one compact entry
  EXPECT_EQ(slice(index, 512, 18),
            (Bytes{0, 18, 0, 0, 0, 0, 0, 12, 0, 0, 4, 0, 0, 0, 10, 0, 0, 0}));
  EXPECT_EQ(slice(index, 512 + 508, 4), (Bytes{0xFF, 0x7E, 0, 0}));
  // the root leaf of key 0 at node 2: empty
  EXPECT_EQ(slice(index, 1024, 4), (Bytes{0, 2, 0, 0}));
  EXPECT_EQ(slice(index, 1024 + 508, 4), (Bytes{0, 0, 0, 0}));
  // Just the form of these four groups of six digits is checked, so the test does not depend on
  // the values that create puts there.
  for (int i : {0x08, 0x0E, 0x16, 0x1C})
    for (int j = 0; j < 6; ++j) EXPECT_TRUE(index[i + j] >= '0' && index[i + j] <= '9');
}

TEST(IndexedLayout, FixedSlotFormatsStoreOddAndEvenNodeSizes) {
  for (const std::uint8_t format : {std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(format);
    IndexedFile f;
    MemoryIndexStorage s = created(request(format, 20), &f);
    const Bytes& index = s.bytes(FileRole::kIndex);
    EXPECT_TRUE(s.bytes(FileRole::kData).empty());
    ASSERT_EQ(index.size(), 1536u);
    // The low byte of the node size without its line end: 512 - 1 is 0x1FF in format 1, and 512 -
    // 2 is 0x1FE in format 2.
    const std::uint8_t field = format == 1 ? 0xFF : 0xFE;
    EXPECT_EQ(slice(index, 0, 16),
              (Bytes{0xFE, 0x53, 2, 2, 4, 4, 1, field, 0, 1, 0, 2, 0, 0, 20, 0}));
    EXPECT_EQ(slice(index, 0x0F, 4), (Bytes{0, 0, 0, 2}));
    EXPECT_EQ(slice(index, 0x25, 4), (Bytes{0, 0, 0, 3}));
    // key information in block 2, root leaf in block 3
    EXPECT_EQ(slice(index, 512, 11), (Bytes{0, 18, 0, 0, 0, 0, 0, 12, 0, 0, 0}));
    EXPECT_EQ(index[512 + 11], 3);
    // The two trailer bytes stand in front of the line end: 512 - 1 - 2 is 509, and 512 - 2 - 2 is
    // 508.
    const std::size_t t = format == 1 ? 509 : 508;
    EXPECT_EQ(slice(index, 512 + t, 2), (Bytes{0xFF, 0x7E}));
    if (format == 1) {
      EXPECT_EQ(index[1024 + 511], '\n');
    } else {
      EXPECT_EQ(slice(index, 1024 + 510, 2), (Bytes{'\r', '\n'}));
      EXPECT_EQ(slice(index, 0x47, 4), (Bytes{0x58, 0, 0x2B, 0x29}));
    }
    RecognisedFile r = recognise_indexed_file(open_request(f), s);
    ASSERT_EQ(r.status, status::kOk);
    EXPECT_EQ(r.file.format, format);
    EXPECT_EQ(r.file.geometry.node_size, 512u);
    // The stored pointer is block 3, counted from one, and comes back as the byte offset (3 - 1) *
    // 512.
    EXPECT_EQ(r.file.keys.at(0).root, 1024u);
  }
}

TEST(IndexedLayout, OneFileFormatsFrameEveryNodeAsASystemRecord) {
  CreateRequest r = request(8, 100, true);
  r.keys = {key(0, 10), key(10, 4, key_flag::kDuplicates)};
  IndexedFile f;
  MemoryIndexStorage s = created(r, &f);
  // Formats from 8 keep index and data in one image, which is reached through the data role.
  const Bytes& file = s.bytes(FileRole::kData);
  // node 0: the header's record header is type 3 with the node-size field S - H
  EXPECT_EQ(slice(file, 0, 4), (Bytes{0x31, 0xFE, 0, 0}));
  EXPECT_EQ(file[0x2A], 1);
  EXPECT_EQ(file[0x2B], 8);
  EXPECT_EQ(file[0x32], 6);
  EXPECT_EQ(slice(file, 0x88, 8), (Bytes{4, 2, 4, 4, 0, 2, 1, 4}));
  // key information: wide entries, the second key with duplicates
  EXPECT_EQ(slice(file, 512, 2), (Bytes{0x31, 0xFE}));
  // The entries start at 10, behind the record header, the used length and a six-byte link. Two
  // wide entries of 32 bytes bring the used length to 74, counted from the start of the node.
  EXPECT_EQ(platform::load_be16(&file[514]), 10u + 32u + 32u);
  EXPECT_EQ(slice(file, 512 + 510, 2), (Bytes{0xFF, 0x7E}));
  EXPECT_EQ(file[512 + 10 + 32 + 23], key_flag::kDuplicates);
  // the free-space table follows the two root leaves; ends are one
  const std::uint64_t table = 4 * 512;
  EXPECT_EQ(f.free_data_head, table);
  EXPECT_EQ(f.end_of_index, f.end_of_data);
  EXPECT_EQ(file[table] >> 4, 3);
  EXPECT_EQ(f.counter_area, 8u);  // H 2 + c 4 rounded to 8 bytes
  RecognisedFile back = recognise_indexed_file(open_request(f), s);
  ASSERT_EQ(back.status, status::kOk);
  ASSERT_EQ(back.file.keys.size(), 2u);
  EXPECT_TRUE(back.file.keys[1].duplicates_allowed());
  EXPECT_EQ(back.file.keys[1].root, 3 * 512u);
  EXPECT_EQ(back.file.free_table.size(), f.free_table.size());
}

// The storage is chosen from the remapped format too, and the format is read back by recognition,
// so the code made has to be in the file and not just in the returned structure.
TEST(IndexedLayout, CreateRemapsFormatCodes) {
  struct Case {
    std::uint8_t requested, made;
  };
  for (const Case c : {Case{0, 2}, Case{5, 8}, Case{7, 8}, Case{200, 8}, Case{14, 4}, Case{9, 9},
                       Case{12, 8}, Case{3, 3}}) {
    SCOPED_TRACE(static_cast<int>(c.requested));
    IndexedFile f;
    MemoryIndexStorage s = created(request(c.requested, 20), &f);
    RecognisedFile r = recognise_indexed_file(open_request(f), s);
    ASSERT_EQ(r.status, status::kOk);
    EXPECT_EQ(r.file.format, c.made);
  }
  EXPECT_EQ(reported_format(0), 2);
}

TEST(IndexedLayout, NodeSizeFollowsTheLongestKeyAndTheCode) {
  struct Case {
    std::uint32_t key_length;
    std::uint8_t code;
    std::uint32_t node_size;
  };
  // The pairs stand on either side of each step: a key of 50 bytes still gets 512 and 51 gets
  // 1024, 100 gets 1024 and 101 gets 4096. The last two rows have a short key, so there the code
  // decides the size.
  for (const Case c : {Case{50, 0, 512}, Case{51, 0, 1024}, Case{100, 0, 1024},
                       Case{101, 0, 4096}, Case{1016, 0, 4096}, Case{10, 4, 4096},
                       Case{10, 2, 1024}}) {
    SCOPED_TRACE(c.key_length);
    CreateRequest r = request(3, 2000);
    r.keys = {key(0, c.key_length)};
    r.node_size_code = c.code;
    // Planning takes no storage, so sizes and refusals can be checked without making a file.
    const CreatedFile p = plan_indexed_file(r);
    ASSERT_EQ(p.status, status::kOk);
    EXPECT_EQ(p.file.geometry.node_size, c.node_size);
  }
  CreateRequest too_long = request(3, 2000);
  too_long.keys = {key(0, 1017)};
  EXPECT_EQ(plan_indexed_file(too_long).status, FileStatus::nine(161));
  // Format 9 is made with records of 20 bytes in another test, so it is the length that is refused
  // here.
  CreateRequest format9 = request(9, 1020);
  EXPECT_EQ(plan_indexed_file(format9).status, status::kAttributeConflict);
}

TEST(IndexedLayout, CreateRefusesWhatCannotBeStored) {
  CreateRequest no_length = request(3, 20);
  no_length.max_record_length = 0;
  EXPECT_EQ(plan_indexed_file(no_length).status, status::kAttributeConflict);
  EXPECT_EQ(plan_indexed_file(request(1, 20, true)).status, status::kAttributeConflict);
  EXPECT_EQ(plan_indexed_file(request(1, 32768)).status, FileStatus::nine(126));
  const std::array<std::uint8_t, 256> table{};
  CreateRequest collating = request(2, 20);
  collating.collating_sequence = table;
  EXPECT_EQ(plan_indexed_file(collating).status, status::kModeNotAllowed);
  // The key would run from byte 15 to 25, past the end of a record of 20.
  CreateRequest beyond = request(3, 20);
  beyond.keys = {key(15, 10)};
  EXPECT_EQ(plan_indexed_file(beyond).status, status::kAttributeConflict);
}

TEST(IndexedLayout, ManyKeysContinueTheKeyInformationInAnotherNode) {
  CreateRequest r = request(3, 400);
  r.keys.clear();
  for (std::uint32_t k = 0; k < 60; ++k) r.keys.push_back(key(k * 4, 4));
  IndexedFile f;
  MemoryIndexStorage s = created(r, &f);
  RecognisedFile back = recognise_indexed_file(open_request(f), s);
  ASSERT_EQ(back.status, status::kOk);
  ASSERT_EQ(back.file.keys.size(), 60u);
  // The last key starts at 59 * 4. Reading it back shows that recognition followed the link into
  // the second node.
  EXPECT_EQ(back.file.keys[59].components[0].offset, 236u);
  // 41 entries of 12 bytes fit between E 6 and T 508; the 42nd moves on to
  // a node appended after the 42nd root leaf
  const Bytes& index = s.bytes(FileRole::kIndex);
  const std::uint64_t next = platform::load_be32(&index[512 + 2]);
  // Nodes 0 and 1 and 42 root leaves come first, so the next node is number 44, at 22528.
  EXPECT_EQ(next, (2 + 42) * 512u);
}

// Each change is undone before the next one, so that a single difference decides each status.
TEST(IndexedLayout, OpenAnswersStatusesForWhatItFinds) {
  IndexedFile f;
  MemoryIndexStorage s = created(request(4, 20), &f);
  OpenRequest other = open_request(f);
  other.collation_id = 7;
  EXPECT_EQ(recognise_indexed_file(other, s).status, FileStatus::nine(45));
  Bytes& index = s.bytes(FileRole::kIndex);
  index[7] = 1;  // left marked by a writer that stopped
  EXPECT_EQ(recognise_indexed_file(open_request(f), s).status, FileStatus::nine(41));
  index[7] = 0;
  index[0x89] = 3;
  EXPECT_EQ(recognise_indexed_file(open_request(f), s).status, status::kAttributeConflict);
  index[0x89] = 2;
  // This is the high byte of the used length: 18 becomes 0x7F12, or 32530, in a node of 512 bytes.
  index[512] = 0x7F;  // key information longer than the node
  EXPECT_EQ(recognise_indexed_file(open_request(f), s).status, FileStatus::nine(41));
}

TEST(IndexedLayout, AStoredCollatingSequenceIsASystemRecord) {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(255 - i);
  CreateRequest r = request(4, 20);
  r.collating_sequence = table;
  IndexedFile f;
  MemoryIndexStorage s = created(r, &f);
  const Bytes& index = s.bytes(FileRole::kIndex);
  // The header holds the record's position in the data file, 0x80, directly behind the 128-byte
  // data header.
  EXPECT_EQ(slice(index, 0xB8, 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x80}));
  const Bytes& data = s.bytes(FileRole::kData);
  ASSERT_EQ(data.size(), 128u + 2 + 258);
  // Type 3 with length 0x100, which is 256, followed by the first byte of the table, 255 - 0.
  EXPECT_EQ(slice(data, 128, 3), (Bytes{0x31, 0x00, 0xFF}));
  RecognisedFile back = recognise_indexed_file(open_request(f), s);
  ASSERT_EQ(back.status, status::kOk);
  EXPECT_EQ(back.file.collating_sequence, Bytes(table.begin(), table.end()));
  // Changes the low byte of the stored length, so 0x100 becomes 0x101, or 257.
  s.bytes(FileRole::kData)[129] = 0x01;  // no longer 256 bytes long
  EXPECT_EQ(recognise_indexed_file(open_request(f), s).status, FileStatus::nine(41));
}

TEST(IndexedLayout, CallerKeysMatchInAnyOrder) {
  CreateRequest r = request(3, 40);
  r.keys = {key(0, 10), key(10, 5, key_flag::kDuplicates), key(20, 8)};
  IndexedFile f;
  MemoryIndexStorage s = created(r, &f);
  RecognisedFile back = recognise_indexed_file(open_request(f), s);
  ASSERT_EQ(back.status, status::kOk);
  ASSERT_EQ(match_caller_keys(back.file, {key(20, 8), key(0, 10), key(10, 5, key_flag::kDuplicates)}, true),
            status::kOk);
  // Indexed by the caller's key number: the caller's first key, at offset 20, is the file's key 2.
  EXPECT_EQ(back.file.key_map, (std::vector<std::uint16_t>{2, 0, 1}));
  // With true the caller has to give every key of the file; with false, a part of them is enough.
  // The last call gives all three offsets and lengths correctly but leaves out the duplicates
  // flag, and that alone is a conflict.
  EXPECT_EQ(match_caller_keys(back.file, {key(0, 10)}, true), status::kAttributeConflict);
  EXPECT_EQ(match_caller_keys(back.file, {key(0, 10)}, false), status::kOk);
  EXPECT_EQ(match_caller_keys(back.file, {key(0, 10), key(10, 5), key(20, 8)}, true),
            status::kAttributeConflict);
}

}  // namespace
}  // namespace druv::xfh::idx
