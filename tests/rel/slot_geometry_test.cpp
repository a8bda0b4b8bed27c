// Slot geometry, trailers, empty slots and slot images of relative files.
#include "xfh/rel/slot_geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "xfh/rel/slot_image.h"

namespace druv::xfh::rel {
namespace {

// Checks the arithmetic that places numbered records in fixed-size slots, and the bytes those
// slots hold. Each test derives a geometry from layout inputs with make_slot_geometry and compares
// offsets, counts and trailers with literal values. The image tests go on to pass that geometry to
// build_record_slot and decode_slot, so the buffer size and the place of every byte follow from
// it. The tests share no state, and GeometryCase supplies the rows for the parameterised one.
struct GeometryCase {
  const char* name;
  SlotLayoutInputs in;
  std::uint64_t data_start;
  std::uint32_t header_size;
  std::uint32_t data_size;
  std::uint32_t trailer_size;
  std::uint32_t slot_size;
};

class SlotGeometryTable : public ::testing::TestWithParam<GeometryCase> {};

// Offsets are computed from the expected columns rather than from g, so a wrong field cannot
// cancel itself out. Record numbers start at 1, hence two slot sizes before record 3, and the last
// byte of slot 7 must still map to 7.
TEST_P(SlotGeometryTable, MatchesTheLayout) {
  const GeometryCase& c = GetParam();
  const SlotGeometry g = make_slot_geometry(c.in);
  EXPECT_EQ(g.data_start, c.data_start);
  EXPECT_EQ(g.header_size, c.header_size);
  EXPECT_EQ(g.data_size, c.data_size);
  EXPECT_EQ(g.trailer_size, c.trailer_size);
  EXPECT_EQ(g.slot_size, c.slot_size);
  EXPECT_EQ(g.slot_offset(1), c.data_start);
  EXPECT_EQ(g.slot_offset(3), c.data_start + 2 * c.slot_size);
  EXPECT_EQ(g.record_number(g.slot_offset(7)), 7u);
  EXPECT_EQ(g.record_number(g.slot_offset(7) + c.slot_size - 1), 7u);
}

// The slot size is header plus data plus trailer, as in 2 + 100 + 2 = 104. The header grows from 2
// to 4 bytes when the data size reaches 4095. The stored size decides this: 3970 compressed bytes
// need room for 4095 and so take the long header.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SlotGeometryTable,
    ::testing::Values(GeometryCase{"fixed10", {false, 0, 10, false}, 0, 0, 10, 2, 12},
                      GeometryCase{"fixed10_lf", {false, 0, 10, true}, 0, 0, 10, 1, 11},
                      GeometryCase{"variable100", {true, 0, 100, false}, 128, 2, 100, 2, 104},
                      GeometryCase{"variable4094", {true, 0, 4094, false}, 128, 2, 4094, 2, 4098},
                      GeometryCase{"variable4095", {true, 0, 4095, false}, 128, 4, 4095, 2, 4101},
                      GeometryCase{"variable5000", {true, 0, 5000, true}, 128, 4, 5000, 1, 5005},
                      // Compressed records need room for their longest stored form.
                      GeometryCase{"compressed_fixed64", {false, 1, 64, false}, 128, 2, 66, 2, 70},
                      GeometryCase{
                          "compressed3970", {true, 3, 3970, false}, 128, 4, 4095, 2, 4101}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SlotGeometry, RecordThreeOfAFixedFileOfTenStartsAt24) {
  const SlotGeometry g = make_slot_geometry({false, 0, 10, false});
  EXPECT_EQ(g.slot_size, 12u);
  EXPECT_EQ(g.slot_offset(3), 24u);
  EXPECT_EQ(g.trailer_offset(), 10u);
  EXPECT_EQ(g.presence_offset(), 11u);
}

// A slot is 2 + 10 + 2 = 14 bytes, so a file of 142 bytes holds one whole slot, and byte 143
// begins a second. Offset 0 lies before the data start and is no slot start.
TEST(SlotGeometry, CountsSlotsBegunAndWhole) {
  const SlotGeometry g = make_slot_geometry({true, 0, 10, false});  // 14-byte slots at 128
  EXPECT_EQ(g.slots_begun(0), 0u);
  EXPECT_EQ(g.slots_begun(128), 0u);
  EXPECT_EQ(g.slots_begun(128 + 14), 1u);
  EXPECT_EQ(g.whole_slots(128 + 14), 1u);
  EXPECT_EQ(g.slots_begun(128 + 15), 2u);  // the second slot is cut short
  EXPECT_EQ(g.whole_slots(128 + 15), 1u);
  EXPECT_TRUE(g.is_slot_start(128 + 14));
  EXPECT_FALSE(g.is_slot_start(128 + 15));
  EXPECT_FALSE(g.is_slot_start(0));
}

// Only the last trailer byte tells a record from an empty slot; with CR LF the 0x0D stays in both.
TEST(SlotGeometry, TrailersMarkPresence) {
  const SlotGeometry crlf = make_slot_geometry({false, 0, 4, false});
  const SlotGeometry lf = make_slot_geometry({false, 0, 4, true});
  EXPECT_EQ(crlf.present_trailer().bytes, (std::array<std::uint8_t, 2>{0x0D, 0x0A}));
  EXPECT_EQ(crlf.empty_trailer().bytes, (std::array<std::uint8_t, 2>{0x0D, 0x00}));
  EXPECT_EQ(lf.present_trailer().view().size(), 1u);
  EXPECT_EQ(lf.present_trailer().bytes[0], 0x0A);
  EXPECT_EQ(lf.empty_trailer().bytes[0], 0x00);
  EXPECT_TRUE(presence_byte_marks_record(0x0A));
  EXPECT_FALSE(presence_byte_marks_record(0x00));
}

TEST(SlotGeometry, EmptySlotsCarryOnlyTheEmptyTrailer) {
  const SlotGeometry g = make_slot_geometry({false, 0, 3, false});
  // The 0xEE filling exposes any byte that fill_empty_slots leaves unwritten.
  std::vector<std::uint8_t> out(3 * g.slot_size, 0xEE);
  fill_empty_slots(g, out);
  const std::vector<std::uint8_t> expected = {0, 0, 0, 0x0D, 0, 0, 0, 0, 0x0D, 0, 0, 0, 0, 0x0D, 0};
  EXPECT_EQ(out, expected);
}

TEST(SlotImage, FixedSlotIsDataAndCrLf) {
  const SlotGeometry g = make_slot_geometry({false, 0, 4, false});
  const std::vector<std::uint8_t> data = {'A', 'B', 'C', 'D'};
  std::vector<std::uint8_t> out(g.slot_size);
  ASSERT_TRUE(build_record_slot(g, data, 4, out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 0x0D, 0x0A}));
  const SlotContents c = decode_slot(g, out);
  EXPECT_EQ(c.kind, SlotKind::kRecord);
  EXPECT_EQ(c.stored_length, 4u);
}

// The length 3 lives only in the header. The whole data area is still copied, question marks
// included, and decoding cuts it back to XYZ.
TEST(SlotImage, VariableSlotCarriesAUserRecordHeader) {
  const SlotGeometry g = make_slot_geometry({true, 0, 6, true});
  const std::vector<std::uint8_t> data = {'X', 'Y', 'Z', '?', '?', '?'};
  std::vector<std::uint8_t> out(g.slot_size);
  ASSERT_TRUE(build_record_slot(g, data, 3, out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x40, 0x03, 'X', 'Y', 'Z', '?', '?', '?', 0x0A}));
  const SlotContents c = decode_slot(g, out);
  ASSERT_EQ(c.kind, SlotKind::kRecord);
  EXPECT_EQ(std::vector<std::uint8_t>(c.stored.begin(), c.stored.end()),
            (std::vector<std::uint8_t>{'X', 'Y', 'Z'}));
}

// The long header keeps its length in the last two bytes, high byte first: 0x13 * 256 + 0x87 =
// 4999.
TEST(SlotImage, LongHeadersFromALimitOf4095) {
  const SlotGeometry g = make_slot_geometry({true, 0, 5000, false});
  std::vector<std::uint8_t> data(5000, 'q');
  std::vector<std::uint8_t> out(g.slot_size);
  ASSERT_TRUE(build_record_slot(g, data, 4999, out));
  EXPECT_EQ(out[0], 0x40);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0x13);
  EXPECT_EQ(out[3], 0x87);
  EXPECT_EQ(decode_slot(g, out).stored_length, 4999u);
}

// The edits add up, which pins the order of the checks: presence byte first, then record type,
// then length. The length 9 exceeds the limit of 4 throughout, yet the later results hide it.
TEST(SlotImage, DamagedVariableSlotsAreReported) {
  const SlotGeometry g = make_slot_geometry({true, 0, 4, false});
  std::vector<std::uint8_t> slot = {0x40, 0x09, 1, 2, 3, 4, 0x0D, 0x0A};
  EXPECT_EQ(decode_slot(g, slot).kind, SlotKind::kTooLong);
  slot[0] = 0x20;
  EXPECT_EQ(decode_slot(g, slot).kind, SlotKind::kWrongType);
  slot[7] = 0x00;
  EXPECT_EQ(decode_slot(g, slot).kind, SlotKind::kEmpty);
}

// A slot here needs 8 bytes and holds at most 4 of data, so a 7-byte buffer and a length of 5 are
// both refused.
TEST(SlotImage, RefusesWhatDoesNotFit) {
  const SlotGeometry g = make_slot_geometry({true, 0, 4, false});
  std::vector<std::uint8_t> small(g.slot_size - 1);
  std::vector<std::uint8_t> out(g.slot_size);
  EXPECT_FALSE(build_record_slot(g, {}, 1, small));
  EXPECT_FALSE(build_record_slot(g, {}, 5, out));
}

}  // namespace
}  // namespace druv::xfh::rel
