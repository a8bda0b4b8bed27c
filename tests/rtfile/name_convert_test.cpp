// Conversions between COBOL name items and texts, on their own (with quote
// and escape characters given) and through CBL_FILENAME_CONVERT.
#include "rtfile/names/name_convert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "druv/files.h"

namespace druv::rtfile {
namespace {

// Checks the conversion between the COBOL item form of a file name, which may be quoted and
// escaped, and the plain NUL-ended text. scan_item goes from item to text, text_to_item and
// item_length go the other way, and a round trip joins the two. The later tests reach the same
// conversions through CBL_FILENAME_CONVERT, where a flag byte picks the direction and the return
// value carries the outcome. In a NameChars the quote comes first and the escape second, and a NUL
// as escape leaves backslashes ordinary.
constexpr NameChars kQuote{'"', '\0'};
constexpr NameChars kQuoteAndEscape{'"', '\\'};

// consumed counts item characters, quotes and escapes included, so it can exceed the length of
// text. It is compared only when ok is set, while text is compared for failures too and must then
// be empty.
struct ItemCase {
  const char* item;
  NameChars chars;
  unsigned flags;
  bool ok;
  const char* text;
  std::size_t consumed;
};

class ItemToText : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemToText, ConvertsAsDescribed) {
  const ItemCase& c = GetParam();
  std::array<char, kNameBufferSize> target{};
  // The zeroed buffer would already compare equal to an empty text, so this mark shows that the
  // scan itself wrote the terminator, also on failure.
  target[0] = 'X';
  const ItemScan scan = scan_item(c.item, target, c.flags, c.chars);
  EXPECT_EQ(scan.ok, c.ok) << c.item;
  EXPECT_STREQ(target.data(), c.text) << c.item;
  if (c.ok) {
    EXPECT_EQ(scan.consumed, c.consumed) << c.item;
    EXPECT_EQ(scan.length, std::strlen(c.text));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ItemToText,
                         ::testing::Values(ItemCase{"abc.dat   ", kQuote, 0, true, "abc.dat", 7},
                                           ItemCase{"abc", kQuote, 0, true, "abc", 3},
                                           ItemCase{"a b", kQuote, 0, true, "a", 1},
                                           ItemCase{"a b", kQuote, kSpacesInName, true, "a b", 3},
                                           ItemCase{"\"my file\" rest", kQuote, 0, true, "my file",
                                                    9},
                                           ItemCase{"\"a\"\"b\"", kQuote, 0, true, "a\"b", 6},
                                           ItemCase{"a\"\"b", kQuote, 0, true, "ab", 4},
                                           ItemCase{"\"open", kQuote, 0, false, "", 0},
                                           ItemCase{"a\\ b", kQuoteAndEscape, 0, true, "a b", 4},
                                           ItemCase{"a\\\\b", kQuoteAndEscape, 0, true, "a\\b", 4},
                                           ItemCase{"a\\\"b", kQuoteAndEscape, 0, true, "a\"b", 4},
                                           ItemCase{"a\\b", kQuote, 0, true, "a\\b", 3},
                                           ItemCase{"", kQuote, 0, true, "", 0}));

TEST(ItemToText, StopsAtNul) {
  const char item[] = {'a', 'b', '\0', 'c', 'd'};
  std::array<char, kNameBufferSize> target{};
  // The length of 5 is given explicitly because a view made from a C string would end at the NUL
  // and prove nothing about the scan.
  const ItemScan scan = scan_item(std::string_view(item, 5), target, 0, kQuote);
  ASSERT_TRUE(scan.ok);
  EXPECT_STREQ(target.data(), "ab");
  EXPECT_EQ(scan.consumed, 2u);
}

TEST(ItemToText, TargetTooSmallEmptiesItAndFails) {
  std::array<char, 4> target{'z', 'z', 'z', 'z'};
  // Four characters and the terminator need 5 bytes, so no part of the name is kept. Three
  // characters need exactly 4 and fit.
  const ItemScan scan = scan_item("abcd", target, 0, kQuote);
  EXPECT_FALSE(scan.ok);
  EXPECT_EQ(target[0], '\0');
  EXPECT_EQ(conversion_result(scan), 0u);
  const ItemScan fits = scan_item("abc", target, 0, kQuote);
  EXPECT_TRUE(fits.ok);
  EXPECT_STREQ(target.data(), "abc");
}

TEST(ItemToText, MeasureOnlyCopiesNothing) {
  std::array<char, 2> target{'q', '\0'};
  // The text would be a bc, 4 characters without the quotes, and the 2-byte target does not make
  // measuring fail.
  const ItemScan scan = scan_item("\"a b\"c", target, kMeasureOnly, kQuote);
  EXPECT_TRUE(scan.ok);
  EXPECT_EQ(scan.length, 4u);
  EXPECT_EQ(target[0], 'q');
}

TEST(ItemToText, FindModeSkipsQuotedCharacters) {
  // Positions count from 1 over the raw item: the semicolon at 3 is quoted, so the one at 6 is
  // found. A result of 0 means none.
  EXPECT_EQ(scan_item("\"a;b\";c", {}, kFindMode, kQuote, ";").found, 6u);
  EXPECT_EQ(scan_item("abc", {}, kFindMode, kQuote, ";").found, 0u);
  EXPECT_EQ(scan_item("ab c;", {}, kFindMode, kQuote, ";").found, 0u);  // the space ends it
}

struct TextCase {
  const char* text;
  NameChars chars;
  const char* item;
};

class TextToItem : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextToItem, WritesTheCanonicalForm) {
  const TextCase& c = GetParam();
  std::array<char, 40> target{};
  // The fill shows how far the writer went: a single space after the item, and no padding of the
  // rest.
  target.fill('#');
  const std::optional<std::size_t> written = text_to_item(c.text, target, c.chars);
  ASSERT_TRUE(written);
  EXPECT_EQ(std::string(target.data(), *written), c.item);
  EXPECT_EQ(target[*written], ' ');  // one space follows when there is room
  EXPECT_EQ(target[*written + 1], '#');
  EXPECT_EQ(item_length(c.text, c.chars), *written);
}

// A space or a quote forces quotes around the text, while an escape character alone is just
// doubled.
INSTANTIATE_TEST_SUITE_P(Cases, TextToItem,
                         ::testing::Values(TextCase{"abc", kQuote, "abc"},
                                           TextCase{"my file", kQuote, "\"my file\""},
                                           TextCase{"a\"b", kQuote, "\"a\"\"b\""},
                                           TextCase{"a\\b", kQuoteAndEscape, "a\\\\b"},
                                           TextCase{"a b\\", kQuoteAndEscape, "\"a b\\\\\""}));

TEST(TextToItem, TooSmallTargetStartsWithASpace) {
  std::array<char, 4> target{'x', 'x', 'x', 'x'};
  EXPECT_FALSE(text_to_item("a b", target, kQuote));  // needs 5
  // Failure in this direction leaves a leading space, where the item-to-text direction leaves a
  // NUL.
  EXPECT_EQ(target[0], ' ');
  std::array<char, 3> exact{};
  ASSERT_EQ(text_to_item("abc", exact, kQuote), 3u);  // no room for the space: none written
  EXPECT_EQ(std::string(exact.data(), 3), "abc");
}

TEST(TextToItem, RoundTripsThroughItemToText) {
  // The last text starts with a quote and ends with a space, which an unquoted item would lose.
  for (const char* text : {"plain", "with space", "q\"uote", "e\\scape", "\" both \\ "}) {
    std::array<char, 64> item{};
    const auto written = text_to_item(text, item, kQuoteAndEscape);
    ASSERT_TRUE(written) << text;
    std::array<char, kNameBufferSize> back{};
    const ItemScan scan =
        scan_item(std::string_view(item.data(), *written), back, 0, kQuoteAndEscape);
    ASSERT_TRUE(scan.ok) << text;
    EXPECT_STREQ(back.data(), text);
  }
}

TEST(FilenameConvert, ItemToTextWithUpperCase) {
  const std::uint8_t flags = DRUV_CONVERT_UPPER;
  char out[32];
  // The result is the 13 item characters consumed, both quotes included, not the 11 of the text.
  EXPECT_EQ(CBL_FILENAME_CONVERT(&flags, "\"my file.dat\" x", out, 15, sizeof out), 13);
  EXPECT_STREQ(out, "MY FILE.DAT");
}

TEST(FilenameConvert, SpacesFlagKeepsSpaces) {
  const std::uint8_t flags = DRUV_CONVERT_SPACES;
  char out[32];
  EXPECT_EQ(CBL_FILENAME_CONVERT(&flags, "a b c", out, 5, sizeof out), 5);
  EXPECT_STREQ(out, "a b c");
}

TEST(FilenameConvert, UnbalancedQuotesGiveZero) {
  const std::uint8_t flags = 0;
  char out[32] = "unchanged";
  // Spaces do not end an open quotation, so the scan reaches the end of the 7 characters without a
  // closing quote.
  EXPECT_EQ(CBL_FILENAME_CONVERT(&flags, "\"abc   ", out, 7, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

TEST(FilenameConvert, NamesOf260CharactersDoNotFit) {
  const std::uint8_t flags = 0;
  const std::string name(260, 'n');
  char out[kNameBufferSize];
  // Both calls pass the same characters; the stated item length alone decides, since 260 leave no
  // room for the terminator.
  EXPECT_EQ(CBL_FILENAME_CONVERT(&flags, name.c_str(), out, 260, sizeof out), 0);
  EXPECT_EQ(CBL_FILENAME_CONVERT(&flags, name.c_str(), out, 259, sizeof out), 259);
}

TEST(NameFromItem, UnstatedLengthRefusesLongNamesInsteadOfCuttingThem) {
  const std::string too_long = std::string(260, 'n') + " ";
  EXPECT_FALSE(name_from_item(too_long.c_str()));
  const std::string longest = std::string(259, 'n') + " ";
  const std::optional<FileName> name = name_from_item(longest.c_str());
  ASSERT_TRUE(name);
  EXPECT_EQ(name->size(), 259u);
  EXPECT_EQ(name_from_item("short\0garbage")->view(), "short");
}

TEST(FilenameConvert, OutputLengthZeroMeasures) {
  const std::uint8_t flags = 0;
  // With an output length of 0 the output pointer may be null, and the result is the size found.
  EXPECT_EQ(CBL_FILENAME_CONVERT(&flags, "abc def", nullptr, 7, 0), 3);
  const std::uint8_t to_item = DRUV_CONVERT_TO_ITEM;
  EXPECT_EQ(CBL_FILENAME_CONVERT(&to_item, "a b", nullptr, 0, 0), 5);
}

TEST(FilenameConvert, TextToItemQuotesAndPads) {
  const std::uint8_t flags = DRUV_CONVERT_TO_ITEM | DRUV_CONVERT_UPPER;
  char out[12];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(CBL_FILENAME_CONVERT(&flags, "a b", out, 0, sizeof out), 5);
  EXPECT_EQ(std::string(out, 7), "\"A B\" #");
  char small[4];
  // Here failure is -1, whereas a failed item-to-text conversion returns 0.
  EXPECT_EQ(CBL_FILENAME_CONVERT(&flags, "a b", small, 0, sizeof small), -1);
  EXPECT_EQ(small[0], ' ');
}

TEST(FilenameConvert, FindModeReturnsThePosition) {
  const std::uint8_t flags = DRUV_CONVERT_FIND;
  // In find mode the output argument is an input: it holds the characters to look for, and the
  // first match is the backslash at position 4.
  char set[] = "\\/";
  EXPECT_EQ(CBL_FILENAME_CONVERT(&flags, "dir\\name", set, 8, sizeof set), 4);
  EXPECT_EQ(CBL_FILENAME_CONVERT(&flags, "name", set, 4, sizeof set), 0);
}

}  // namespace
}  // namespace druv::rtfile
