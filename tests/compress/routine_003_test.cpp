// Routine 003: the stored forms of known records, byte for byte, through the
// typed interface and both exported names.
#include "compress/routine_003.h"

#include "compress_test_support.h"

namespace druv::compress::testing {
namespace {

// Checks routine 003 against a table of records and their exact stored bytes, in both directions
// and through the typed interface as well as both exported names. Because the bytes are compared
// and not just the round trip, the table also fixes which item the compressor chooses where
// several would expand to the same record. Separate tests cover items that only the expander
// meets, an area that is too small and an unknown function code.
struct Example {
  const char* what;
  Bytes record;
  Bytes stored;
};

// The low six bits of a code are the count itself, not the count less one as in routine 001: 0x4A
// is ten of one byte, 0xCA ten pairs. Long runs of one byte are stored as pairs, so 200 letters
// are 0xFF for 63 pairs and 0xE5 for 37. What is left may take another form: 130 letters are 63
// pairs and then 0x44, a byte run of four.
const std::vector<Example>& examples() {
  static const std::vector<Example> table = {
      {"text without runs is one literal", text("ABCDEF"), cat({{0x06}, text("ABCDEF")})},
      {"a single byte", text("X"), {0x01, 0x58}},
      {"ten equal letters", repeat('A', 10), {0x4A, 0x41}},
      {"two equal letters", repeat('A', 2), {0x42, 0x41}},
      {"five: the odd byte joins the run", repeat('A', 5), {0x45, 0x41}},
      {"41 equal letters", repeat('A', 41), {0x69, 0x41}},
      {"a repeated pair", repeat(text("AB"), 10), {0xCA, 0x41, 0x42}},
      {"a pair twice", text("ABAB"), {0xC2, 0x41, 0x42}},
      {"a pair 70 times: 63 then 7", repeat(text("AB"), 70), {0xFF, 0x41, 0x42, 0xC7, 0x41, 0x42}},
      {"100 spaces", repeat(' ', 100), {0xF2, 0x20, 0x20}},
      {"62 equal letters are a two-byte run", repeat('A', 62), {0xDF, 0x41, 0x41}},
      {"63 equal letters leave one over", repeat('A', 63), {0xDF, 0x41, 0x41, 0x01, 0x41}},
      {"64 equal letters", repeat('A', 64), {0xE0, 0x41, 0x41}},
      {"200 equal letters", repeat('A', 200), {0xFF, 0x41, 0x41, 0xE5, 0x41, 0x41}},
      {"130 equal letters end in a single-byte run",
       repeat('A', 130),
       {0xFF, 0x41, 0x41, 0x44, 0x41}},
      {"three equal bytes then another", text("AAAB"), {0x43, 0x41, 0x01, 0x42}},
      {"two pairs of equal bytes stay literal", text("AABB"), {0x04, 0x41, 0x41, 0x42, 0x42}},
      {"words around spaces", cat({text("HELLO"), repeat(' ', 4), text("WORLD")}),
       cat({{0x05}, text("HELLO"), {0x44, 0x20}, {0x05}, text("WORLD")})},
      {"binary zeros then a letter", cat({repeat(0x00, 7), text("Z")}), {0x47, 0x00, 0x01, 0x5A}},
      {"a literal of two equal bytes is a run", text("AABCBC"), {0x42, 0x41, 0xC2, 0x42, 0x43}},
      {"literals longer than 63 bytes are split", repeat(text("ABC"), 22),
       cat({{0x3F}, repeat(text("ABC"), 21), {0x03}, text("ABC")})},
      {"the empty record", {}, {}},
  };
  return table;
}

TEST(Routine003, CompressesEachExampleToItsStoredForm) {
  for (const Example& e : examples()) {
    // The spare room keeps the area from being the limit; the output is cut to the reported length
    // before the comparison.
    Bytes out(routine_003().compress_bound(e.record.size()) + 8);
    const Result r = routine_003().compress(e.record, out);
    ASSERT_TRUE(r.fitted()) << e.what;
    out.resize(r.length);
    EXPECT_EQ(out, e.stored) << e.what;
  }
}

TEST(Routine003, ExpandsEachStoredFormToItsRecord) {
  for (const Example& e : examples()) {
    Bytes out;
    // Sized exactly to the record, so any surplus byte from the expander gives a too-small
    // outcome.
    const Result r = run_guarded(routine_003(), Function::kExpand, e.stored, e.record.size(), &out);
    ASSERT_TRUE(r.fitted()) << e.what;
    EXPECT_EQ(out, e.record) << e.what;
  }
}

TEST(Routine003, BothExportedNamesGiveTheStoredForms) {
  for (DruvCompressRoutine entry : {&CBL_DATA_COMPRESS_003, &CBLDC003}) {
    for (const Example& e : examples()) {
      // 300 bytes hold the longest record of the table, 200 letters, and each stored form.
      const CallOutcome c = call_entry(entry, e.record, 300, DRUV_COMPRESS_FUNCTION_COMPRESS);
      EXPECT_EQ(c.result, DRUV_COMPRESS_FITTED) << e.what;
      // Ends the test if the length is wrong, because the next line uses it to cut the output.
      ASSERT_EQ(c.length, e.stored.size()) << e.what;
      EXPECT_EQ(Bytes(c.output.begin(), c.output.begin() + c.length), e.stored) << e.what;
      const CallOutcome x = call_entry(entry, e.stored, 300, DRUV_COMPRESS_FUNCTION_EXPAND);
      EXPECT_EQ(x.result, DRUV_COMPRESS_FITTED) << e.what;
      EXPECT_EQ(Bytes(x.output.begin(), x.output.begin() + x.length), e.record) << e.what;
    }
  }
}

TEST(Routine003, ExpanderAcceptsZeroCountsAndTheLiteralAlias) {
  // The zero counts still take their data bytes: 0x40 skips one 'x', and 0xC0 skips 'x' and 'y'.
  // Were they left unread, 'x' would be taken as the next code. 0x82 is a literal of two, like
  // 0x02, so only P and Q come out.
  const Bytes stored = {0x00, 0x40, 'x', 0xC0, 'x', 'y', 0x80, 0x82, 'P', 'Q', 0x00};
  Bytes out;
  const Result r = run_guarded(routine_003(), Function::kExpand, stored, 2, &out);
  ASSERT_TRUE(r.fitted());
  EXPECT_EQ(out, text("PQ"));
}

TEST(Routine003, TooSmallAreaReportsTheNeededSize) {
  const CallOutcome c = call_entry(&CBLDC003, text("HELLO"), 3, DRUV_COMPRESS_FUNCTION_COMPRESS);
  EXPECT_EQ(c.result, DRUV_COMPRESS_TOO_SMALL);
  // The two equal letters inside HELLO do not break the literal, so the size is one code and five
  // bytes.
  EXPECT_EQ(c.length, 6);
}

TEST(Routine003, UnknownFunctionProducesNothingAndAnswersOne) {
  // Unlike routine 001, this one answers 1, as it does for a too-small area; the length of 0 tells
  // the two apart, since a too-small area reports the size needed.
  for (std::uint8_t function : {2, 3, 0x31, 0xFF}) {
    const CallOutcome c = call_entry(&CBLDC003, text("HELLO"), 10, function);
    EXPECT_EQ(c.result, 1u);
    EXPECT_EQ(c.length, 0);
    EXPECT_EQ(c.output, repeat(kGuard, 10)) << "function " << int{function};
  }
}

}  // namespace
}  // namespace druv::compress::testing
