// Helpers of the locking tests: scripted lock routines that record every
// call (in place of the stripe layer), a time of day the test sets, and a
// small fixture that builds an open and its file by hand, so that the
// locking interface can be driven without an organisation.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "druv/filecontrol.h"
#include "xfh/call.h"
#include "xfh/lock/lock_routines.h"
#include "xfh/lock/semaphore.h"
#include "xfh/lock/transaction_table.h"

namespace druv::testing {

using xfh::StripeHandle;

struct LockCall {
  std::string routine;
  StripeHandle handle = 0;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  friend bool operator==(const LockCall&, const LockCall&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const LockCall& c) {
  return out << c.routine << "(" << c.handle << ", " << c.offset << ", " << c.length << ")";
}

class ScriptedLockRoutines : public xfh::LockRoutines {
 public:
  using RangeResult = std::function<std::uint32_t(StripeHandle, std::uint64_t, std::uint32_t)>;

  std::vector<LockCall> calls;
  RangeResult get_result = [](StripeHandle, std::uint64_t, std::uint32_t) { return 0u; };
  RangeResult test_result = [](StripeHandle, std::uint64_t, std::uint32_t) { return 0u; };
  std::deque<std::uint32_t> release_results;  // then 0
  unsigned yields = 0;
  std::deque<std::uint32_t> clock;  // each read takes the front; the last one stays
  std::function<void()> on_yield;

  std::uint32_t get_record_lock(StripeHandle h, std::uint64_t o, std::uint32_t l) override {
    calls.push_back({"get", h, o, l});
    return get_result(h, o, l);
  }
  std::uint32_t test_record_lock(StripeHandle h, std::uint64_t o, std::uint32_t l) override {
    calls.push_back({"test", h, o, l});
    return test_result(h, o, l);
  }
  std::uint32_t free_record_lock(StripeHandle h, std::uint64_t o, std::uint32_t l) override {
    calls.push_back({"free", h, o, l});
    return 0;
  }
  std::uint32_t unlock(StripeHandle h) override {
    calls.push_back({"unlock", h, 0, 0});
    return 0;
  }
  std::uint32_t set_semaphore(StripeHandle h, std::uint8_t kind) override {
    calls.push_back({"setsema", h, kind, 0});
    return 0;
  }
  std::uint32_t release_semaphore(StripeHandle h, std::uint8_t kind) override {
    calls.push_back({"relsema", h, kind, 0});
    if (release_results.empty()) return 0;
    const std::uint32_t r = release_results.front();
    release_results.pop_front();
    return r;
  }
  void yield() override {
    ++yields;
    if (on_yield) on_yield();
  }
  std::uint32_t hundredths_since_midnight() override {
    if (clock.empty()) return 0;
    const std::uint32_t now = clock.front();
    if (clock.size() > 1) clock.pop_front();
    return now;
  }

  std::vector<std::string> routines() const {
    std::vector<std::string> out;
    for (const LockCall& c : calls) out.push_back(c.routine);
    return out;
  }
  unsigned count(const std::string& routine) const {
    unsigned n = 0;
    for (const LockCall& c : calls) n += c.routine == routine;
    return n;
  }
};

inline constexpr std::uint32_t kLockedResult = 0x3944;  // 9/068

// Hundredths since midnight of a time of day.
constexpr std::uint32_t hundredths(int h, int m, int s, int cs = 0) {
  return static_cast<std::uint32_t>(((h * 60 + m) * 60 + s) * 100 + cs);
}

// An open of a file, made by hand.
struct HandMadeOpen {
  xfh::OpenContext open{};
  std::array<std::uint8_t, 128> record{};  // the FileControl

  HandMadeOpen(xfh::FileContext& file, std::uint8_t lock_type, std::uint8_t switches,
               std::uint32_t owner = 0) {
    open.file = &file;
    open.sharing.lock_type = lock_type;
    open.sharing.lock_switches = switches;
    open.sharing.scheme = file.lock_scheme;
    open.lock_owner_id = owner;
  }

  xfh::Call call(xfh::LockChoice lock = xfh::LockChoice::kAutomatic) {
    xfh::Call c(record.data());
    c.open = &open;
    c.file = open.file;
    c.op.lock = lock;
    c.fields.lock_owner_id = open.lock_owner_id;
    return c;
  }
};

// Puts scripted routines in place of the stripe layer's for one test.
class ScriptedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = xfh::replace_lock_routines(&routines_);
    file_.lock_scheme = xfh::LockScheme::kOperatingSystem;
    file_.data_handle = 0x1001;
    file_.index_handle = 0x1001;
    file_.read_semaphore = true;
  }
  void TearDown() override {
    xfh::release_held_semaphore();
    (void)xfh::replace_lock_routines(before_);
  }

  ScriptedLockRoutines routines_;
  xfh::FileContext file_{};

 private:
  xfh::LockRoutines* before_ = nullptr;
};

// Removes every entry of the given opens from the process's table.
inline void clear_table_entries(std::initializer_list<const xfh::OpenContext*> opens) {
  for (const xfh::OpenContext* open : opens) {
    (void)xfh::transaction_table().remove_open_entries(open, 0x1F);
  }
}

}  // namespace druv::testing
