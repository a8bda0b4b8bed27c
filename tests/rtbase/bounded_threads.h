// Helpers for the thread tests: run work on threads with an upper bound on
// the time they may take, and wait (bounded) until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace druv::rtcore::testing {

inline constexpr auto kBound = std::chrono::seconds(30);

// Polls `condition` until it holds; false when the bound passed first.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Threads that must all finish within the bound: a hang (a lost wake-up,
// a deadlock) ends the test program with a message instead of blocking the
// run forever.
class BoundedThreads {
 public:
  void start(std::function<void()> work) {
    threads_.emplace_back([this, work = std::move(work)] {
      work();
      std::lock_guard<std::mutex> hold(mutex_);
      ++finished_;
      done_.notify_all();
    });
  }
  void join_all() {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      const bool all =
          done_.wait_for(hold, kBound, [this] { return finished_ == threads_.size(); });
      if (!all) {
        std::fprintf(stderr, "threads did not finish in time: a lost wake-up or a deadlock\n");
        std::fflush(stderr);
        std::_Exit(3);
      }
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    finished_ = 0;
  }
  ~BoundedThreads() {
    if (!threads_.empty()) join_all();
  }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t finished_ = 0;
};

}  // namespace druv::rtcore::testing
