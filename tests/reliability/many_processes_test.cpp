// Many processes on one shared relative file: eight children each make N
// increments of counters, every one a READ WITH LOCK, a REWRITE of the
// counter plus one and an UNLOCK, the children meeting on every record.  At
// the end every counter holds exactly the increments made on it; every child
// ends before the deadline (no deadlock, no lock never granted).
//
// N is DRUV_INCREMENTS (default 150, for ./run test); ./run stress runs it
// with 10,000 and prints the time taken.  Forks from the test's main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lock/increment_support.h"
#include "rel/rel_test_support.h"

namespace druv::testing {
namespace {

using test_support::ChildChannel;

constexpr std::uint16_t kCounterWidth = 12;
constexpr std::uint32_t kCounters = 5;
constexpr int kProcesses = 8;

int increments_per_process() {
  const char* text = std::getenv("DRUV_INCREMENTS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 150;
}

// The counter child `child` increments at step `i`: the children walk the
// counters in different orders and strides.
std::uint32_t counter_of_step(int child, int i) {
  return static_cast<std::uint32_t>((child + i * (1 + child % 3) + i / 5) % kCounters) + 1;
}

struct LockWay {
  const char* name;
  std::uint8_t lock_flags_18;  // with the retry bit a locked record is waited for
};

class ManyProcesses : public ::testing::TestWithParam<LockWay> {
 protected:
  void SetUp() override {
    RelFcd f(path_, options());
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    for (std::uint32_t k = 1; k <= kCounters; ++k) ASSERT_EQ(f.write(k, counter_text(0, kCounterWidth)), "00");
    ASSERT_EQ(f.close(), "00");
  }

  static RelFcd::Options options() {
    RelFcd::Options o;
    o.max_record_length = kCounterWidth;
    o.min_record_length = kCounterWidth;
    return o;
  }

  int increment(const ChildChannel& channel, int child, int increments) const {
    RelFcd f(path_, options());
    f.byte(DRUV_FC_LOCK_FLAGS_18) = GetParam().lock_flags_18;
    if (f.open(DRUV_OP_OPEN_IO) != "00") return kOpenFailed;
    channel.send('R');
    if (channel.receive() != 'g') return kNoStartSignal;
    for (int i = 0; i < increments; ++i) {
      const std::uint32_t key = counter_of_step(child, i);
      std::string status;
      for (long attempt = 0;; ++attempt) {
        f.set_key(key);
        status = f.op(DRUV_OP_READ_RANDOM_LOCK);
        if (status != "9/068") break;
        if (attempt > 10'000'000) return kReadNeverGranted;
      }
      if (status != "00") return kReadFailed;
      const long value = counter_of(f.record(), kCounterWidth);
      if (value < 0) return kBadCounter;
      if (f.rewrite(key, counter_text(static_cast<unsigned long>(value) + 1, kCounterWidth)) != "00") {
        return kRewriteFailed;
      }
      if (f.op(DRUV_OP_UNLOCK) != "00") return kUnlockFailed;
    }
    return f.close() == "00" ? 0 : kCloseFailed;
  }

  RelScratchDir dir_;
  std::string path_ = dir_.file("counters.dat");
};

TEST_P(ManyProcesses, EveryLockedIncrementReachesTheFile) {
  const int increments = increments_per_process();
  // About 5,000 increments a second go through one file on a busy machine.
  const auto deadline = std::chrono::seconds(60 + increments * kProcesses / 500);
  const auto started = std::chrono::steady_clock::now();
  run_counting_children(kProcesses, deadline, [this, increments](const ChildChannel& ch, int child) {
    return increment(ch, child, increments);
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (HasFailure()) return;

  std::vector<long> expected(kCounters + 1, 0);
  for (int child = 0; child < kProcesses; ++child) {
    for (int i = 0; i < increments; ++i) ++expected[counter_of_step(child, i)];
  }
  RelFcd f(path_, options());
  ASSERT_EQ(f.open(DRUV_OP_OPEN_INPUT), "00");
  long sum = 0;
  for (std::uint32_t k = 1; k <= kCounters; ++k) {
    ASSERT_EQ(f.read(k), "00");
    const long value = counter_of(f.record(), kCounterWidth);
    EXPECT_EQ(value, expected[k]) << "counter " << k;
    sum += value;
  }
  EXPECT_EQ(sum, long{kProcesses} * increments);
  EXPECT_EQ(f.close(), "00");
  std::printf("%s: %d processes x %d increments = %ld in %.2f s (%.0f a second)\n", GetParam().name,
              kProcesses, increments, sum, seconds, static_cast<double>(sum) / seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, ManyProcesses,
    ::testing::Values(LockWay{"WaitingForTheLock", DRUV_LF18_MANUAL_LOCK | DRUV_LF18_RETRY_RECORD_LOCK},
                      LockWay{"RetryingOnALockedRecord", DRUV_LF18_MANUAL_LOCK}),
    [](const ::testing::TestParamInfo<LockWay>& info) { return info.param.name; });

}  // namespace
}  // namespace druv::testing
