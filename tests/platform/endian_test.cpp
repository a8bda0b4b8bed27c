/*
 * Checks that big-endian stores and loads agree for widths 1 to 8, and that the fixed-width forms
 * match the generic one.
 */
#include "platform/endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace druv::platform {
namespace {

TEST(Endian, RoundTripsEveryWidthMostSignificantByteFirst) {
  std::array<std::uint8_t, 10> buffer{};
  for (std::size_t width = 1; width <= 8; ++width) {
    buffer.fill(0xEE);
    // Keeps the top `width` bytes: width 3 shifts by 40 and leaves 0x010203, so the first stored
    // byte is 01 at any width. The 0xEE bytes on both sides reveal overruns.
    const std::uint64_t value = 0x0102030405060708ULL >> (8 * (8 - width));
    store_be(buffer.data() + 1, width, value);
    EXPECT_EQ(buffer[0], 0xEE) << "width " << width;
    EXPECT_EQ(buffer[1], 0x01) << "width " << width;
    EXPECT_EQ(buffer[1 + width], 0xEE) << "width " << width;
    EXPECT_EQ(load_be(buffer.data() + 1, width), value) << "width " << width;
  }
}

TEST(Endian, FixedWidthsMatchTheGenericForm) {
  std::array<std::uint8_t, 8> b{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_EQ(load_be16(b.data()), 0x1234);
  EXPECT_EQ(load_be32(b.data()), 0x12345678u);
  EXPECT_EQ(load_be64(b.data()), 0x123456789ABCDEF0ULL);
  store_be32(b.data(), 0xCAFEBABE);
  EXPECT_EQ(load_be(b.data(), 4), 0xCAFEBABEu);
}

}  // namespace
}  // namespace druv::platform
