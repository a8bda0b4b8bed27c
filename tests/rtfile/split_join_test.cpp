// CBL_SPLIT_FILENAME and CBL_JOIN_FILENAME over the SplitJoinBlock, and the
// classification and validation of names they rely on.
#include "rtfile/names/split_join.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "druv/files.h"
#include "platform/endian.h"
#include "rtfile/names/name_class.h"
#include "rtfile/names/split_join_block.h"
#include "rtfile_test_support.h"

namespace druv::rtfile {
namespace {

using platform::load_be16;
using platform::store_be16;

// Covers taking a file name apart, putting one together and classifying it. Split fills a block
// with offsets and lengths of path, base name and extension, and join reads the same fields to
// pick the parts out of its arguments, so a block filled by split can be handed straight to join.
// The 16-bit fields are stored big-endian and must go through load_be16 and store_be16, which the
// accessors here do for reading. flags_in says whether names are items or NUL-ended texts;
// flags_out is written by split and read by join.
struct Block {
  druv_split_join_block b{};
  Block(std::uint8_t flags_in, std::uint16_t item_length) {
    b.flags_in = flags_in;
    store_be16(b.item_length, item_length);
  }
  std::uint16_t path_offset() const { return load_be16(b.path_offset); }
  std::uint16_t path_length() const { return load_be16(b.path_length); }
  std::uint16_t base_offset() const { return load_be16(b.base_offset); }
  std::uint16_t base_length() const { return load_be16(b.base_length); }
  std::uint16_t ext_offset() const { return load_be16(b.extension_offset); }
  std::uint16_t ext_length() const { return load_be16(b.extension_length); }
  std::uint16_t total() const { return load_be16(b.total_length); }
  std::uint16_t first() const { return load_be16(b.first_component_length); }
};

// Offsets count from 1, and an absent part still has one, just past what precedes it. first is the
// length of the first component with its separator, or of the whole name if it has no path.
struct SplitCase {
  const char* name;
  std::uint16_t path_offset, path_length, base_offset, base_length, ext_offset, ext_length;
  std::uint16_t total, first;
  std::uint8_t flags_out;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, GivesTheParts) {
  const SplitCase& c = GetParam();
  std::string name = test::item(c.name, 40);
  // With flags 0 the name is an item, bounded by the stated 40 bytes and ended by its padding.
  Block block(0, 40);
  ASSERT_EQ(CBL_SPLIT_FILENAME(&block.b, name.data()), 0) << c.name;
  EXPECT_EQ(block.path_offset(), c.path_offset) << c.name;
  EXPECT_EQ(block.path_length(), c.path_length) << c.name;
  EXPECT_EQ(block.base_offset(), c.base_offset) << c.name;
  EXPECT_EQ(block.base_length(), c.base_length) << c.name;
  EXPECT_EQ(block.ext_offset(), c.ext_offset) << c.name;
  EXPECT_EQ(block.ext_length(), c.ext_length) << c.name;
  EXPECT_EQ(block.total(), c.total) << c.name;
  EXPECT_EQ(block.first(), c.first) << c.name;
  EXPECT_EQ(block.b.flags_out, c.flags_out) << c.name;
}

// In dir\name.ext the path takes 1 to 4 with its separator, the base 5 to 8 and the extension 10
// to 12; the dot at 9 belongs to neither. The last dot divides, so a.b.c has base a.b, but a base
// of dots alone has no extension. Device names and redirections count wholly as path. flags_out is
// 1 for a wildcard in the base name and 2 for one in the path. For \\server\share\f the first
// component is just the leading separator, length 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(
        SplitCase{"dir\\name.ext", 1, 4, 5, 4, 10, 3, 12, 4, 0},
        SplitCase{"/tmp/data/cust.dat", 1, 10, 11, 4, 16, 3, 18, 1, 0},
        SplitCase{"name", 1, 0, 1, 4, 5, 0, 4, 4, 0}, SplitCase{"a.b.c", 1, 0, 1, 3, 5, 1, 5, 5, 0},
        SplitCase{"dir/...", 1, 4, 5, 3, 8, 0, 7, 4, 0},
        SplitCase{"C:x.dat", 1, 2, 3, 1, 5, 3, 7, 2, 0},
        SplitCase{"d/*.dat", 1, 2, 3, 1, 5, 3, 7, 2, 1},
        SplitCase{"d?/x", 1, 3, 4, 1, 5, 0, 4, 3, 2}, SplitCase{"dir/", 1, 4, 5, 0, 5, 0, 4, 4, 0},
        SplitCase{"CON", 1, 3, 4, 0, 4, 0, 3, 3, 0}, SplitCase{"lpt1:", 1, 5, 6, 0, 6, 0, 5, 5, 0},
        SplitCase{">out.txt", 1, 8, 9, 0, 9, 0, 8, 8, 0},
        SplitCase{"\\\\server\\share\\f", 1, 15, 16, 1, 17, 0, 16, 1, 0}));

TEST(Split, QuotedItemIsSplitInsideItsQuotes) {
  std::string name = test::item("\"my dir/a b.txt\"", 30);
  Block block(0, 30);
  ASSERT_EQ(CBL_SPLIT_FILENAME(&block.b, name.data()), 0);
  EXPECT_EQ(block.b.flags_out, kSplitQuoted);
  // Offsets refer to the item as it stands, so the opening quote moves the path to 2. The total of
  // 16 is the 14 characters of the name and both quotes.
  EXPECT_EQ(block.path_offset(), 2);
  EXPECT_EQ(block.path_length(), 7);
  EXPECT_EQ(name.substr(block.base_offset() - 1, block.base_length()), "a b");
  EXPECT_EQ(name.substr(block.ext_offset() - 1, block.ext_length()), "txt");
  EXPECT_EQ(block.total(), 16);
}

TEST(Split, QuotedPlainNameIsRewrittenCanonically) {
  std::string name = test::item("\"abc\".dat", 12);
  Block block(0, 12);
  ASSERT_EQ(CBL_SPLIT_FILENAME(&block.b, name.data()), 0);
  // Split writes to the caller's item here: the 9 characters shrink to 7, the rest is blanked, and
  // the total describes the new form.
  EXPECT_EQ(name, "abc.dat     ");  // no quotes needed any more
  EXPECT_EQ(block.b.flags_out, 0);
  EXPECT_EQ(block.total(), 7);
}

TEST(Split, TextsAndUpperCase) {
  char name[] = "dir/name.ext";
  // In text form the terminator ends the name, so the item length may be 0. The upper-casing
  // happens in place, which is why the name is a writable array.
  Block block(kSplitTexts | kSplitUpperCase, 0);
  ASSERT_EQ(CBL_SPLIT_FILENAME(&block.b, name), 0);
  EXPECT_STREQ(name, "DIR/NAME.EXT");
  EXPECT_EQ(block.total(), 12);
  EXPECT_EQ(block.base_offset(), 5);
}

TEST(Split, BadNamesGiveFour) {
  const std::string long_name(260, 'a');
  const std::string longest(259, 'a');
  // A run of three dots is refused as a path component, though dir/... is accepted above with the
  // dots as base name. A colon is refused after more than one letter, and a blank item counts as a
  // bad name.
  for (const std::string& bad :
       {std::string("a|b"), std::string("dir/a\"b"), std::string("a//b"), std::string("ab:c"),
        std::string(".../x"), std::string("C://x"), std::string("a<b"), std::string("   ")}) {
    std::string name = test::item(bad, 20);
    Block block(0, 20);
    EXPECT_EQ(CBL_SPLIT_FILENAME(&block.b, name.data()), 4) << bad;
  }
  std::string text = long_name;
  Block texts(kSplitTexts, 0);
  EXPECT_EQ(CBL_SPLIT_FILENAME(&texts.b, text.data()), 4);
  std::string item = long_name;
  Block items(0, 260);
  EXPECT_EQ(CBL_SPLIT_FILENAME(&items.b, item.data()), 4);
  std::string quotes = test::item("\"open", 10);
  Block open(0, 10);
  EXPECT_EQ(CBL_SPLIT_FILENAME(&open.b, quotes.data()), 4);
  // A component longer than the longest file name (256) is refused; a whole
  // name of 259 characters in short components is not.
  std::string fine;
  while (fine.size() < 259) fine += fine.size() % 50 == 49 ? '/' : 'a';
  // The loop puts a slash at every fiftieth character, so no component exceeds 49 while the whole
  // name reaches the limit of 259.
  Block ok(kSplitTexts, 0);
  EXPECT_EQ(CBL_SPLIT_FILENAME(&ok.b, fine.data()), 0);
  std::string one_component = longest;
  Block refused(kSplitTexts, 0);
  EXPECT_EQ(CBL_SPLIT_FILENAME(&refused.b, one_component.data()), 4);
}

struct JoinParts {
  const char* path;
  const char* base;
  const char* ext;
  const char* joined;
};

class Join : public ::testing::TestWithParam<JoinParts> {};

TEST_P(Join, BuildsTheName) {
  const JoinParts& c = GetParam();
  // The offsets stay 0, which takes the parts from their first character, and the text flag makes
  // the result NUL-ended.
  Block block(kSplitTexts, 0);
  store_be16(block.b.path_length, static_cast<std::uint16_t>(std::strlen(c.path)));
  store_be16(block.b.base_length, static_cast<std::uint16_t>(std::strlen(c.base)));
  store_be16(block.b.extension_length, static_cast<std::uint16_t>(std::strlen(c.ext)));
  store_be16(block.b.join_buffer_length, 64);
  char joined[64];
  ASSERT_EQ(CBL_JOIN_FILENAME(&block.b, joined, c.path, c.base, c.ext), 0);
  EXPECT_STREQ(joined, c.joined);
  EXPECT_EQ(block.total(), std::strlen(c.joined));
}

// A one-letter path is taken as a drive and gets a colon. Otherwise a backslash is put between
// path and base unless one side already has a separator or the path ends in a colon. A dot is
// added only if the extension lacks one, and a path on its own gets nothing appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, Join,
    ::testing::Values(JoinParts{"C", "x", "", "C:x"}, JoinParts{"dir", "f", ".dat", "dir\\f.dat"},
                      JoinParts{"dir", "f", "dat", "dir\\f.dat"},
                      JoinParts{"/tmp/d/", "f", "", "/tmp/d/f"},
                      JoinParts{"/tmp/d", "/f", "", "/tmp/d/f"}, JoinParts{"C:", "f", "x", "C:f.x"},
                      JoinParts{"", "f", "x", "f.x"}, JoinParts{"dir", "", "", "dir"}));

TEST(Join, CobolItemsAtOffsets) {
  // Parts taken out of larger items at their offsets; the result as an item.
  const char path[] = "xx/tmp/my dir  ";
  const char base[] = "file    ";
  const char ext[] = "dat";
  Block block(0, 0);
  store_be16(block.b.path_offset, 3);
  // Starting at 3 for 4 characters skips the leading xx and stops before the next separator, so
  // neither surrounding part reaches the result.
  store_be16(block.b.path_length, 4);  // "/tmp"
  store_be16(block.b.base_offset, 0);  // taken as 1
  // The length covers the padding of the base item, and its trailing spaces are dropped before the
  // extension is added.
  store_be16(block.b.base_length, 8);
  store_be16(block.b.extension_offset, 1);
  store_be16(block.b.extension_length, 3);
  store_be16(block.b.join_buffer_length, 20);
  char joined[20];
  std::memset(joined, '#', sizeof joined);
  ASSERT_EQ(CBL_JOIN_FILENAME(&block.b, joined, path, base, ext), 0);
  // The 14th character is the single space after the 13 of the name; total does not count it.
  EXPECT_EQ(std::string(joined, 14), "/tmp\\file.dat ");
  EXPECT_EQ(block.total(), 13);
}

TEST(Join, ResultWithSpaceIsQuotedAndUpperCased) {
  Block block(kSplitUpperCase, 0);
  // Without this flag the path would be read as an item, which ends at its first unquoted space.
  // The result is an item all the same, because kSplitTexts is not set.
  block.b.flags_out = kSplitQuoted;  // parts are texts, as split left them
  store_be16(block.b.path_length, 6);
  store_be16(block.b.base_length, 1);
  store_be16(block.b.join_buffer_length, 20);
  char joined[20];
  // A null extension is accepted since its length is 0. The total of 10 is the 8 characters of MY
  // DIR\F and two quotes.
  ASSERT_EQ(CBL_JOIN_FILENAME(&block.b, joined, "my dir", "f", nullptr), 0);
  EXPECT_EQ(std::string(joined, 11), "\"MY DIR\\F\" ");
  EXPECT_EQ(block.total(), 10);
}

TEST(Join, FailuresGiveOneOrFour) {
  char joined[8];
  Block zero(kSplitTexts, 0);
  store_be16(zero.b.path_length, 1);
  EXPECT_EQ(CBL_JOIN_FILENAME(&zero.b, joined, "a", "", ""), 1);  // buffer length 0

  Block small(kSplitTexts, 0);
  store_be16(small.b.path_length, 3);
  store_be16(small.b.base_length, 8);
  store_be16(small.b.join_buffer_length, 8);
  // The joined name dir\longname has 12 characters, more than the buffer of 8.
  EXPECT_EQ(CBL_JOIN_FILENAME(&small.b, joined, "dir", "longname", ""), 1);

  const std::string big(200, 'a');
  const std::string big2(100, 'b');
  Block too_long(kSplitTexts, 0);
  store_be16(too_long.b.path_length, 200);
  store_be16(too_long.b.base_length, 100);
  store_be16(too_long.b.join_buffer_length, 8);
  // Joined, these parts have 301 characters, beyond what a name may have at all, and the result is
  // still 1 and not 4.
  EXPECT_EQ(CBL_JOIN_FILENAME(&too_long.b, joined, big.c_str(), big2.c_str(), ""), 1);

  Block invalid(kSplitTexts, 0);
  store_be16(invalid.b.path_length, 3);
  store_be16(invalid.b.base_length, 3);
  store_be16(invalid.b.join_buffer_length, 8);
  // dir\a|b has 7 characters and fits with its terminator, so the 4 comes from the bar alone.
  EXPECT_EQ(CBL_JOIN_FILENAME(&invalid.b, joined, "dir", "a|b", ""), 4);
}

TEST(Join, SplitThenJoinGivesTheNameBack) {
  for (const char* text : {"dir/name.ext", "/a/b/c", "C:x.y", "name", "d/.profile"}) {
    std::string name = test::item(text, 30);
    Block block(0, 30);
    ASSERT_EQ(CBL_SPLIT_FILENAME(&block.b, name.data()), 0) << text;
    // Rebuild from the item with the offsets split gave; a dot is added back
    // in front of the extension.
    store_be16(block.b.join_buffer_length, 40);
    char joined[40];
    // The same item is passed for all three parts, and the offsets select each of them. The path
    // kept its own separator, so a slash comes back as a slash and is not turned into a backslash.
    ASSERT_EQ(CBL_JOIN_FILENAME(&block.b, joined, name.c_str(), name.c_str(), name.c_str()), 0)
        << text;
    // The result is an item, so its length is taken from the total that join stored.
    EXPECT_EQ(std::string(joined, block.total()), text) << text;
  }
}

struct ClassCase {
  const char* name;
  NameClass expected;
};

class Classify : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classify, Class) {
  EXPECT_EQ(classify_name(GetParam().name), GetParam().expected) << GetParam().name;
}

// Two leading dots are ordinary, three or more make a grandparent name. Device names match in
// either case and with or without a final colon, but COM needs its digit and a longer word such as
// console does not match. A leading bar or less-than sign makes a name special whatever follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Classify,
    ::testing::Values(
        ClassCase{"a.dat", NameClass::kOrdinary}, ClassCase{"../a", NameClass::kOrdinary},
        ClassCase{".../a", NameClass::kGrandparent}, ClassCase{"....\\a", NameClass::kGrandparent},
        ClassCase{"|cmd", NameClass::kSpecial}, ClassCase{"<in", NameClass::kSpecial},
        ClassCase{"c:x", NameClass::kDrive}, ClassCase{"con", NameClass::kSpecial},
        ClassCase{"NUL:", NameClass::kSpecial}, ClassCase{"COM7", NameClass::kSpecial},
        ClassCase{"LPT2:", NameClass::kSpecial}, ClassCase{":CI:", NameClass::kSpecial},
        ClassCase{"COM", NameClass::kOrdinary}, ClassCase{"COMX", NameClass::kOrdinary},
        ClassCase{"console", NameClass::kOrdinary}));

}  // namespace
}  // namespace druv::rtfile
