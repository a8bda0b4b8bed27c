// Routine 001: the stored forms of known records, byte for byte, through the
// typed interface and both exported names.
#include "compress/routine_001.h"

#include "compress_test_support.h"

namespace druv::compress::testing {
namespace {

// Checks routine 001 against a table of records paired with their exact stored bytes. The same
// table is run in both directions, first through the typed interface and then through the two
// exported names, so a change to the stored format shows up as a changed byte even when a round
// trip would still succeed. The remaining tests cover what the table cannot: codes the compressor
// does not choose, an area that is too small and an unknown function code.
struct Example {
  const char* what;
  Bytes record;
  Bytes stored;
};

// In a run code the low five bits hold the count less one: 40 letters become 0xFF, a run of 32,
// and 0xE7, a run of 8. Literal codes count the same way, so 0x02 announces three bytes. The table
// is built on the first call and shared by the tests after that.
const std::vector<Example>& examples() {
  static const std::vector<Example> table = {
      {"printable text stands for itself", text("ABC"), {0x41, 0x42, 0x43}},
      {"40 letters: a run of 32 then 8", repeat('A', 40), {0xFF, 0x41, 0xE7, 0x41}},
      {"ten spaces are one byte", cat({repeat(' ', 10), text("X")}), {0x89, 0x58}},
      {"character zeros are one byte", text("00000"), {0xC4}},
      {"binary zeros are one byte", repeat(0x00, 5), {0xA4}},
      {"two equal letters gain nothing", text("AA"), {0xE1, 0x41}},
      {"non-printable bytes form a literal block", {0x01, 0x02, 0x03}, {0x02, 0x01, 0x02, 0x03}},
      {"a single non-printable byte", {0x01}, {0x00, 0x01}},
      {"a run of a non-printable byte", {'A', 0x80, 0x80, 0x80, 'B'}, {0x41, 0xE2, 0x80, 0x42}},
      {"printable bytes stay inside a literal", {0x01, ' ', 0x01}, {0x02, 0x01, 0x20, 0x01}},
      {"32 spaces fill one code", repeat(' ', 32), {0x9F}},
      {"33 spaces need a second code", repeat(' ', 33), {0x9F, 0x20}},
      {"a literal stops before two spaces", {0x01, 0x02, ' ', ' '}, {0x01, 0x01, 0x02, 0x80 + 1}},
      {"a literal takes a pair of other bytes",
       {0x01, 0x07, 0x07, 0x02},
       {0x03, 0x01, 0x07, 0x07, 0x02}},
      {"a literal stops before three equal bytes",
       {0x01, 0x07, 0x07, 0x07},
       {0x00, 0x01, 0xE2, 0x07}},
      {"a literal holds at most 32 bytes", cat({repeat(Bytes{0x01, 0x02}, 17)}),
       cat({{0x1F}, repeat(Bytes{0x01, 0x02}, 16), {0x01, 0x01, 0x02}})},
      {"the empty record", {}, {}},
  };
  return table;
}

TEST(Routine001, CompressesEachExampleToItsStoredForm) {
  for (const Example& e : examples()) {
    // The area is larger than the bound, so the output must be cut to the reported length before
    // it is compared.
    Bytes out(routine_001().compress_bound(e.record.size()) + 8);
    const Result r = routine_001().compress(e.record, out);
    ASSERT_TRUE(r.fitted()) << e.what;
    out.resize(r.length);
    EXPECT_EQ(out, e.stored) << e.what;
  }
}

TEST(Routine001, ExpandsEachStoredFormToItsRecord) {
  for (const Example& e : examples()) {
    Bytes out;
    // The area is exactly the record's size; a stored form that expanded to one byte more would
    // not fit.
    const Result r = run_guarded(routine_001(), Function::kExpand, e.stored, e.record.size(), &out);
    ASSERT_TRUE(r.fitted()) << e.what;
    EXPECT_EQ(out, e.record) << e.what;
  }
}

TEST(Routine001, BothExportedNamesGiveTheStoredForms) {
  for (DruvCompressRoutine entry : {&CBL_DATA_COMPRESS_001, &CBLDC001}) {
    for (const Example& e : examples()) {
      const CallOutcome c = call_entry(entry, e.record, 100, DRUV_COMPRESS_FUNCTION_COMPRESS);
      EXPECT_EQ(c.result, DRUV_COMPRESS_FITTED) << e.what;
      // Must stop the test on a mismatch, since the next line cuts the output at c.length.
      ASSERT_EQ(c.length, e.stored.size()) << e.what;
      EXPECT_EQ(Bytes(c.output.begin(), c.output.begin() + c.length), e.stored) << e.what;
      const CallOutcome x = call_entry(entry, e.stored, 100, DRUV_COMPRESS_FUNCTION_EXPAND);
      EXPECT_EQ(x.result, DRUV_COMPRESS_FITTED) << e.what;
      EXPECT_EQ(Bytes(x.output.begin(), x.output.begin() + x.length), e.record) << e.what;
    }
  }
}

TEST(Routine001, ExpanderAcceptsRunsOfOne) {
  Bytes out;
  const Result r =
      run_guarded(routine_001(), Function::kExpand, {0x80, 0xA0, 0xC0, 0xE0, 'x'}, 4, &out);
  ASSERT_TRUE(r.fitted());
  EXPECT_EQ(out, (Bytes{' ', 0x00, '0', 'x'}));
}

TEST(Routine001, TooSmallAreaReportsTheNeededSize) {
  const CallOutcome c =
      call_entry(&CBLDC001, {0x01, 0x02, 0x03, 0x04, 0x05}, 2, DRUV_COMPRESS_FUNCTION_COMPRESS);
  EXPECT_EQ(c.result, DRUV_COMPRESS_TOO_SMALL);
  // Five non-printable bytes form one literal: its code 0x04 and the five bytes make 6.
  EXPECT_EQ(c.length, 6);
}

TEST(Routine001, UnknownFunctionDoesNothingAndAnswersZero) {
  // 0x30 is the character '0', which must not be taken for a function number. The guard bytes show
  // that the output area is left as it was.
  for (std::uint8_t function : {2, 3, 0x30, 0xFF}) {
    const CallOutcome c = call_entry(&CBLDC001, text("ABC"), 10, function);
    EXPECT_EQ(c.result, 0u);
    EXPECT_EQ(c.length, 0);
    EXPECT_EQ(c.output, repeat(kGuard, 10)) << "function " << int{function};
  }
}

}  // namespace
}  // namespace druv::compress::testing
