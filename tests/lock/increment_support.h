// Helpers of the tests in which processes add to shared counters under
// record locks: the counter's text in a record, and a run of children that
// open the file, wait for one start signal, do their work, and are waited
// for with a deadline (a child still running at the deadline is killed and
// fails the test).  Fork only from the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace druv::testing {

// How a child ended when it did not finish its work.
enum ChildFailure : int {
  kOpenFailed = 10,
  kNoStartSignal = 11,
  kReadFailed = 12,
  kBadCounter = 13,
  kRewriteFailed = 14,
  kUnlockFailed = 15,
  kCloseFailed = 16,
  kReadNeverGranted = 17,
};

// A counter as a record of `width` digits.
inline std::string counter_text(unsigned long value, std::size_t width) {
  std::string text = std::to_string(value);
  return std::string(width - std::min(width, text.size()), '0') + text;
}

// The counter of a record as read, or -1 when it is not `width` digits.
inline long counter_of(const std::string& record, std::size_t width) {
  if (record.size() != width) return -1;
  long value = 0;
  for (char c : record) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Runs `children` processes; child i runs body(channel, i), which sends 'R'
// once its file is open, waits for the start signal ('g'), and returns its
// exit code (0 when all went well).  All start together; each must end
// before `deadline`.  Adds a failure for every child that did not open,
// ended with another code, or outlived the deadline.
inline void run_counting_children(int children, std::chrono::seconds deadline,
                                  const std::function<int(const test_support::ChildChannel&, int)>& body) {
  using test_support::ChildProcess;
  std::vector<std::unique_ptr<ChildProcess>> running;
  const unsigned alarm_s = static_cast<unsigned>(deadline.count()) + 30;
  for (int child = 0; child < children; ++child) {
    running.push_back(std::make_unique<ChildProcess>(
        [&body, child](const test_support::ChildChannel& ch) { return body(ch, child); }, alarm_s));
    ASSERT_TRUE(running.back()->started());
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  auto left_ms = [&end] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
  };
  for (auto& child : running) ASSERT_EQ(child->receive(left_ms()), 'R') << "a child did not open";
  for (auto& child : running) child->send('g');
  // Each child's channel closes when it ends; one still open at the
  // deadline is killed (by its destructor) and fails the test.
  for (int child = 0; child < children; ++child) {
    const char byte = running[child]->receive(left_ms());
    ASSERT_EQ(byte, 0) << "child " << child << " sent " << byte;
    ASSERT_GT(left_ms(), 0) << "child " << child << " still runs after the deadline";
    EXPECT_EQ(running[child]->join(), 0) << "child " << child;
  }
}

}  // namespace druv::testing
