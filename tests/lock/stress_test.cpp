// Record locking under load between processes: four children share one
// relative file I-O with record locks, and each adds one to a counter a
// thousand times, record after record: READ WITH LOCK (again while the
// record is locked elsewhere), REWRITE, then UNLOCK or the release that
// single-lock mode makes at the next read; with the locks far above the
// data, on the record's own byte, in a lock file, or under the network
// whole-file lock.  The parent waits for the children with a deadline,
// kills them when it passes, and checks that every increment reached the
// file: no update lost, nobody stuck.  Forks from the test's main thread
// only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lock/increment_support.h"
#include "rel/rel_test_support.h"
#include "support/child_process.h"

namespace druv::testing {
namespace {

using test_support::ChildChannel;

constexpr std::uint16_t kRecordLength = 16;
constexpr std::uint32_t kRecords = 4;
constexpr int kChildren = 4;
constexpr auto kDeadline = std::chrono::seconds(60);

// Enough increments that the children overlap for a good while (a few
// hundred end before the last child has started).  Under the address
// sanitizer a case takes well under a second too.
constexpr int kIncrementsPerChild = 1000;

// The record a child increments at step `i`: each child walks the records
// in its own order, so that the children meet on every record.
std::uint32_t record_of(int child, int i) {
  return static_cast<std::uint32_t>((child * 3 + i * (child + 1) + i / 7) % kRecords) + 1;
}

std::string counter_text(unsigned long value) { return testing::counter_text(value, kRecordLength); }

long counter_of(const std::string& record) { return testing::counter_of(record, kRecordLength); }

struct StressCase {
  const char* name;
  std::uint8_t lock_flags_18;
  std::uint8_t read_code;     // the READ that takes the lock
  std::uint16_t lock_retry;   // with DRUV_LF18_RETRY_RECORD_LOCK: 0 waits for the release
  bool unlock_after_rewrite;  // else the next READ's single-lock release frees it
  std::uint8_t data_buffer_code;
  std::uint8_t config_flags_5b = 0;  // where the record locks are placed
};

std::ostream& operator<<(std::ostream& out, const StressCase& c) { return out << c.name; }

class LockStress : public ::testing::TestWithParam<StressCase> {
 protected:
  void SetUp() override {
    RelFcd f(path_, options());
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    for (std::uint32_t k = 1; k <= kRecords; ++k) ASSERT_EQ(f.write(k, counter_text(0)), "00");
    ASSERT_EQ(f.close(), "00");
  }

  static RelFcd::Options options() {
    RelFcd::Options o;
    o.max_record_length = kRecordLength;
    o.min_record_length = kRecordLength;
    o.recording_mode = DRUV_RECORDING_FIXED;
    return o;
  }

  // One child's work; its exit code is 0 or a ChildFailure.
  int increment(const ChildChannel& channel, int child) const {
    const StressCase& c = GetParam();
    RelFcd::Options o = options();
    o.data_buffer_code = c.data_buffer_code;
    RelFcd f(path_, o);
    f.byte(DRUV_FC_LOCK_FLAGS_18) = c.lock_flags_18;
    druv_put_be16(&f.byte(DRUV_FC_LOCK_RETRY), c.lock_retry);
    f.byte(DRUV_FC_CONFIG_FLAGS_5B) = c.config_flags_5b;
    if (const std::string opened = f.open(DRUV_OP_OPEN_IO); opened != "00") {
      std::fprintf(stderr, "child %d: OPEN I-O answered %s\n", child, opened.c_str());
      return kOpenFailed;
    }
    channel.send('R');
    if (channel.receive() != 'g') return kNoStartSignal;
    for (int i = 0; i < kIncrementsPerChild; ++i) {
      const std::uint32_t key = record_of(child, i);
      std::string status;
      for (long attempt = 0;; ++attempt) {
        f.set_key(key);
        status = f.op(c.read_code);
        if (status != "9/068") break;
        if (attempt > 1'000'000) return kReadNeverGranted;
      }
      if (status != "00") return kReadFailed;
      const long value = counter_of(f.record());
      if (value < 0) return kBadCounter;
      if (f.rewrite(key, counter_text(static_cast<unsigned long>(value) + 1)) != "00") {
        return kRewriteFailed;
      }
      if (c.unlock_after_rewrite && f.op(DRUV_OP_UNLOCK) != "00") return kUnlockFailed;
    }
    return f.close() == "00" ? 0 : kCloseFailed;
  }

  RelScratchDir dir_;
  std::string path_ = dir_.file("counters.dat");
};

TEST_P(LockStress, EveryIncrementReachesTheFile) {
  run_counting_children(kChildren, kDeadline,
                        [this](const ChildChannel& ch, int child) { return increment(ch, child); });
  if (HasFailure()) return;

  std::vector<long> expected(kRecords + 1, 0);
  for (int child = 0; child < kChildren; ++child) {
    for (int i = 0; i < kIncrementsPerChild; ++i) ++expected[record_of(child, i)];
  }
  RelFcd f(path_, options());
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  long sum = 0;
  for (std::uint32_t k = 1; k <= kRecords; ++k) {
    ASSERT_EQ(f.read(k), "00");
    const long value = counter_of(f.record());
    EXPECT_EQ(value, expected[k]) << "record " << k;
    sum += value;
  }
  EXPECT_EQ(sum, long{kChildren} * kIncrementsPerChild);
  EXPECT_EQ(f.close(), "00");
  // The last close of the file takes its lock file away.
  if ((GetParam().config_flags_5b & 0x20) != 0) {
    EXPECT_FALSE(test_support::file_exists(dir_.file("counters.lck")));
  }
}

constexpr std::uint8_t kManual = DRUV_LF18_MANUAL_LOCK, kAutomatic = DRUV_LF18_AUTOMATIC_LOCK,
                       kRetry = DRUV_LF18_RETRY_RECORD_LOCK, kMultiple = DRUV_LF18_MULTIPLE_LOCKS;

INSTANTIATE_TEST_SUITE_P(
    Cases, LockStress,
    ::testing::Values(
        StressCase{"ManualWaitingUntilReleased", kManual | kRetry, DRUV_OP_READ_RANDOM_LOCK, 0,
                   true, 0},
        StressCase{"ManualRetryingACountOfTimes", kManual | kRetry, DRUV_OP_READ_RANDOM_LOCK, 3,
                   true, 0},
        StressCase{"ManualMultipleLocksWithoutRetry", kManual | kMultiple, DRUV_OP_READ_RANDOM_LOCK,
                   0, true, 0},
        StressCase{"ManualReleasedByTheNextRead", kManual, DRUV_OP_READ_RANDOM_LOCK, 0, false, 0},
        StressCase{"AutomaticWaitingUntilReleased", kAutomatic | kRetry, DRUV_OP_READ_RANDOM, 0,
                   false, 0},
        StressCase{"AutomaticAskedForABuffer", kAutomatic, DRUV_OP_READ_RANDOM, 0, true, 12},
        StressCase{"LockingTheRecordsOwnByte", kManual | kRetry, DRUV_OP_READ_RANDOM_LOCK, 0, true,
                   0, 0x80},
        StressCase{"LockingInALockFile", kManual | kRetry, DRUV_OP_READ_RANDOM_LOCK, 0, true, 0,
                   0x20},
        StressCase{"UnderTheNetworkFileLock", kAutomatic | kRetry, DRUV_OP_READ_RANDOM, 0, false, 0,
                   0x08}),
    [](const ::testing::TestParamInfo<StressCase>& info) { return info.param.name; });

}  // namespace
}  // namespace druv::testing
