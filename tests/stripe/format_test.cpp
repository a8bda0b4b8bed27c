// The fixed forms of striped files: stripe headers byte for byte, stripe
// names of both name types, the name clash, and the offset arithmetic with
// its split transfers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "stripe/stripe_header.h"
#include "stripe/stripe_map.h"
#include "stripe/stripe_names.h"
#include "stripe_test_support.h"

namespace druv::stripe {
namespace {

using testing::TableSource;

// The explicit length keeps every byte of the header, so a zero byte would show up in the
// comparison instead of ending the string.
std::string header_text(const StripeHeader& header) {
  return std::string(reinterpret_cast<const char*>(header.data()), header.size());
}

TEST(StripeHeaderLayout, IsTextWithNumberAndBaseName) {
  const NameField base = NameField::from_text("C:\\DATA\\ORDERS.DAT");
  const std::string text = header_text(make_stripe_header(1, base));
  std::string expected = "Stripe number 001 of file: C:\\DATA\\ORDERS.DAT";
  // The header has a fixed size of 256 bytes, and blanks fill whatever the base name leaves over.
  expected.resize(256, ' ');
  EXPECT_EQ(text, expected);
}

TEST(StripeHeaderLayout, NumberIsModuloAThousandAndBaseNameCutAt229) {
  const std::string long_name(255, 'N');
  // 1234 modulo 1000 is 234. The fixed text takes 27 bytes, which leaves 256 - 27 = 229 for the
  // name, so 26 of its 255 characters are dropped.
  const std::string text = header_text(make_stripe_header(1234, NameField::from_text(long_name)));
  EXPECT_EQ(text.substr(0, 27), "Stripe number 234 of file: ");
  EXPECT_EQ(text.substr(27), std::string(229, 'N'));
}

TEST(StripeHeaderLayout, ParsesBack) {
  const StripeHeader header = make_stripe_header(7, NameField::from_text("x.dat"));
  const std::optional<HeaderFacts> facts = parse_stripe_header(header);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->number, 7u);
  EXPECT_EQ(std::string(facts->base_name.data(), 5), "x.dat");
  StripeHeader broken = header;
  // Byte 3 is the i of the leading word, so this damages the fixed text and leaves the number and
  // name intact.
  broken[3] = 'X';
  EXPECT_FALSE(parse_stripe_header(broken));
}

struct NameCase {
  const char* base;
  std::uint32_t type;
  std::uint32_t digits;
  std::uint32_t n;
  const char* expected;
};

// Type 0 puts the number before the extension and shortens the name so that both fit in eight
// characters: CUSTOMER with three digits becomes CUSTO003. Stripe 0 keeps the base name. Type 1
// appends the number as a further extension, for stripe 0 too. Only the last digits of the number
// are used, so stripe 123 with one digit gives 3.
const NameCase kNameCases[] = {
    {"C:\\DATA\\ORDERS.DAT", 0, 2, 0, "C:\\DATA\\ORDERS.DAT"},
    {"C:\\DATA\\ORDERS.DAT", 0, 2, 1, "C:\\DATA\\ORDERS01.DAT"},
    {"C:\\DATA\\ORDERS.DAT", 0, 2, 12, "C:\\DATA\\ORDERS12.DAT"},
    {"C:\\DATA\\CUSTOMER.DAT", 0, 2, 3, "C:\\DATA\\CUSTOM03.DAT"},
    {"C:\\DATA\\CUSTOMER.DAT", 0, 3, 3, "C:\\DATA\\CUSTO003.DAT"},
    {"C:\\DATA\\ORDERS.DAT", 1, 2, 0, "C:\\DATA\\ORDERS.DAT.00"},
    {"C:\\DATA\\ORDERS.DAT", 1, 2, 3, "C:\\DATA\\ORDERS.DAT.03"},
    {"C:\\DATA\\CUSTOMER.DAT", 1, 1, 3, "C:\\DATA\\CUSTOMER.DAT.3"},
    {"/tmp/x/file", 0, 2, 4, "/tmp/x/file04"},
    {"/tmp/x/file", 1, 5, 4, "/tmp/x/file.00004"},
    {"ab.c", 0, 1, 123, "ab3.c"},
};

TEST(StripeNames, BothNameTypes) {
  for (const NameCase& c : kNameCases) {
    StripeSettings settings{true, 65536, 255, c.digits, c.type};
    SplitName split;
    ASSERT_TRUE(split_stripe_base(FileName(c.base), split).ok()) << c.base;
    TableSource none;
    StripeNamer namer(split, "SECTION", settings, none);
    // Every case needs a new state, because name() may change it for the stripes that follow.
    NamingState state = initial_naming(split, settings);
    FileName name;
    std::uint64_t capacity = 0;
    ASSERT_TRUE(namer.name(c.n, state, name, capacity).ok());
    EXPECT_EQ(name.view(), c.expected) << c.base << " stripe " << c.n;
    // Stripes after the first give up 256 bytes to their header: 65536 - 256 = 65280.
    EXPECT_EQ(capacity, c.n == 0 ? 65536u : 65280u);
  }
}

TEST(StripeNames, DirectoriesCarryToLaterStripes) {
  // An entry holds a directory and, after a comma, an optional stripe size. Both stay in force
  // until a later entry replaces them: 100000 at STRIPE-3 gives 100000 - 256 = 99744 from there
  // on. A backslash is added only where the directory does not already end in a separator, as
  // /d12/ does.
  TableSource source{
      {{"S", "STRIPE-1"}, "/d1"}, {{"S", "STRIPE-3"}, "/d3,100000"}, {{"S", "STRIPE-12"}, "/d12/"}};
  StripeSettings settings{true, 65536, 16, 2, 0};
  SplitName split;
  ASSERT_TRUE(split_stripe_base(FileName("/base/ORDERS.DAT"), split).ok());
  StripeNamer namer(split, "S", settings, source);
  NamingState state = initial_naming(split, settings);
  const char* expected[] = {"/base/ORDERS.DAT", "/d1\\ORDERS01.DAT", "/d1\\ORDERS02.DAT",
                            "/d3\\ORDERS03.DAT", "/d3\\ORDERS04.DAT"};
  const std::uint64_t capacities[] = {65536, 65280, 65280, 99744, 99744};
  for (std::uint32_t n = 0; n < 5; ++n) {
    FileName name;
    std::uint64_t capacity = 0;
    ASSERT_TRUE(namer.name(n, state, name, capacity).ok());
    EXPECT_EQ(name.view(), expected[n]) << n;
    EXPECT_EQ(capacity, capacities[n]) << n;
  }
  // Stripes 5 to 11 are named only to move the state along, since each name builds on what the
  // stripes before it left behind.
  for (std::uint32_t n = 5; n < 12; ++n) {
    FileName name;
    std::uint64_t capacity = 0;
    ASSERT_TRUE(namer.name(n, state, name, capacity).ok());
  }
  FileName name;
  std::uint64_t capacity = 0;
  ASSERT_TRUE(namer.name(12, state, name, capacity).ok());
  EXPECT_EQ(name.view(), "/d12/ORDERS12.DAT");
  EXPECT_EQ(capacity, 99744u);  // the size of STRIPE-3 still in force
  const std::vector<std::string>& asked = source.asked();
  // Stripe 0 is looked up as well, although no entry exists for it and it keeps the base name.
  EXPECT_EQ(asked.front(), "STRIPE-0");
  EXPECT_EQ(asked.back(), "STRIPE-12");
}

TEST(NameClash, EightCharactersEndingInAStripeNumber) {
  const StripeSettings settings{true, 65536, 16, 2, 0};
  EXPECT_TRUE(name_clash(FileName("ABCDEF07"), settings));
  // With a maximum of 16 files, 16 still counts as a stripe number and 17 no longer does.
  EXPECT_TRUE(name_clash(FileName("ABCDEF16"), settings));
  EXPECT_FALSE(name_clash(FileName("ABCDEF17"), settings));
  EXPECT_FALSE(name_clash(FileName("ABCDEF99"), settings));
  EXPECT_FALSE(name_clash(FileName("ABCDE07"), settings));   // 7 characters
  EXPECT_FALSE(name_clash(FileName("ABCDEFG7"), settings));  // "G7" is no number
  const StripeSettings type1{true, 65536, 16, 2, 1};
  EXPECT_FALSE(name_clash(FileName("ABCDEF07"), type1));
}

// MAXSTRIPESIZE 65536, MAXSTRIPEFILES 3.
const std::array<std::uint64_t, 3> kCapacities = {65536, 65280, 65280};

TEST(OffsetMap, StripeRanges) {
  struct Case {
    std::uint64_t offset;
    std::uint32_t stripe;
    std::uint64_t physical;
  };
  // Stripe 0 has no header, so logical and physical offsets agree there. Later stripes start at
  // physical 256: offset 130815 is 65279 bytes into stripe 1, hence 65279 + 256 = 65535, and the
  // next byte opens stripe 2.
  const Case cases[] = {{0, 0, 0},          {65535, 0, 65535}, {65536, 1, 256},
                        {130815, 1, 65535}, {130816, 2, 256},  {196095, 2, 65535}};
  for (const Case& c : cases) {
    StripePiece piece;
    ASSERT_TRUE(map_transfer(kCapacities, c.offset, 1, piece).ok()) << c.offset;
    EXPECT_EQ(piece.stripe, c.stripe) << c.offset;
    EXPECT_EQ(piece.physical_offset, c.physical) << c.offset;
    EXPECT_EQ(piece.count, 1u);
  }
}

TEST(OffsetMap, TransferAcrossABoundaryIsSplit) {
  StripePiece piece;
  // Six bytes are left in stripe 0 from 65530 on, so the other four go to the start of the data in
  // stripe 1.
  ASSERT_TRUE(map_transfer(kCapacities, 65530, 10, piece).ok());
  EXPECT_EQ(piece.stripe, 0u);
  EXPECT_EQ(piece.physical_offset, 65530u);
  EXPECT_EQ(piece.count, 6u);
  // The count passed is that of the whole transfer, not of the rest; next_piece works out what
  // remains from the piece it is given.
  ASSERT_TRUE(next_piece(kCapacities, 10, piece));
  EXPECT_EQ(piece.stripe, 1u);
  EXPECT_EQ(piece.physical_offset, 256u);
  EXPECT_EQ(piece.buffer_offset, 6u);
  EXPECT_EQ(piece.count, 4u);
  EXPECT_FALSE(next_piece(kCapacities, 10, piece));
}

TEST(OffsetMap, ATransferLongerThanAStripeCoversEveryStripeOnTheWay) {
  StripePiece piece;
  const std::uint32_t count = 65536 + 65280 + 10;
  ASSERT_TRUE(map_transfer(kCapacities, 0, count, piece).ok());
  std::uint32_t total = piece.count;
  std::uint32_t pieces = 1;
  // The checks after the loop read the last piece, so they rely on next_piece leaving it unchanged
  // when it returns false.
  while (next_piece(kCapacities, count, piece)) {
    EXPECT_EQ(piece.buffer_offset, total);
    total += piece.count;
    ++pieces;
  }
  EXPECT_EQ(pieces, 3u);
  EXPECT_EQ(total, count);
  EXPECT_EQ(piece.stripe, 2u);
  EXPECT_EQ(piece.count, 10u);
}

TEST(OffsetMap, BeyondTheLastStripeIs9047) {
  StripePiece piece;
  // The three stripes hold 65536 + 2 * 65280 = 196096 bytes, so 196095 is the last valid offset. A
  // transfer may end exactly there (196086 + 10), but one that passes the end is refused whole,
  // and so is an empty one that starts at the end.
  EXPECT_EQ(map_transfer(kCapacities, 196096, 1, piece).value(), 0x392Fu);
  EXPECT_EQ(map_transfer(kCapacities, 196090, 10, piece).value(), 0x392Fu);
  EXPECT_EQ(map_transfer(kCapacities, 196086, 10, piece).value(), 0u);
  EXPECT_EQ(map_transfer(kCapacities, 196096, 0, piece).value(), 0x392Fu);
}

}  // namespace
}  // namespace druv::stripe
