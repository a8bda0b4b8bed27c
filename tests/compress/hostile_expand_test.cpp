// Expansion of stored data that no compressor wrote: items cut off by the
// input length, runs longer than the output area, zero counts and random
// bytes.  Nothing is read or written out of bounds; a cut-off item is a
// damaged stream, an oversized result a too-small area.
#include <gtest/gtest.h>

#include "compress_test_support.h"

namespace druv::compress::testing {
namespace {

struct Hostile {
  const char* what;
  Bytes stored;
};

void expect_damaged(const RoutineCase& rc, const Hostile& h) {
  for (std::size_t area : {0u, 1u, 100u, 70000u}) {
    // Exactly sized copies, so that the sanitizer sees any over-read.
    const Bytes stored = h.stored;
    const Result r = run_guarded(*rc.routine, Function::kExpand, stored, area);
    EXPECT_EQ(r, (Result{Outcome::kDamaged, 0})) << rc.name << ": " << h.what << ", area " << area;
  }
  const CallOutcome c = call_entry(rc.entry, h.stored, 100, DRUV_COMPRESS_FUNCTION_EXPAND);
  EXPECT_EQ(c.result, DRUV_COMPRESS_DAMAGED) << rc.name << ": " << h.what;
  EXPECT_EQ(c.length, 0) << rc.name << ": " << h.what;
}

TEST(HostileExpand, Routine001CutOffItemsAreDamaged) {
  const Hostile table[] = {
      {"literal code without its byte", {0x00}},
      {"literal of 32 with 31 bytes", cat({{0x1F}, repeat(0x01, 31)})},
      {"literal after good items", cat({text("AB"), {0x89, 0x05, 0x01, 0x02}})},
      {"byte run without its byte", {0xE5}},
      {"longest byte run without its byte", {0x41, 0x9F, 0xFF}},
  };
  for (const Hostile& h : table) expect_damaged(routine_cases()[0], h);
}

TEST(HostileExpand, Routine003CutOffItemsAreDamaged) {
  const Hostile table[] = {
      {"literal of 5 with 2 bytes", {0x05, 'A', 'B'}},
      {"literal of 63 with 62 bytes", cat({{0x3F}, repeat('x', 62)})},
      {"literal alias cut off", {0x81}},
      {"byte run without its byte", {0x41}},
      {"zero-count byte run without its byte", {0x40}},
      {"pair run with one byte", {0xC3, 'A'}},
      {"zero-count pair run without bytes", {0xC0}},
      {"cut off after good items", {0x42, 'A', 0xC2, 'A', 'B', 0xFF, 'A'}},
  };
  for (const Hostile& h : table) expect_damaged(routine_cases()[1], h);
}

TEST(HostileExpand, RunsLongerThanTheAreaAreTooSmall) {
  struct Case {
    const RoutineCase rc;
    Bytes stored;
    std::size_t expands_to;
  };
  const Case table[] = {
      {routine_cases()[0], {0xFF, 'x'}, 32},
      {routine_cases()[0], {0x9F, 0xBF, 0xDF}, 96},
      {routine_cases()[0], cat({{0x1F}, repeat(0x02, 32)}), 32},
      {routine_cases()[1], {0xFF, 'a', 'b'}, 126},
      {routine_cases()[1], {0x7F, 'a'}, 63},
      {routine_cases()[1], cat({{0x3F}, repeat(0x02, 63)}), 63},
  };
  for (const Case& c : table) {
    for (std::size_t area = 0; area < c.expands_to; ++area) {
      const Result r = run_guarded(*c.rc.routine, Function::kExpand, c.stored, area);
      EXPECT_EQ(r, (Result{Outcome::kTooSmall, c.expands_to})) << c.rc.name << ", area " << area;
    }
  }
}

// Expanded sizes beyond 65,535 bytes never fit a 2-byte area: answer 1 with
// the largest length that can be reported.
TEST(HostileExpand, ExpansionBeyondTheSixteenBitRangeIsTooSmall) {
  const Bytes stored_001 = repeat(Bytes{0xFF, 'x'}, 2100);      // 67,200 bytes
  const Bytes stored_003 = repeat(Bytes{0xFF, 'a', 'b'}, 600);  // 75,600 bytes
  const CallOutcome a = call_entry(&CBLDC001, stored_001, 65535, DRUV_COMPRESS_FUNCTION_EXPAND);
  EXPECT_EQ(a.result, DRUV_COMPRESS_TOO_SMALL);
  EXPECT_EQ(a.length, 65535);
  const CallOutcome b = call_entry(&CBLDC003, stored_003, 65535, DRUV_COMPRESS_FUNCTION_EXPAND);
  EXPECT_EQ(b.result, DRUV_COMPRESS_TOO_SMALL);
  EXPECT_EQ(b.length, 65535);
  Bytes big(80000);
  EXPECT_EQ(routine_003().expand(stored_003, big), (Result{Outcome::kFitted, 75600}));
}

TEST(HostileExpand, ZeroCountItemsOfRoutine003ExpandToNothing) {
  const Bytes stored = repeat(Bytes{0x00, 0x40, 'x', 0xC0, 'x', 'y', 0x80}, 500);
  const CallOutcome c = call_entry(&CBLDC003, stored, 0, DRUV_COMPRESS_FUNCTION_EXPAND);
  EXPECT_EQ(c.result, DRUV_COMPRESS_FITTED);
  EXPECT_EQ(c.length, 0);
}

// Random streams: the answer is consistent with itself for every area size
// and a fitted result is reproduced exactly in a larger area.
TEST(HostileExpand, RandomStreamsAreHandledConsistently) {
  std::mt19937 rng(1234);
  for (const RoutineCase& rc : routine_cases()) {
    for (int i = 0; i < 3000; ++i) {
      const Bytes stored = random_bytes(rng, rng() % 64);
      Bytes wide(20000);
      const Result full = rc.routine->expand(stored, wide);
      if (full.outcome == Outcome::kDamaged) {
        EXPECT_EQ(full.length, 0u);
        EXPECT_EQ(run_guarded(*rc.routine, Function::kExpand, stored, rng() % 64), full);
        continue;
      }
      ASSERT_EQ(full.outcome, Outcome::kFitted) << rc.name;
      Bytes exact;
      EXPECT_EQ(run_guarded(*rc.routine, Function::kExpand, stored, full.length, &exact), full);
      EXPECT_TRUE(std::equal(exact.begin(), exact.end(), wide.begin())) << rc.name;
      if (full.length > 0) {
        const std::size_t area = rng() % full.length;
        EXPECT_EQ(run_guarded(*rc.routine, Function::kExpand, stored, area),
                  (Result{Outcome::kTooSmall, full.length}))
            << rc.name;
      }
    }
  }
}

}  // namespace
}  // namespace druv::compress::testing
