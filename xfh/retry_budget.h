// The retry budget of one call: how often (or how long) an OPEN that meets
// a locked file, or a READ that meets a locked record, is repeated.
//
// A budget is a count of further attempts, or, with `other_flags_17` bit
// 0x02, a time in seconds measured with the time of day in hundredths; a
// clock that went back across midnight is corrected by adding a day.
// `unlimited_when_zero` says what a budget of 0 means: without limit (READ
// retries) or no retry at all (OPEN retries).
//
// Threads: a value owned by one call.
#pragma once

#include <cstdint>
#include <functional>

namespace druv::xfh {

class RetryBudget {
 public:
  using Clock = std::function<std::uint32_t()>;  // hundredths since midnight

  RetryBudget(std::uint16_t budget, bool seconds, bool unlimited_when_zero, Clock clock = {});

  // Called at each conflict: true when one more attempt is allowed.
  [[nodiscard]] bool another_attempt();

 private:
  std::uint32_t now() const;

  std::uint16_t budget_;
  bool seconds_;
  bool unlimited_when_zero_;
  Clock clock_;
  bool started_ = false;
  std::uint32_t remaining_ = 0;
  std::uint32_t start_ = 0;
  std::uint64_t deadline_ = 0;
};

}  // namespace druv::xfh
