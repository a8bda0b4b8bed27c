// The validity rules of the stripe settings, one table of cases per tag, and
// the order in which the tags are read for the layer defaults and for one
// file.
#include "stripe/settings.h"

#include <gtest/gtest.h>

#include "stripe_test_support.h"

namespace druv::stripe {
namespace {

using testing::TableSource;

// The expected settings are given for invalid values too, since a rule may store a replacement and
// still report the value as invalid.
struct TagCase {
  const char* tag;
  const char* value;
  bool valid;
  StripeSettings expected;  // starting from the built-in defaults
};

StripeSettings with(bool striping, std::uint32_t size, std::uint32_t files, std::uint32_t digits,
                    std::uint32_t type) {
  return StripeSettings{striping, size, files, digits, type};
}

// Striping off, stripes of 1073741824 bytes, 16 files, 2 digits and name type 0, as the cases
// below spell out.
const StripeSettings kBuiltIn{};

// The rules differ in what a bad value does. A size below 65536 becomes 65536 and is invalid,
// while one too large for 32 bits is held at 4294967295 and is valid. A file count above 255
// becomes 255 and is invalid, but 0 or text leaves 16 and is valid. Digits outside 1 to 5 and a
// name type above 1 change nothing and are invalid. Words and numbers end at the first space, so a
// leading space leaves an empty word.
const TagCase kTagCases[] = {
    {"STRIPING", "ON", true, with(true, 1073741824, 16, 2, 0)},
    {"STRIPING", "on", true, with(true, 1073741824, 16, 2, 0)},
    {"STRIPING", "On  trailing", true, with(true, 1073741824, 16, 2, 0)},
    {"STRIPING", "OFF", true, kBuiltIn},
    {"STRIPING", "off", true, kBuiltIn},
    {"STRIPING", "ONE", false, kBuiltIn},
    {"STRIPING", "OFFX", false, kBuiltIn},
    {"STRIPING", "", false, kBuiltIn},
    {"STRIPING", " ON", false, kBuiltIn},
    {"MAXSTRIPESIZE", "65536", true, with(false, 65536, 16, 2, 0)},
    {"MAXSTRIPESIZE", "4294967295", true, with(false, 4294967295u, 16, 2, 0)},
    {"MAXSTRIPESIZE", "99999999999", true, with(false, 4294967295u, 16, 2, 0)},
    {"MAXSTRIPESIZE", "65535", false, with(false, 65536, 16, 2, 0)},
    {"MAXSTRIPESIZE", "0", false, with(false, 65536, 16, 2, 0)},
    {"MAXSTRIPESIZE", "", false, with(false, 65536, 16, 2, 0)},
    {"MAXSTRIPESIZE", "12ab", false, with(false, 65536, 16, 2, 0)},
    {"MAXSTRIPESIZE", "100000 rest", true, with(false, 100000, 16, 2, 0)},
    {"MAXSTRIPEFILES", "1", true, with(false, 1073741824, 1, 2, 0)},
    {"MAXSTRIPEFILES", "255", true, with(false, 1073741824, 255, 2, 0)},
    {"MAXSTRIPEFILES", "0", true, kBuiltIn},
    {"MAXSTRIPEFILES", "x", true, kBuiltIn},
    {"MAXSTRIPEFILES", "256", false, with(false, 1073741824, 255, 2, 0)},
    {"MAXSTRIPEDIGITS", "1", true, with(false, 1073741824, 16, 1, 0)},
    {"MAXSTRIPEDIGITS", "5", true, with(false, 1073741824, 16, 5, 0)},
    {"MAXSTRIPEDIGITS", "0", false, kBuiltIn},
    {"MAXSTRIPEDIGITS", "6", false, kBuiltIn},
    {"MAXSTRIPEDIGITS", "two", false, kBuiltIn},
    {"STRIPENAMETYPE", "0", true, kBuiltIn},
    {"STRIPENAMETYPE", "1", true, with(false, 1073741824, 16, 2, 1)},
    {"STRIPENAMETYPE", "2", false, kBuiltIn},
    {"STRIPENAMETYPE", "x", true, kBuiltIn},  // not numeric counts as 0
};

class TagRule : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagRule, AppliesTheValueOrItsReplacement) {
  const TagCase& c = GetParam();
  StripeSettings settings;
  const TagValue value = tag_value(c.value);
  const std::string tag = c.tag;
  // Starts as false, so a misspelt tag in the table, which would reach none of the rules, fails a
  // case that expects a valid value.
  bool valid = false;
  if (tag == "STRIPING") valid = apply_striping(value, settings);
  if (tag == "MAXSTRIPESIZE") valid = apply_max_stripe_size(value, settings);
  if (tag == "MAXSTRIPEFILES") valid = apply_max_stripe_files(value, settings);
  if (tag == "MAXSTRIPEDIGITS") valid = apply_max_stripe_digits(value, settings);
  if (tag == "STRIPENAMETYPE") valid = apply_name_type(value, settings);
  EXPECT_EQ(valid, c.valid);
  EXPECT_EQ(settings, c.expected);
}

// Test names must be unique and hold only letters, digits and underscores, and some values are
// empty or contain spaces. The tag and the case's index are used instead, as in STRIPING_0.
INSTANTIATE_TEST_SUITE_P(EveryRule, TagRule, ::testing::ValuesIn(kTagCases),
                         [](const ::testing::TestParamInfo<TagCase>& info) {
                           return std::string(info.param.tag) + "_" + std::to_string(info.index);
                         });

TEST(DigitCapacity, IsTheTableOfTheDigits) {
  // Indexed by the number of digits. Five digits give no more than four, 9999, and the counts
  // outside 1 to 5 give 0.
  const std::uint32_t expected[] = {0, 9, 99, 999, 9999, 9999, 0};
  for (std::uint32_t digits = 0; digits <= 6; ++digits) {
    EXPECT_EQ(digit_capacity(digits), expected[digits]) << digits;
  }
}

TEST(LayerDefaults, AbsentTagsKeepTheBuiltInDefaults) {
  TableSource source;
  const SettingsReading reading = read_layer_defaults(source);
  EXPECT_TRUE(reading.valid);
  EXPECT_EQ(reading.settings, kBuiltIn);
  // The order matters to the tests below: a reading that stops early is recognised by the tags it
  // did not ask for.
  const std::vector<std::string> order = {"STRIPING", "MAXSTRIPESIZE", "MAXSTRIPEFILES",
                                          "MAXSTRIPEDIGITS", "STRIPENAMETYPE"};
  EXPECT_EQ(source.asked(), order);
}

TEST(LayerDefaults, AnInvalidValueAmongTheFirstThreeStopsBeforeTheDigits) {
  // 10 is too small and is replaced by 65536, but the reading goes on to MAXSTRIPEFILES and takes
  // its 20. It then stops, so the 3 for the digits is not read and 2 stays.
  TableSource source{{{"XFH-DEFAULT", "MAXSTRIPESIZE"}, "10"},
                     {{"XFH-DEFAULT", "MAXSTRIPEFILES"}, "20"},
                     {{"XFH-DEFAULT", "MAXSTRIPEDIGITS"}, "3"}};
  const SettingsReading reading = read_layer_defaults(source);
  EXPECT_FALSE(reading.valid);
  // The replacement and the later valid value stay as defaults.
  EXPECT_EQ(reading.settings, with(false, 65536, 20, 2, 0));
  const std::vector<std::string> order = {"STRIPING", "MAXSTRIPESIZE", "MAXSTRIPEFILES"};
  EXPECT_EQ(source.asked(), order);
}

TEST(LayerDefaults, TheDigitCapacityMustHoldTheStripeFiles) {
  // The value 1 is valid by its own rule. The failure comes from the check of the two settings
  // together, and the digit stays stored.
  TableSource source{{{"XFH-DEFAULT", "MAXSTRIPEDIGITS"}, "1"}};
  const SettingsReading reading = read_layer_defaults(source);
  EXPECT_FALSE(reading.valid);  // 9 < 16
  EXPECT_EQ(reading.settings.max_stripe_digits, 1u);
}

TEST(FileSettings, StripingOffReadsNothingElse) {
  // A size of 1 would be invalid, so a valid result shows that it was not looked at. STRIPING is
  // absent here and the defaults have it off.
  TableSource source{{{"F.DAT", "MAXSTRIPESIZE"}, "1"}};
  const SettingsReading reading = read_file_settings(source, "F.DAT", kBuiltIn);
  EXPECT_TRUE(reading.valid);
  EXPECT_FALSE(reading.settings.striping);
  EXPECT_EQ(source.asked(), std::vector<std::string>{"STRIPING"});
}

TEST(FileSettings, AbsentTagsTakeTheLayerDefaults) {
  TableSource source{{{"F.DAT", "STRIPING"}, "ON"}};
  // The defaults have striping off, and the file's own ON overrides that, while the other four
  // values come from the defaults unchanged.
  const StripeSettings defaults = with(false, 100000, 8, 3, 1);
  const SettingsReading reading = read_file_settings(source, "F.DAT", defaults);
  EXPECT_TRUE(reading.valid);
  EXPECT_EQ(reading.settings, with(true, 100000, 8, 3, 1));
}

TEST(FileSettings, DefaultStripingOnAppliesToEveryFile) {
  TableSource source;
  const SettingsReading reading = read_file_settings(source, "ANY", with(true, 65536, 3, 2, 0));
  EXPECT_TRUE(reading.valid);
  EXPECT_TRUE(reading.settings.striping);
}

TEST(FileSettings, TheFirstInvalidValueEndsTheReading) {
  // The count of 300 is above 255, so the digits are not asked for. Unlike the layer defaults,
  // where the first three tags are read together, a file's reading ends at the failing tag itself.
  TableSource source{
      {{"F", "STRIPING"}, "ON"}, {{"F", "MAXSTRIPEFILES"}, "300"}, {{"F", "MAXSTRIPEDIGITS"}, "3"}};
  const SettingsReading reading = read_file_settings(source, "F", kBuiltIn);
  EXPECT_FALSE(reading.valid);
  const std::vector<std::string> order = {"STRIPING", "MAXSTRIPESIZE", "MAXSTRIPEFILES"};
  EXPECT_EQ(source.asked(), order);
}

TEST(FileSettings, InvalidStripingFails) {
  // A word that is neither ON nor OFF is an error for the file and is not taken as OFF.
  TableSource source{{{"F", "STRIPING"}, "ONE"}};
  EXPECT_FALSE(read_file_settings(source, "F", kBuiltIn).valid);
}

TEST(FileSettings, OneDigitCannotNumberSixteenStripes) {
  TableSource source{{{"F", "STRIPING"}, "ON"}, {{"F", "MAXSTRIPEDIGITS"}, "1"}};
  EXPECT_FALSE(read_file_settings(source, "F", kBuiltIn).valid);
  // One digit can number up to 9, so nine files fit where the default sixteen did not. The same
  // source is read again with only this tag added.
  source.set("F", "MAXSTRIPEFILES", "9");
  EXPECT_TRUE(read_file_settings(source, "F", kBuiltIn).valid);
}

// The directory ends at the first comma or space. Without a comma there is no size at all, which
// differs from a comma with a missing or small number: "/data/s1," and "/data/s1,10" both give
// 65536. The directory may be empty while a size is given.
TEST(StripeDirectory, DirectoryAndSize) {
  struct Case {
    const char* value;
    const char* directory;
    std::optional<std::uint32_t> size;
  };
  const Case cases[] = {
      {"/data/s1", "/data/s1", std::nullopt},
      {"/data/s1 comment", "/data/s1", std::nullopt},
      {"/data/s1,200000", "/data/s1", 200000u},
      {"/data/s1,200000 x", "/data/s1", 200000u},
      {"/data/s1,10", "/data/s1", 65536u},
      {"/data/s1,", "/data/s1", 65536u},
      {",70000", "", 70000u},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const TagValue value = tag_value(c.value);
    const StripeDirectory found = parse_stripe_directory(value);
    EXPECT_EQ(found.directory, c.directory) << c.value;
    EXPECT_EQ(found.size, c.size) << c.value;
  }
}

// Text that does not start with a digit counts as 0, so "-5" is 0 and not 5, and 4294967296, one
// more than 32 bits hold, is held at 4294967295.
TEST(ValueNumber, DigitsUpToTheFirstSpace) {
  EXPECT_EQ(value_number(tag_value("123 456")), 123u);
  EXPECT_EQ(value_number(tag_value("")), 0u);
  EXPECT_EQ(value_number(tag_value("-5")), 0u);
  EXPECT_EQ(value_number(tag_value("4294967296")), 4294967295u);
}

}  // namespace
}  // namespace druv::stripe
