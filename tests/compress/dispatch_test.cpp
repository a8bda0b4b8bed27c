/*
 * Checks how a routine number leads to a compression routine and how the answers of that routine
 * are judged. Numbers 1 and 3 reach the built-in routines, while 128, 200 and 201 reach fakes
 * registered by name once for the suite. A record goes through compress_for_storing into the
 * dispatcher's work area, is taken from there behind the header room, and goes back through
 * expand_stored. Each test has its own dispatcher, but the fakes share global variables: the call
 * count is reset before each test, the output size is not, so a test sets it before it relies on
 * it.
 */
#include "compress/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compress/routine_001.h"
#include "druv/compress.h"
#include "callname/callname_entries.h"

namespace druv::compress {
namespace {

// A user routine whose compressed form has exactly g_user_output bytes (all
// 'x'); expansion copies the input.
std::size_t g_user_output = 0;
int g_user_calls = 0;

// Follows the contract of a real routine: if the area is too small it stores the length it needs,
// returns 1 and writes no data, so the caller can try again with a larger area.
std::uint32_t user_routine(const void* input, const std::uint16_t* input_length, void* output,
                           std::uint16_t* output_length, const std::uint8_t* function) {
  ++g_user_calls;
  const std::size_t want = *function == 0 ? g_user_output : *input_length;
  if (want > *output_length) {
    *output_length = static_cast<std::uint16_t>(want);
    return 1;
  }
  if (*function == 0) {
    std::memset(output, 'x', want);
  } else {
    std::memcpy(output, input, want);
  }
  *output_length = static_cast<std::uint16_t>(want);
  return 0;
}

// A user routine that answers success with a length one byte above the
// area it was given, writing nothing.
std::uint32_t overclaiming_routine(const void*, const std::uint16_t*, void*,
                                   std::uint16_t* output_length, const std::uint8_t*) {
  *output_length = static_cast<std::uint16_t>(*output_length + 1);
  // Zero means success, so only a comparison of the length with the area can expose the wrong
  // answer.
  return 0;
}

class DispatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(rtcore::register_entry("USRDC200", &user_routine));
    ASSERT_TRUE(rtcore::register_entry("USRDC128", &user_routine));
    ASSERT_TRUE(rtcore::register_entry("USRDC201", &overclaiming_routine));
  }
  void SetUp() override { g_user_calls = 0; }

  CompressionDispatcher dispatcher;
};

// Numbers up to 127 get the CBLDC prefix and those from 128 on USRDC. qv_dcompress_name uses the
// long name for the built-in range instead.
TEST(RoutineNames, FollowTheNumber) {
  EXPECT_EQ(routine_name(1), "CBLDC001");
  EXPECT_EQ(routine_name(3), "CBLDC003");
  EXPECT_EQ(routine_name(127), "CBLDC127");
  EXPECT_EQ(routine_name(200), "USRDC200");
  EXPECT_EQ(qv_dcompress_name(1), "CBL_DATA_COMPRESS_001");
  EXPECT_EQ(qv_dcompress_name(128), "USRDC128");
  EXPECT_EQ(stored_length_limit(100), 104u);
}

TEST_F(DispatchTest, BuiltInRoutinesRoundTripThroughTheWorkArea) {
  for (std::uint8_t number : {1, 3}) {
    std::vector<std::uint8_t> record(300, ' ');
    std::memcpy(record.data(), "ACME LTD 000123", 15);
    ASSERT_EQ(dispatcher.compress_for_storing(number, record, 4, 300), StoreOutcome::kStored);
    EXPECT_LT(dispatcher.stored_length(), record.size());
    // The first 4 bytes are the room asked for the header; the compressed data starts behind them.
    auto stored = dispatcher.stored_with_header_room().subspan(4);
    // Copied out so that the expansion does not read from the dispatcher's own work area.
    std::vector<std::uint8_t> copy(stored.begin(), stored.end());
    std::vector<std::uint8_t> back(300, 0);
    ASSERT_EQ(dispatcher.expand_stored(number, copy, back), ExpandOutcome::kExpanded);
    EXPECT_EQ(dispatcher.record_length(), 300u);
    EXPECT_EQ(back, record);
  }
}

TEST_F(DispatchTest, MissingRoutineIs173OnWriteAndFailureOnRead) {
  std::vector<std::uint8_t> record(10, 'a');
  // Nothing is registered for number 2. Storing reports this as an outcome of its own, reading
  // only as a failure.
  EXPECT_EQ(dispatcher.compress_for_storing(2, record, 2, 10), StoreOutcome::kRoutineMissing);
  std::vector<std::uint8_t> area(10);
  EXPECT_EQ(dispatcher.expand_stored(2, record, area), ExpandOutcome::kFailed);
}

TEST_F(DispatchTest, WorkAreaGrowsBy2048AndStays) {
  std::vector<std::uint8_t> record(1000, 'r');
  g_user_output = 600;  // more than 512 minus the header room
  ASSERT_EQ(dispatcher.compress_for_storing(200, record, 4, 1000), StoreOutcome::kStored);
  // The area starts at 512, which leaves 508 bytes behind the header room. The first call is
  // refused for 600, the area grows to 512 + 2048 = 2560 and the second call fits, hence two
  // calls.
  EXPECT_EQ(dispatcher.area_size(), 2560u);
  EXPECT_EQ(g_user_calls, 2);
  g_user_output = 100;
  ASSERT_EQ(dispatcher.compress_for_storing(200, record, 4, 1000), StoreOutcome::kStored);
  // The smaller result does not shrink the area again.
  EXPECT_EQ(dispatcher.area_size(), 2560u);
  EXPECT_EQ(dispatcher.stored_length(), 100u);
}

TEST_F(DispatchTest, StoredLengthLimitRefusesOneByteMore) {
  std::vector<std::uint8_t> record(100, 'r');
  // The limit for a record length of 100 is 104, so 104 is stored and 105 is refused, although the
  // work area could hold both.
  g_user_output = 104;
  EXPECT_EQ(dispatcher.compress_for_storing(200, record, 2, 100), StoreOutcome::kStored);
  g_user_output = 105;
  EXPECT_EQ(dispatcher.compress_for_storing(200, record, 2, 100), StoreOutcome::kTooLong);
}

TEST_F(DispatchTest, LengthsBeyondTheAreasAreNeverTrusted) {
  std::vector<std::uint8_t> record(100, 'r');
  std::vector<std::uint8_t> area(100);
  // Routine 201 claims one byte more than its area. Both directions must refuse it, and no record
  // length may remain from the failed expansion.
  EXPECT_EQ(dispatcher.compress_for_storing(201, record, 2, 100), StoreOutcome::kTooLong);
  EXPECT_EQ(dispatcher.expand_stored(201, record, area), ExpandOutcome::kFailed);
  EXPECT_EQ(dispatcher.record_length(), 0u);
  // Lengths a 2-byte length field cannot describe are refused, not cut.
  std::vector<std::uint8_t> huge(0x10000, 'h');
  // The 10 bytes of output would fit, so the refusal can only come from the input: 65536 cut to 16
  // bits would be 0.
  g_user_output = 10;
  EXPECT_EQ(dispatcher.compress_for_storing(200, huge, 2, 0xFFFF), StoreOutcome::kTooLong);
  EXPECT_EQ(dispatcher.expand_stored(200, huge, area), ExpandOutcome::kFailed);
}

TEST_F(DispatchTest, FixedAreaAfterReservationNeverGrows) {
  std::vector<std::uint8_t> record(100, 'r');
  // Reserving 0 bytes succeeds but leaves no area at all, and a fixed area may not grow, so even
  // 10 bytes fail.
  ASSERT_TRUE(dispatcher.reserve_fixed_area(0));
  g_user_output = 10;
  EXPECT_EQ(dispatcher.compress_for_storing(200, record, 2, 100), StoreOutcome::kNoMemory);

  CompressionDispatcher reserved;
  ASSERT_TRUE(reserved.reserve_fixed_area(64));
  EXPECT_EQ(reserved.compress_for_storing(200, record, 2, 100), StoreOutcome::kStored);
  // Of the 64 bytes 62 are left behind the header room, too few for 80. An area that could grow
  // would have been enlarged here.
  g_user_output = 80;
  EXPECT_EQ(reserved.compress_for_storing(200, record, 2, 100), StoreOutcome::kNoMemory);
  EXPECT_EQ(reserved.area_size(), 64u);
}

TEST_F(DispatchTest, QvDcompressCallsTheRoutineOfTheNumber) {
  const std::uint8_t one[3] = {0, 0, 1};
  // The number is in the last of the three bytes; 0x80 is 128 and leads to USRDC128.
  const std::uint8_t user[3] = {0, 0, 0x80};
  std::vector<std::uint8_t> record(80, '0');
  const std::uint16_t in_length = 80;
  const std::uint8_t compress = 0;

  std::vector<std::uint8_t> expected(200), actual(200);
  std::uint16_t expected_length = 200, actual_length = 200;
  ASSERT_EQ(CBL_DATA_COMPRESS_001(record.data(), &in_length, expected.data(), &expected_length,
                                  &compress),
            0u);
  ASSERT_EQ(qV_DCOMPRESS(one, record.data(), &in_length, actual.data(), &actual_length, &compress),
            0u);
  EXPECT_EQ(actual_length, expected_length);
  // Both buffers start as zeros, so comparing all 200 bytes also covers those behind the result.
  EXPECT_EQ(actual, expected);

  g_user_output = 7;
  actual_length = 200;
  EXPECT_EQ(qV_DCOMPRESS(user, record.data(), &in_length, actual.data(), &actual_length, &compress),
            0u);
  EXPECT_EQ(actual_length, 7);
  // The built-in routine does not touch the counter, so the single call is the one made for number
  // 128.
  EXPECT_EQ(g_user_calls, 1);
}

TEST_F(DispatchTest, QvDcompressOfAMissingRoutineIsRunTimeError173) {
  const std::uint8_t missing[3] = {0, 0, 2};
  std::uint8_t byte = 0;
  std::uint16_t length = 1;
  const std::uint8_t compress = 0;
  // The call ends the process instead of returning a status, so it runs as a death test: exit code
  // 173 and the routine's long name in the error output.
  EXPECT_EXIT(qV_DCOMPRESS(missing, &byte, &length, &byte, &length, &compress),
              ::testing::ExitedWithCode(173), "CBL_DATA_COMPRESS_002");
}

}  // namespace
}  // namespace druv::compress
