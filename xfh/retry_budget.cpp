/*
 * Answers each conflict with yes or no, either counting down the attempts left or comparing the
 * clock with a deadline set at the first conflict.
 */
#include "xfh/retry_budget.h"

#include "platform/clock.h"

namespace druv::xfh {
namespace {

constexpr std::uint64_t kHundredthsPerDay = 24ull * 60 * 60 * 100;

}  // namespace

RetryBudget::RetryBudget(std::uint16_t budget, bool seconds, bool unlimited_when_zero, Clock clock)
    : budget_(budget),
      seconds_(seconds),
      unlimited_when_zero_(unlimited_when_zero),
      clock_(std::move(clock)) {}

std::uint32_t RetryBudget::now() const {
  return clock_ ? clock_() : platform::hundredths_since_midnight();
}

bool RetryBudget::another_attempt() {
  if (budget_ == 0) return unlimited_when_zero_;
  if (!seconds_) {
    if (!started_) {
      started_ = true;
      remaining_ = budget_;
    }
    if (remaining_ == 0) return false;
    --remaining_;
    return true;
  }
  std::uint64_t current = now();
  if (!started_) {
    started_ = true;
    start_ = static_cast<std::uint32_t>(current);
    deadline_ = current + std::uint64_t{budget_} * 100;
    return true;
  }
  // Started at 8639900 with 5 seconds, the deadline is 8640400; a reading of 100 after midnight
  // becomes 8640100, still below it, so a retry is allowed.
  if (current < start_) current += kHundredthsPerDay;
  return deadline_ > current;
}

}  // namespace druv::xfh
