// The by-reference call interface: unaligned length fields, null arguments
// and the 32-bit answers of both routines.
#include <gtest/gtest.h>

#include <cstring>

#include "compress_test_support.h"

namespace druv::compress::testing {
namespace {

// Each test runs once for every entry of routine_cases(), with the by-reference entry point and
// the typed routine side by side.
class CallInterface : public ::testing::TestWithParam<RoutineCase> {};

TEST_P(CallInterface, LengthsMayBeUnaligned) {
  // The block is aligned to 4, so offsets 1 and 5 are certain to be odd addresses. The lengths are
  // put in and taken out with memcpy because the test itself may not access a 16-bit value there
  // directly.
  alignas(4) std::uint8_t block[16] = {};
  const std::uint16_t in_length = 10;
  const std::uint16_t out_size = 50;
  std::memcpy(block + 1, &in_length, 2);
  std::memcpy(block + 5, &out_size, 2);
  const Bytes record = repeat(' ', 10);
  std::uint8_t out[50];
  const std::uint8_t function = DRUV_COMPRESS_FUNCTION_COMPRESS;
  const std::uint32_t result =
      GetParam().entry(record.data(), reinterpret_cast<const std::uint16_t*>(block + 1), out,
                       reinterpret_cast<std::uint16_t*>(block + 5), &function);
  EXPECT_EQ(result, DRUV_COMPRESS_FITTED);
  std::uint16_t produced;
  std::memcpy(&produced, block + 5, 2);
  // The length written back through the unaligned field must agree with the result of the typed
  // interface.
  EXPECT_EQ(produced, compressed(*GetParam().routine, record).size());
}

TEST_P(CallInterface, NullArgumentsAreRefused) {
  const DruvCompressRoutine entry = GetParam().entry;
  std::uint8_t area[8];
  const std::uint8_t record[4] = {'A', 'B', 'C', 'D'};
  const std::uint16_t four = 4;
  std::uint16_t size = sizeof area;
  const std::uint8_t compress = DRUV_COMPRESS_FUNCTION_COMPRESS;
  EXPECT_EQ(entry(record, nullptr, area, &size, &compress), DRUV_COMPRESS_DAMAGED);
  EXPECT_EQ(entry(record, &four, area, nullptr, &compress), DRUV_COMPRESS_DAMAGED);
  EXPECT_EQ(entry(record, &four, area, &size, nullptr), DRUV_COMPRESS_DAMAGED);
  EXPECT_EQ(entry(nullptr, &four, area, &size, &compress), DRUV_COMPRESS_DAMAGED);
  // Where the length field can be written, a refusal also sets it to 0, so a caller never takes
  // the old 8 for a result.
  EXPECT_EQ(size, 0);
  // Set again because the call above cleared it; otherwise the next check for 0 would prove
  // nothing.
  size = sizeof area;
  EXPECT_EQ(entry(record, &four, nullptr, &size, &compress), DRUV_COMPRESS_DAMAGED);
  EXPECT_EQ(size, 0);
}

TEST_P(CallInterface, EmptyInputGivesAnEmptyResult) {
  const std::uint16_t zero = 0;
  for (std::uint8_t function : {DRUV_COMPRESS_FUNCTION_COMPRESS, DRUV_COMPRESS_FUNCTION_EXPAND}) {
    std::uint16_t size = 0;
    // Null data pointers are accepted here because both lengths are 0.
    EXPECT_EQ(GetParam().entry(nullptr, &zero, nullptr, &size, &function), DRUV_COMPRESS_FITTED);
    EXPECT_EQ(size, 0);
  }
}

TEST_P(CallInterface, UnknownFunctionAnswersAsTheRoutineDefines) {
  // Code 2 is neither compress nor expand. The answer differs by routine, so it is asked from the
  // routine, but the length is 0 for both.
  const CallOutcome c = call_entry(GetParam().entry, text("HELLO"), 10, 2);
  EXPECT_EQ(c.result, GetParam().routine->unknown_function_result());
  EXPECT_EQ(c.length, 0);
}

INSTANTIATE_TEST_SUITE_P(Routines, CallInterface, ::testing::ValuesIn(routine_cases()),
                         routine_case_name);

}  // namespace
}  // namespace druv::compress::testing
