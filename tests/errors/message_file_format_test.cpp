// The message-text formatter: printf conversions over typed arguments,
// position prefixes, and the formats it refuses.
#include "errors/message_file_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace druv::rtcore {
namespace {

// Each table row runs one format string through format_message and compares the whole optional
// result, so a refusal (nullopt) stays distinct from an empty text. The positions flag of a row
// decides whether a prefix such as 2$ selects an argument. Two further tests cover that prefix
// with the flag off, and the output limit.
struct Case {
  const char* format;
  std::vector<FormatArg> args;
  bool positions;
  std::optional<std::string> expected;
};

TEST(MessageFormat, ConversionsFormatLikePrintf) {
  // Missing arguments count as empty text or zero, so %s/%s/%s with only A gives A//. After a
  // positioned conversion a plain one carries on from there: %2$s %s over A, B, C gives B, then C.
  // A number is accepted by %s, but text is refused by %d.
  const std::vector<Case> cases = {
      {"%2$s-%1$s", {FormatArg::text("A"), FormatArg::text("B")}, true, "B-A"},
      {"%2$s %s", {FormatArg::text("A"), FormatArg::text("B"), FormatArg::text("C")}, true, "B C"},
      {"%s/%s/%s", {FormatArg::text("A")}, true, "A//"},
      {"%9$s|", {FormatArg::text("A")}, true, "|"},
      {"100%% %s", {FormatArg::text("x")}, false, "100% x"},
      {"[%5s][%-5s][%.2s]",
       {FormatArg::text("ab"), FormatArg::text("ab"), FormatArg::text("abc")},
       false,
       "[   ab][ab   ][ab]"},
      {"9/%03d (ANS74)", {FormatArg::number(13)}, false, "9/013 (ANS74)"},
      {"%c/%c (Alternate)",
       {FormatArg::character('3'), FormatArg::character('0')},
       false,
       "3/0 (Alternate)"},
      {"pc=%X %x %#x %o",
       {FormatArg::unsigned_number(0xBEEF), FormatArg::number(255), FormatArg::number(16),
        FormatArg::number(8)},
       false,
       "pc=BEEF ff 0x10 10"},
      {"%d %+d %05d %-4d|",
       {FormatArg::number(-7), FormatArg::number(7), FormatArg::number(42), FormatArg::number(3)},
       false,
       "-7 +7 00042 3   |"},
      {"%u %ld",
       {FormatArg::unsigned_number(4000000000u), FormatArg::number(5)},
       false,
       "4000000000 5"},
      {"(%s API error %d)",
       {FormatArg::text("R"), FormatArg::unsigned_number(1006)},
       false,
       "(R API error 1006)"},
      {"%s", {FormatArg::number(12)}, false, "12"},
      {"%d", {}, false, "0"},
      // Refused formats.
      {"%n", {FormatArg::text("A")}, true, std::nullopt},
      {"%*d", {FormatArg::number(1)}, false, std::nullopt},
      {"%f", {FormatArg::number(1)}, false, std::nullopt},
      {"%d", {FormatArg::text("A")}, true, std::nullopt},
      {"tail %", {}, false, std::nullopt},
      {"%99999s", {FormatArg::text("A")}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // The limit of 4096 is above the length of every expected text, so no accepted row is cut. The
    // width 99999 exceeds it and is refused, not cut.
    EXPECT_EQ(format_message(c.format, c.args, {.positions = c.positions, .max_output = 4096}),
              c.expected)
        << c.format;
  }
}

TEST(MessageFormat, PositionPrefixIsTextWithoutPositions) {
  std::vector<FormatArg> args = {FormatArg::text("A")};
  // Without positions, "1$" is not a prefix: "%1$s" is refused ('$' is no conversion).
  EXPECT_EQ(format_message("%1$s", args, {.positions = false, .max_output = 4096}), std::nullopt);
}

TEST(MessageFormat, OutputIsCutAtTheLimit) {
  std::string long_text(100, 'x');
  std::vector<FormatArg> args = {FormatArg::text(long_text)};
  // Uncut, the result would have 300 characters. The first insert alone passes the limit, and the
  // cut text still counts as a success.
  auto out = format_message("%s%s%s", args, {.positions = false, .max_output = 10});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, std::string(10, 'x'));
}

}  // namespace
}  // namespace druv::rtcore
