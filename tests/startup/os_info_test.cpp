// CBL_GET_OS_INFO: the block length rules and the table of values.
#include "startup/os_info.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "druv/runtime.h"
#include "platform/endian.h"
#include "platform/host_module.h"

namespace druv::rtcore {
namespace {

constexpr std::uint8_t kUntouched = 0xEE;

// Forty bytes are more than the 23 that a full copy reaches (2 for the length and 21 values), so a
// write past the end stays inside the array and shows up as a changed filler byte.
std::array<std::uint8_t, 40> block_of_length(std::uint16_t length) {
  std::array<std::uint8_t, 40> block;
  block.fill(kUntouched);
  platform::store_be16(block.data(), length);
  return block;
}

TEST(CblGetOsInfo, CopiesAsManyBytesAsTheLengthAllows) {
  struct Case {
    std::uint16_t length;
    std::int32_t result;
    std::size_t copied;
  };
  // The length counts its own two bytes, so length - 2 values are copied, with 21 as the ceiling:
  // 15 gives 13, 23 gives 21, and 24 would give 22 but is cut to 21. Lengths 0 to 2 leave no room
  // for a value and fail.
  const Case cases[] = {{0, -1, 0},  {1, -1, 0},  {2, -1, 0},  {3, 0, 1},      {15, 0, 13},
                        {18, 0, 16}, {23, 0, 21}, {24, 0, 21}, {0xFFFF, 0, 21}};
  for (const Case& c : cases) {
    std::array<std::uint8_t, 40> block = block_of_length(c.length);
    EXPECT_EQ(CBL_GET_OS_INFO(block.data()), c.result) << c.length;
    EXPECT_EQ(platform::load_be16(block.data()), c.length) << "length kept";
    const OsInformation info = os_information();
    for (std::size_t i = 0; i < c.copied; ++i) EXPECT_EQ(block[2 + i], info[i]) << c.length;
    for (std::size_t i = 2 + c.copied; i < block.size(); ++i)
      EXPECT_EQ(block[i], kUntouched) << c.length << " byte " << i;
  }
}

TEST(CblGetOsInfo, FifteenByteBlockHoldsTheFirstThirteenValues) {
  std::array<std::uint8_t, 40> block = block_of_length(15);
  ASSERT_EQ(CBL_GET_OS_INFO(block.data()), 0);
  const OsInformation info = os_information();
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(block[2 + i], info[i]) << i;
  EXPECT_EQ(block[15], kUntouched);
}

TEST(CblGetOsInfo, FixedValuesAndTheKernelVersion) {
  const OsInformation info = os_information();
  EXPECT_EQ(info[0], 131);
  EXPECT_EQ(info[1], 10);
  EXPECT_EQ(info[2], 128);
  const platform::KernelVersion version = platform::kernel_version();
  EXPECT_EQ(info[3], version.minor);
  EXPECT_EQ(info[4], version.major);
  EXPECT_GT(info[4], 0);
  EXPECT_TRUE(info[5] == 0 || info[5] == 3);
  // These bytes depend on the host, so the test checks how they agree with each other: 0 goes with
  // 0, and 3 goes with a value above 1.
  if (info[5] == 0) {
    EXPECT_EQ(info[6], 0);
  } else {
    EXPECT_GT(info[6], 1);
  }
  EXPECT_NE(platform::load_be16(&info[7]), 0);
  EXPECT_EQ(info[11], 0);  // a console program
  EXPECT_EQ(info[12], 0);
  EXPECT_EQ(info[13], 0);
  EXPECT_EQ(info[14], 0);
  EXPECT_EQ(info[15], 1);
  for (std::size_t i = 16; i < info.size(); ++i) EXPECT_EQ(info[i], 0) << i;
}

TEST(CblGetOsInfo, CodePagesOfCharacterSets) {
  struct Case {
    const char* codeset;
    std::uint16_t code_page;
  };
  // An ISO 8859 part n maps to 28590 + n, so part 15 gives 28605. Part 10 and CP1249 have a
  // familiar form but still give 0, so the number itself must be a known one.
  const Case cases[] = {
      {"UTF-8", 65001},       {"utf8", 65001},      {"ANSI_X3.4-1968", 20127},
      {"ISO-8859-1", 28591},  {"ISO8859-9", 28599}, {"ISO-8859-15", 28605},
      {"ISO-8859-13", 28603}, {"CP1252", 1252},     {"windows-1250", 1250},
      {"KOI8-R", 20866},      {"EUC-JP", 20932},    {"BIG5", 950},
      {"ISO-8859-10", 0},     {"CP1249", 0},        {"", 0},
      {"VISCII", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(code_page_for_codeset(c.codeset), c.code_page) << c.codeset;
}

TEST(CblGetOsInfo, CountryCodesFromDiallingPrefixes) {
  struct Case {
    const char* prefix;
    std::uint16_t code;
  };
  // Anything that is not a usable number falls back to 1. 99999 does not fit in 16 bits and must
  // not wrap round to 34463.
  const Case cases[] = {{"49", 49}, {"1", 1}, {"358", 358}, {"", 1},
                        {"4x", 1},  {"0", 1}, {"99999", 1}};
  for (const Case& c : cases) EXPECT_EQ(country_code_for_prefix(c.prefix), c.code) << c.prefix;
}

}  // namespace
}  // namespace druv::rtcore
