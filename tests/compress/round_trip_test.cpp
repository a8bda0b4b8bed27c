// Properties every routine keeps: expansion gives back the record exactly,
// the stored form fits the routine's bound, does not depend on bytes beyond
// the input length, and a too-small area is never written beyond its size
// while the needed size is still reported.
#include <gtest/gtest.h>

#include "compress_test_support.h"

namespace druv::compress::testing {
namespace {

// Each test builds records, compresses them, expands the result and compares, so the checks hold
// for whatever routine the parameter names. The parameter carries two ways in: the typed routine,
// reached through routine(), and the exported entry, called through call_entry() with areas of at
// most 65,535 bytes. expect_round_trip() is the shared path for the first tests; later ones call
// the steps themselves to look at the bound, the areas and the reported lengths. The random
// engines have fixed seeds, so they yield the same sequence on each run.
class RoundTrip : public ::testing::TestWithParam<RoutineCase> {
 protected:
  const Routine& routine() const { return *GetParam().routine; }

  // Both areas are exactly as large as promised: the bound for compression and the record's own
  // size for expansion, so one byte too many in either direction gives an outcome that is not
  // fitted. A failed ASSERT leaves only this helper; the calling test goes on with its next
  // record.
  void expect_round_trip(const Bytes& record, const std::string& what) {
    Bytes stored;
    const Result c = run_guarded(routine(), Function::kCompress, record,
                                 routine().compress_bound(record.size()), &stored);
    ASSERT_TRUE(c.fitted()) << what;
    Bytes expanded;
    const Result x = run_guarded(routine(), Function::kExpand, stored, record.size(), &expanded);
    ASSERT_TRUE(x.fitted()) << what;
    ASSERT_EQ(expanded, record) << what;
  }
};

TEST_P(RoundTrip, StructuredRecordsOfSampledLengths) {
  std::mt19937 rng(20240601);
  for (std::size_t length : sample_lengths(rng)) {
    expect_round_trip(structured_record(rng, length),
                      "structured, length " + std::to_string(length));
  }
}

TEST_P(RoundTrip, RandomRecordsOfSampledLengths) {
  std::mt19937 rng(7);
  for (std::size_t length : sample_lengths(rng)) {
    expect_round_trip(random_bytes(rng, length), "random, length " + std::to_string(length));
  }
}

TEST_P(RoundTrip, RunsOfEveryByteValueAcrossTheItemLimits) {
  for (int value = 0; value < 256; ++value) {
    // The lengths lie around the points where an item is full: 32 for a run in routine 001, 63 for
    // a count in routine 003, and 126 for 63 pairs of one byte.
    for (std::size_t n : {1u, 2u, 3u, 31u, 32u, 33u, 61u, 62u, 63u, 64u, 65u, 127u, 129u, 1000u}) {
      const auto b = static_cast<std::uint8_t>(value);
      expect_round_trip(repeat(b, n), "byte " + std::to_string(value) + " x" + std::to_string(n));
      // The frame makes the run begin after another item and end before one, not at the edges of
      // the record.
      expect_round_trip(cat({{0x01}, repeat(b, n), {0x7F}}),
                        "framed byte " + std::to_string(value) + " x" + std::to_string(n));
      // XOR with a nonzero constant makes the two bytes differ for each value, so this is a true
      // pair run: 0x41 is paired with 0x1B.
      expect_round_trip(repeat(Bytes{b, static_cast<std::uint8_t>(value ^ 0x5A)}, n),
                        "pair of " + std::to_string(value) + " x" + std::to_string(n));
    }
  }
}

TEST_P(RoundTrip, AllByteValuesInEveryOrderOfInterest) {
  Bytes ascending(256), descending(256), doubled;
  for (int i = 0; i < 256; ++i) {
    ascending[i] = static_cast<std::uint8_t>(i);
    descending[i] = static_cast<std::uint8_t>(255 - i);
    // Gives 512 bytes in which each value is a run of exactly two, the length at which routine 001
    // treats spaces differently from other bytes inside a literal.
    doubled.insert(doubled.end(), 2, static_cast<std::uint8_t>(i));
  }
  expect_round_trip(ascending, "ascending");
  expect_round_trip(descending, "descending");
  expect_round_trip(doubled, "each value twice");
  expect_round_trip(repeat(ascending, 256), "ascending, 65,536 bytes cut to 65,535");
}

// The bound is reached by its worst cases, and holds for them.
TEST_P(RoundTrip, StoredFormStaysWithinTheBound) {
  std::mt19937 rng(99);
  std::vector<Bytes> records;
  for (std::size_t n : {1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u, 1000u, 65535u}) {
    Bytes odd(n);  // non-printable bytes without runs
    // Alternates 0x01 and 0x02. Routine 001 puts one code before each block of up to 32, so 33
    // bytes take 35; for routine 003 the same record is a repeated pair and shrinks.
    for (std::size_t i = 0; i < n; ++i) odd[i] = static_cast<std::uint8_t>(0x01 + i % 2);
    records.push_back(odd);
    records.push_back(random_bytes(rng, n));
    records.push_back(structured_record(rng, n));
  }
  // Here short runs keep breaking literals off. In routine 001, 01 07 07 07 becomes 00 01 E2 07,
  // four bytes for four: the run saves just what the literal's code costs.
  records.push_back(repeat(Bytes{0x01, ' ', ' '}, 1000));
  records.push_back(repeat(text("XAAA"), 1000));
  records.push_back(repeat(Bytes{0x01, 0x07, 0x07, 0x07}, 1000));
  records.push_back(cat({text("XAAAY")}));
  for (const Bytes& record : records) {
    const Bytes stored = compressed(routine(), record);
    EXPECT_LE(stored.size(), routine().compress_bound(record.size())) << record.size();
  }
}

// The same record followed by different bytes in memory compresses alike.
TEST_P(RoundTrip, StoredFormIgnoresBytesBeyondTheInputLength) {
  std::mt19937 rng(3);
  std::vector<Bytes> records = {text("A"),      text("AA"),      text("AAA"),   text("AB"),
                                text("ABA"),    text("ABAB"),    text("ABABA"), {0x01},
                                {0x01, 0x01},   {0x01, ' '},     text(" "),     text("  "),
                                repeat('0', 3), repeat(0x00, 63)};
  // The length is at least 1 because the loop below calls back(), which needs a non-empty record.
  for (int i = 0; i < 200; ++i) records.push_back(structured_record(rng, 1 + rng() % 100));
  for (const Bytes& record : records) {
    Bytes reference;
    for (std::size_t tail = 0; tail < 6; ++tail) {
      Bytes memory = record;
      const std::uint8_t last = record.back();
      const std::uint8_t before = record.size() > 1 ? record[record.size() - 2] : last;
      // The fills are bytes that would tempt a look past the end: the last byte lengthens a byte
      // run, the one before it a pair run, and space, binary zero and '0' are the values routine
      // 001 has one-byte run codes for.
      const std::uint8_t fill[] = {last, before, ' ', 0x00, '0', 0xFF};
      memory.insert(memory.end(), 4, fill[tail]);
      // For ABAB the memory becomes ABAB followed by A B A A, so the pair really goes on beyond
      // the record. The index is valid because four bytes were appended.
      if (tail == 1) memory[record.size() + 1] = last;  // continue a pair
      Bytes out(routine().compress_bound(record.size()));
      // The span ends at the record's length although the memory goes on, so the tail can change
      // the output only if the routine looks past its input.
      const Result r =
          routine().compress(std::span<const std::uint8_t>(memory.data(), record.size()), out);
      ASSERT_TRUE(r.fitted());
      out.resize(r.length);
      if (tail == 0) {
        // The first tail sets the reference, and the other five must give the same bytes.
        reference = out;
      } else {
        EXPECT_EQ(out, reference) << "record of " << record.size() << ", tail " << tail;
      }
    }
  }
}

// Every area shorter than the result: nothing written beyond it, the full
// size reported, and the same answer through the exported entry.
TEST_P(RoundTrip, TooSmallAreasAreRespectedAndReportTheFullSize) {
  std::mt19937 rng(11);
  for (int i = 0; i < 40; ++i) {
    const Bytes record = structured_record(rng, 1 + rng() % 300);
    const Bytes stored = compressed(routine(), record);
    // Starts at 0 and stops one short of the full size, so no area in the loop can hold the
    // result, and the reported size must not vary with the area.
    for (std::size_t area = 0; area < stored.size(); ++area) {
      const Result c = run_guarded(routine(), Function::kCompress, record, area);
      ASSERT_EQ(c, (Result{Outcome::kTooSmall, stored.size()})) << "area " << area;
    }
    for (std::size_t area = 0; area < record.size(); ++area) {
      const Result x = run_guarded(routine(), Function::kExpand, stored, area);
      ASSERT_EQ(x, (Result{Outcome::kTooSmall, record.size()})) << "area " << area;
    }
    // A record of at least one byte has a stored form of at least one byte, and half of that,
    // rounded down, is smaller than the whole, so the entry is short of room here too.
    const std::size_t area = stored.size() / 2;
    const CallOutcome c =
        call_entry(GetParam().entry, record, area, DRUV_COMPRESS_FUNCTION_COMPRESS);
    EXPECT_EQ(c.result, stored.size() > area ? DRUV_COMPRESS_TOO_SMALL : DRUV_COMPRESS_FITTED);
    EXPECT_EQ(c.length, stored.size());
  }
}

// A caller that retries with the reported size gets the result.
TEST_P(RoundTrip, RetryWithTheReportedSizeSucceeds) {
  std::mt19937 rng(5);
  const Bytes record = structured_record(rng, 5000);
  const CallOutcome first =
      call_entry(GetParam().entry, record, 10, DRUV_COMPRESS_FUNCTION_COMPRESS);
  ASSERT_EQ(first.result, DRUV_COMPRESS_TOO_SMALL);
  // The reported length is used unchanged as the new area size, so a report that is one byte low
  // fails here.
  const CallOutcome second =
      call_entry(GetParam().entry, record, first.length, DRUV_COMPRESS_FUNCTION_COMPRESS);
  ASSERT_EQ(second.result, DRUV_COMPRESS_FITTED);
  EXPECT_EQ(second.length, first.length);
  // The output has the size of the area, and that was the exact stored length, so it can be
  // expanded without cutting it first.
  const CallOutcome back =
      call_entry(GetParam().entry, second.output, 10, DRUV_COMPRESS_FUNCTION_EXPAND);
  ASSERT_EQ(back.result, DRUV_COMPRESS_TOO_SMALL);
  ASSERT_EQ(back.length, record.size());
  const CallOutcome whole =
      call_entry(GetParam().entry, second.output, back.length, DRUV_COMPRESS_FUNCTION_EXPAND);
  ASSERT_EQ(whole.result, DRUV_COMPRESS_FITTED);
  EXPECT_EQ(whole.output, record);
}

// Records at the top of the 16-bit range through the exported entry, ending
// in every kind of item (a 16-bit scan position would wrap there).
TEST_P(RoundTrip, LongestRecordsThroughTheEntry) {
  std::mt19937 rng(17);
  // Each tail leaves a different end: a run, a run and one more byte, a repeated pair, a lone
  // byte, or two spaces, which routine 001 stores in one code.
  const Bytes tails[] = {text("AAA"), text("AAAB"), text("ABAB"), text("AB"),
                         text("B"),   {0x01},       text("  "),   text("BBBBB")};
  for (std::size_t length : {65535u, 65534u, 65533u}) {
    for (const Bytes& tail : tails) {
      // The tail's size is taken off the structured part, so the whole record has exactly the
      // wanted length.
      Bytes record = cat({structured_record(rng, length - tail.size()), tail});
      const CallOutcome c =
          call_entry(GetParam().entry, record, 65535, DRUV_COMPRESS_FUNCTION_COMPRESS);
      ASSERT_EQ(c.result, DRUV_COMPRESS_FITTED) << length;
      // The area is larger than the stored form; what lies behind c.length must be cut off or it
      // would be expanded as further items.
      const Bytes stored(c.output.begin(), c.output.begin() + c.length);
      const CallOutcome x =
          call_entry(GetParam().entry, stored, 65535, DRUV_COMPRESS_FUNCTION_EXPAND);
      ASSERT_EQ(x.result, DRUV_COMPRESS_FITTED) << length;
      ASSERT_EQ(x.length, length);
      // The output may be longer than the record, 65,535 against 65,533, so only the first bytes
      // are compared. The size test comes first because std::equal reads as many bytes as the
      // record has.
      EXPECT_EQ(
          x.output.size() >= length && std::equal(record.begin(), record.end(), x.output.begin()),
          true)
          << length;
    }
    // One run over the whole record: for routine 001, 65,535 is 2,047 runs of 32 and one of 31, or
    // 4,096 stored bytes.
    const Bytes all_a = repeat('A', length);
    const CallOutcome c =
        call_entry(GetParam().entry, all_a, 65535, DRUV_COMPRESS_FUNCTION_COMPRESS);
    ASSERT_EQ(c.result, DRUV_COMPRESS_FITTED);
    const Bytes stored(c.output.begin(), c.output.begin() + c.length);
    const CallOutcome x =
        call_entry(GetParam().entry, stored, length, DRUV_COMPRESS_FUNCTION_EXPAND);
    ASSERT_EQ(x.result, DRUV_COMPRESS_FITTED);
    EXPECT_EQ(x.output, all_a);
  }
}

// A stored form longer than a 2-byte length can say: the entry answers 1
// with the largest length it can report, and writes nothing beyond the area.
TEST_P(RoundTrip, ResultsBeyondTheSixteenBitRangeReportTheLargestLength) {
  Bytes record(65535);  // every byte value in turn: no run for either routine
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i);
  const Bytes stored = compressed(*GetParam().routine, record);
  // Guards the premise of the test. Routine 003 needs 1,041 literal codes for 65,535 bytes, which
  // makes 66,576.
  ASSERT_GT(stored.size(), 65535u);
  const CallOutcome c =
      call_entry(GetParam().entry, record, 65535, DRUV_COMPRESS_FUNCTION_COMPRESS);
  EXPECT_EQ(c.result, DRUV_COMPRESS_TOO_SMALL);
  // The reported length equals the area that was offered, so only the result code tells a caller
  // that the stored form did not fit.
  EXPECT_EQ(c.length, 65535);
}

// Runs each property once for every entry of routine_cases(), so a routine added to that list is
// covered without a new test.
INSTANTIATE_TEST_SUITE_P(Routines, RoundTrip, ::testing::ValuesIn(routine_cases()),
                         routine_case_name);

}  // namespace
}  // namespace druv::compress::testing
