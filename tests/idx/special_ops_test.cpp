// The percentage operations of indexed files through the handler: 00 13
// estimates where a record lies in the order of the key of reference, 00 14
// positions the key at a percentage for the next READ NEXT.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "idx/op_test_support.h"

namespace druv::testing {
namespace {

// The keys fit record_text: the first takes the eight digits of n and is unique, the second takes
// the four digits of n % 3 and, with flag 0x40, allows duplicates.
const std::vector<OpKeySpec> kPercentKeys = {{0, 8, 0}, {8, 4, 0x40}};
constexpr std::uint64_t kFirstSlot = 128;  // after the data file's header
constexpr std::uint64_t kSlotBytes = 44;   // 2-byte header, 40 bytes of data, 2 of fill

// The operation code is two bytes, family then code. The handler leaves its answer in the first
// two bytes of the control block, so the status is read there.
std::string special(IndexedFcd& f, std::uint8_t code, std::uint8_t family = 0x00) {
  std::uint8_t o[2] = {family, code};
  (void)XFH_FUNC(o, &f.byte(0));
  return std::string(reinterpret_cast<const char*>(&f.byte(0)), 2);
}

// n = 5 gives "000000050002". Zero padding makes byte order the same as number order.
std::string record_text(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%08d%04d", n, n % 3);
  return text;
}

void fill(IndexedFcd& f, int count) {
  ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
  // Only the first status digit is compared, because a write that repeats a value of the second
  // key can succeed with a status other than "00".
  for (int n = 0; n < count; ++n) ASSERT_EQ(f.write(record_text(n)).substr(0, 1), "0");
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  ASSERT_EQ(f.op(DRUV_OP_OPEN_INPUT), "00");
}

// Works only while slots have a fixed size and records lie in the order they were written: record
// 500 is at 128 + 500 * 44 = 22128.
std::uint8_t percentage_of(IndexedFcd& f, int n) {
  druv_put_be32(&f.byte(DRUV_FC_RECORD_ADDRESS), static_cast<std::uint32_t>(kFirstSlot + n * kSlotBytes));
  EXPECT_EQ(special(f, 0x13), "00");
  return f.byte(DRUV_FC_PERCENTAGE);
}

std::string read_after_positioning(IndexedFcd& f, std::uint8_t percent) {
  f.byte(DRUV_FC_PERCENTAGE) = percent;
  EXPECT_EQ(special(f, 0x14), "00");
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  return f.record().substr(0, 8);
}

TEST(IndexedPercentage, EstimatesAndPositionsInALargeFile) {
  RelScratchDir dir;
  IndexedFcd f(dir.file("p.dat"), dir.file("p.idx"), 3, 40, kPercentKeys);
  fill(f, 1000);
  EXPECT_EQ(percentage_of(f, 0), 0);
  EXPECT_GE(percentage_of(f, 999), 95);
  // Record 500 of 1000 is nominally at 50 percent; the answer is an estimate, so ten points either
  // way are accepted.
  const std::uint8_t middle = percentage_of(f, 500);
  EXPECT_GE(middle, 40);
  EXPECT_LE(middle, 60);
  EXPECT_EQ(read_after_positioning(f, 0), "00000000");
  EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "00");
  EXPECT_EQ(f.record().substr(0, 8), "00000001");
  const int at_half = std::stoi(read_after_positioning(f, 50));
  EXPECT_GE(at_half, 400);
  EXPECT_LE(at_half, 600);
}

TEST(IndexedPercentage, OneLevelTreeAndEmptyFile) {
  RelScratchDir dir;
  {
    IndexedFcd f(dir.file("s.dat"), dir.file("s.idx"), 3, 40, kPercentKeys);
    fill(f, 5);
    EXPECT_EQ(read_after_positioning(f, 100), "00000004");  // index n reduced to n - 1
    EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "10");
    EXPECT_EQ(percentage_of(f, 0), 0);
  }
  IndexedFcd e(dir.file("e.dat"), dir.file("e.idx"), 3, 40, kPercentKeys);
  fill(e, 0);
  e.byte(DRUV_FC_PERCENTAGE) = 30;
  // An empty file has no entry to position on, whatever the percentage.
  EXPECT_EQ(special(e, 0x14), "23");
}

TEST(IndexedLegacyBlocks, FileInformationAndKeyDescription) {
  RelScratchDir dir;
  std::array<std::uint8_t, 64> block{};
  auto le16 = [&](std::size_t at) { return block[at] | (block[at + 1] << 8); };
  {  // variable-length format 3: the key count with 0x8000 added
    IndexedFcd f(dir.file("v.dat"), dir.file("v.idx"), 3, 40, kPercentKeys);
    f.byte(DRUV_FC_RECORDING_MODE) = DRUV_RECORDING_VARIABLE;
    druv_put_be16(&f.byte(DRUV_FC_MIN_RECORD_LENGTH), 12);
    fill(f, 10);
    // The operation writes its answer where this field points. It is redirected only after fill,
    // whose opens are done by then.
    druv_put_ptr(&f.byte(DRUV_FC_KEY_DEFINITIONS), block.data());
    ASSERT_EQ(special(f, 0x30, 0x01), "00");
    EXPECT_EQ(le16(0), 0x8002);
    EXPECT_EQ(le16(2), 40);
    EXPECT_EQ(le16(4), 510);  // 512-byte nodes
  }
  IndexedFcd f(dir.file("x.dat"), dir.file("x.idx"), 3, 40, kPercentKeys);
  fill(f, 10);
  druv_put_ptr(&f.byte(DRUV_FC_KEY_DEFINITIONS), block.data());
  ASSERT_EQ(special(f, 0x30, 0x01), "00");
  EXPECT_EQ(le16(0), 2);
  EXPECT_EQ(le16(6), 10);  // ten slots, none free
  // Operation 31 describes the key of reference: number 1 is the second key, and 7 names no key of
  // this file.
  druv_put_be16(&f.byte(DRUV_FC_KEY_OF_REFERENCE), 1);
  ASSERT_EQ(special(f, 0x31, 0x01), "00");
  EXPECT_EQ(block[0] & 0x01, 1);  // duplicates
  EXPECT_EQ(le16(2), 1);
  EXPECT_EQ(le16(4), 8);  // offset
  EXPECT_EQ(le16(6), 4);  // length
  druv_put_be16(&f.byte(DRUV_FC_KEY_OF_REFERENCE), 7);
  EXPECT_EQ(special(f, 0x31, 0x01), "39");
}

}  // namespace
}  // namespace druv::testing
