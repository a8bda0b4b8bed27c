// The shared on-disk structures: FileHeaderRecord bytes and RecordHeader
// encoding, and the slot geometry of variable-length files.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "xfh/record/file_header.h"
#include "xfh/record/record_header.h"

namespace druv::xfh::record {
namespace {

// Pins the byte layout of record headers, file headers and slots by comparing encoder output with
// literal values, then decoding some of it back to an equal struct. A record header is 2 or 4
// big-endian bytes with the type in the top four bits and the length in the rest. The file header
// tests build on the same encoding, because a file header begins with a system record header. Each
// test makes its own buffers, so they can run in any order.
TEST(RecordHeader, EncodesTypeInTheHighNibble) {
  struct Case {
    RecordHeader header;
    std::size_t width;
    std::vector<std::uint8_t> bytes;
  };
  // The two kSystem rows describe the same total size: 2 + 126 and 4 + 124 both come to 128 bytes.
  const Case cases[] = {
      {{RecordType::kUser, 5}, 2, {0x40, 0x05}},
      {{RecordType::kDeleted, 0x0FFF}, 2, {0x2F, 0xFF}},
      {{RecordType::kSystem, 126}, 2, {0x30, 0x7E}},
      {{RecordType::kSystem, 124}, 4, {0x30, 0x00, 0x00, 0x7C}},
      {{RecordType::kMovedUserInLargerSlot, 0x0ABCDEF}, 4, {0x80, 0xAB, 0xCD, 0xEF}},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 4> out{};
    ASSERT_TRUE(encode_record_header(c.header, c.width, out));
    // The buffer holds four bytes whatever the width, so only the first c.width are compared.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + c.width), c.bytes);
    auto back = decode_record_header(c.bytes, c.width);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.header);
  }
}

TEST(RecordHeader, RefusesLengthsAndWidthsThatDoNotFit) {
  std::array<std::uint8_t, 4> out{};
  // After the type, a 2-byte header has 12 bits for the length: 0x0FFF fits and 4096 (0x1000) is
  // one too many. The 4-byte form has 28 bits, so 0x10000000 is likewise the first length refused.
  EXPECT_FALSE(encode_record_header({RecordType::kUser, 4096}, 2, out));
  EXPECT_FALSE(encode_record_header({RecordType::kUser, 0x10000000}, 4, out));
  EXPECT_FALSE(encode_record_header({RecordType::kUser, 1}, 3, out));
  // The width is valid here, but a span of three bytes cannot take it; the decoder below has the
  // same rule for short input.
  EXPECT_FALSE(encode_record_header({RecordType::kUser, 1}, 4, std::span(out).first(3)));
  EXPECT_FALSE(decode_record_header(std::span(out).first(1), 2).has_value());
}

// The switch comes one below the encoding limit: 4095 would still fit in 12 bits, yet a maximum of
// 4095 already selects the 4-byte header.
TEST(RecordHeader, WidthFollowsTheSizingMaximum) {
  EXPECT_EQ(record_header_width(4094, false), 2u);
  EXPECT_EQ(record_header_width(4095, false), 4u);
  // 3970 + 125 = 4095 once compressed records are allowed their 32nd.
  EXPECT_EQ(record_header_width(3969, true), 2u);
  // The 32nd is rounded up: 3969 / 32 gives 125 and a sum of 4094, the last that keeps two bytes.
  EXPECT_EQ(record_header_width(3970, true), 4u);
}

TEST(SlotGeometry, BodiesKeepHeaderPlusBodyAligned) {
  // With a 2-byte header, a body of 7 makes 9, rounded up to 12, which leaves 10. A body of 1
  // would round to a slot of 4, but the minimum body of 6 raises it to 8.
  const SlotGeometry g = aligned4_geometry(100, false);
  EXPECT_EQ(g.body_size(1), 6u);
  EXPECT_EQ(g.slot_size(1), 8u);
  EXPECT_EQ(g.body_size(7), 10u);
  EXPECT_EQ(g.body_size(10), 10u);
  EXPECT_EQ(g.body_size(11), 14u);
  EXPECT_EQ(g.minimum_body(), 6u);
  const SlotGeometry wide = aligned4_geometry(5000, false);
  EXPECT_EQ(wide.header_width, 4);
  EXPECT_EQ(wide.body_size(1), 4u);
  EXPECT_EQ(wide.body_size(5), 8u);
}

TEST(FileHeader, NewHeaderHasTheFixedBytes) {
  FileHeaderRecord h = new_file_header(1, 1, 300, 10, 3, 2);
  // Both stamps get the same fixed value, so the 14 characters must appear twice, at offset 8 and
  // again at 0x16.
  h.created = h.stamp =
      HeaderStamp{{'2', '6', '0', '1', '0', '2'}, {'1', '3', '4', '5', '0', '7', '9', '9'}};
  std::array<std::uint8_t, kFileHeaderSize> b{};
  encode_file_header(h, b);
  EXPECT_EQ(b[0], 0x30);
  EXPECT_EQ(b[1], 0x7E);
  EXPECT_EQ(b[2], 0x00);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[8]), 14), "26010213450799");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[0x16]), 14), "26010213450799");
  EXPECT_EQ(b[0x24], 0x00);
  EXPECT_EQ(b[0x25], 0x3E);
  EXPECT_EQ(b[0x27], 1);
  EXPECT_EQ(b[0x29], 3);
  EXPECT_EQ(b[0x30], 1);
  EXPECT_EQ(b[0x36], 0);
  // The maximum length 300 is 0x012C, stored high byte first.
  EXPECT_EQ(b[0x38], 0x01);
  EXPECT_EQ(b[0x39], 0x2C);
  EXPECT_EQ(b[0x3D], 10);
  EXPECT_EQ(b[0x4E], kCharacterSetAscii);
  EXPECT_EQ(b[0x6C], 0x58);
  EXPECT_EQ(b[0x6F], 0x29);
  EXPECT_EQ(b[0x73], 0x29);
  EXPECT_TRUE(is_file_header(b));
  const std::array<std::uint8_t, 4> wide = header_record_prefix(4);
  EXPECT_EQ(wide, (std::array<std::uint8_t, 4>{0x30, 0x00, 0x00, 0x7C}));
}

TEST(FileHeader, DecodeEncodeKeepsEveryField) {
  std::array<std::uint8_t, kFileHeaderSize> b{};
  FileHeaderRecord h = new_file_header(3, 0, 80, 80, 0, 2);
  // Fields get distinct values, and wide ones distinct bytes, so a swapped, shortened or reordered
  // field breaks the final comparison.
  h.update_marker = 7;
  h.index_in_data = true;
  h.format_code = 8;
  h.sequential_word = 0x1234;
  h.collation_id = 0xBEEF;
  h.pointer_width = 6;
  h.record_count = 0x0102030405060708ull;
  h.write_mode = kWriteModeExclusive;
  h.record_count_valid = true;
  h.character_set = kCharacterSetEbcdic;
  for (std::size_t i = 0; i < kUserAreaSize; ++i) h.user_area[i] = static_cast<std::uint8_t>(i + 1);
  h.user_counter = 9;
  h.update_counter = 0xA0B0C0D0;
  encode_file_header(h, b);
  // A round trip alone would miss an offset that is wrong in both directions, so the user area is
  // also checked in the raw bytes.
  EXPECT_EQ(b[header_offset::kUserArea], 1);
  EXPECT_EQ(b[header_offset::kUserArea + 15], 16);
  EXPECT_EQ(decode_file_header(b), h);
}

TEST(FileHeader, RecognisesOnlyHeaders) {
  std::array<std::uint8_t, kFileHeaderSize> b{};
  encode_file_header(new_file_header(1, 1, 10, 1, 0, 2), b);
  EXPECT_TRUE(is_file_header(b));
  // Each case starts from a fresh copy of the good header, so the single changed byte alone causes
  // the refusal.
  auto bad = b;
  bad[0] = 0x40;
  EXPECT_FALSE(is_file_header(bad));
  bad = b;
  bad[0x25] = 0x3F;
  EXPECT_FALSE(is_file_header(bad));
  bad = b;
  bad[0x27] = 4;
  EXPECT_FALSE(is_file_header(bad));
}

}  // namespace
}  // namespace druv::xfh::record
