// Key comparison: every component type, descending parts, split keys, the
// compare length, counters, collating sequences and the locale collation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "idx/tree_test_support.h"
#include "xfh/idx/key_compare.h"

namespace druv::xfh::idx {
namespace {

using testing::describe;
using testing::PartSpec;

// Shifting the bits out puts the lowest byte first whatever the host's byte order: 1.5f is
// 0x3FC00000 and becomes 00 00 C0 3F.
std::string le_float(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(bits >> (8 * i));
  return s;
}

// Turns the byte order round: 'a' (97) maps to 158 and 'b' (98) to 157, so "a" sorts after "b".
std::array<std::uint8_t, 256> reversed_table() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(255 - i);
  return t;
}

// Each row gives two encoded values and the sign their comparison must have; the result has to be
// exactly -1, 0 or 1.
TEST(KeyCompare, TypesFlagsAndLengthsOrderAsTheirValues) {
  static const auto kReversed = reversed_table();
  struct Case {
    const char* name;
    std::vector<PartSpec> parts;
    std::string a, b;
    int expected;
    std::uint32_t length = 0;  // 0: the whole value
    CollationRules collation{};
    // 0x40 adds a two-byte counter behind the key, so the values in such rows are two bytes longer
    // than their parts.
    std::uint8_t key_flags = 0;
  };
  // The length is given because the literal starts with NUL bytes, which would otherwise end the
  // string. Read lowest byte first it is 0x7FC00000, a quiet NaN.
  const std::string nan_bits("\x00\x00\xc0\x7f", 4);
  // Some rows worked out: packed 12 3D is -123 and 00 1C is +1, so the first is lower. Overpunched
  // "1J" is -11 and "1K" is -12, so the first is higher. With length 3, "aaza" against "aayb" is
  // decided by z against y in the descending part, which turns 1 into -1, and the last byte is not
  // looked at.
  const Case cases[] = {
      {"bytes", {{3}}, "abc", "abd", -1},
      {"bytes are unsigned", {{1}}, "\xff", "\x01", 1},
      {"caseless equal", {{3, 0, 0x40}}, "abc", "ABC", 0},
      {"caseless order", {{3, 0, 0x40}}, "abc", "ABD", -1},
      {"caseless EBCDIC", {{2, 0, 0x40}}, "\x81\x99", "\xc1\xd9", 0, 0, {nullptr, 0, CharacterSet::kEbcdic}},
      {"EBCDIC letters differ in ASCII", {{1, 0, 0x40}}, "\x81", "\xc1", -1},
      {"descending", {{1, 0x40, 0}}, "a", "b", 1},
      {"split key, second part descending", {{2}, {2, 0x40, 0}}, "aazz", "aayy", -1},
      {"split key, first part decides", {{2}, {2, 0x40, 0}}, "abaa", "aazz", 1},
      {"compare length cuts", {{4}}, "abcx", "abcy", 0, 3},
      {"compare length cuts a part", {{2}, {2, 0x40, 0}}, "aaza", "aayb", -1, 3},
      {"native unsigned", {{2, 0, 0xA3}}, std::string("\x01\x00", 2), std::string("\x00\x01", 2), -1},
      {"signed big-endian", {{1, 0, 0xE0}}, "\xff", "\x01", -1},
      {"signed big-endian, both negative", {{1, 0, 0xE0}}, "\x80", "\xff", -1},
      {"packed decimal sign", {{2, 0, 0xE1}}, "\x12\x3d", std::string("\x00\x1c", 2), -1},
      {"packed decimal, both negative", {{2, 0, 0xE1}}, "\x12\x3d", "\x01\x2d", -1},
      {"packed decimal, only D is negative", {{2, 0, 0xE1}}, "\x12\x3b", "\x01\x2c", 1},
      {"native signed", {{2, 0, 0xE3}}, "\xff\xff", std::string("\x01\x00", 2), -1},
      {"native signed, both negative", {{2, 0, 0xE3}}, std::string("\x00\xff", 2), "\xff\xff", -1},
      {"overpunch last, negative lower", {{2, 0, 0xC0}}, "1K", "12", -1},
      {"overpunch last, both negative", {{2, 0, 0xC0}}, "1J", "1K", 1},
      {"overpunch brace is zero", {{2, 0, 0xC0}}, "1}", "1K", 1},
      {"overpunch first", {{2, 0, 0xC2}}, "K1", "21", -1},
      {"trailing sign", {{3, 0, 0xC1}}, "12-", "01+", -1},
      {"trailing sign, both negative", {{3, 0, 0xC1}}, "12-", "01-", -1},
      {"leading sign", {{3, 0, 0xC3}}, "-12", "+01", -1},
      {"float", {{4, 0, 0xE4}}, le_float(1.5f), le_float(-2.0f), 1},
      {"float, not a number after numbers", {{4, 0, 0xE4}}, nan_bits, le_float(1e30f), 1},
      {"collating sequence", {{1}}, "a", "b", 1, 0, {&kReversed, 0, CharacterSet::kAscii}},
      {"locale collation ends at NUL", {{4}}, std::string("ab\0x", 4), std::string("ab\0y", 4), 0, 0, {nullptr, 1, CharacterSet::kAscii}},
      {"counter after an equal key", {{2}}, std::string("ab\x00\x01", 4), std::string("ab\x00\x02", 4), -1, 0, {}, 0x40},
      {"counter after a caseless key", {{2, 0, 0x40}}, std::string("AB\x00\x03", 4), std::string("ab\x00\x02", 4), 1, 0, {}, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyFormatOptions options;
    options.collation = c.collation;
    const KeyFormat key =
        make_key_format(0, describe(c.parts, c.key_flags, 0, 1024), testing::small_geometry(), options);
    // Stops a row whose values do not match the key's width, since the comparison gets bare
    // pointers and cannot tell how long the strings are.
    ASSERT_EQ(c.a.size(), key.compare_width());
    const std::uint32_t length = c.length != 0 ? c.length : key.compare_width();
    const auto* a = reinterpret_cast<const std::uint8_t*>(c.a.data());
    const auto* b = reinterpret_cast<const std::uint8_t*>(c.b.data());
    EXPECT_EQ(compare_keys(key, a, b, length), c.expected);
    // Swapping the operands must turn the sign round; rows that expect 0 stay equal in both
    // directions.
    EXPECT_EQ(compare_keys(key, b, a, length), -c.expected);
  }
}

}  // namespace
}  // namespace druv::xfh::idx
