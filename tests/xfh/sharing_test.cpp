/*
 * Checks the decision on how an open shares its file, and the budget that limits repeated
 * attempts. The decision depends only on its inputs: open mode, organisation, file format and flag
 * bytes go in, and exclusive use, deny and access modes, lock type, lock scheme and lock placement
 * come out. Most inputs are built by open_as and refined by with. The budget is asked before each
 * further attempt and counts either attempts or elapsed seconds, the latter on a clock passed in
 * by the test.
 */
#include "xfh/sharing.h"

#include <gtest/gtest.h>

#include "druv/filecontrol.h"
#include "xfh/retry_budget.h"

namespace druv::xfh {
namespace {

struct SharingCase {
  const char* what;
  SharingInputs in;
  bool exclusive;
  std::uint8_t deny;
  std::uint8_t access;
  std::uint8_t lock_type;
  LockScheme scheme;
};

// Fields not set here keep the defaults of SharingInputs, so a case shows only what differs from a
// plain record sequential open.
SharingInputs open_as(std::uint8_t mode, std::uint8_t lock_flags_18 = 0) {
  SharingInputs in;
  in.open_mode = mode;
  in.organization = DRUV_ORG_RECORD_SEQUENTIAL;
  in.lock_flags_18 = lock_flags_18;
  return in;
}

// Takes the inputs by value, so the result is a changed copy.
SharingInputs with(SharingInputs in, std::uint8_t lf19, std::uint8_t of16, std::uint8_t cf5b,
                   std::uint8_t f5c = 0) {
  in.lock_flags_19 = lf19;
  in.open_flags_16 = of16;
  in.config_flags_5b = cf5b;
  in.flags_5c = f5c;
  return in;
}

constexpr std::uint8_t kAuto = DRUV_LF18_AUTOMATIC_LOCK;
constexpr std::uint8_t kManual = DRUV_LF18_MANUAL_LOCK;
using S = LockScheme;

// Without lock bits an i-o open is exclusive while an input open is not; output is exclusive even
// with automatic locking. Among the manual input cases only one flag byte differs at a time: 0x40
// in the open flags raises the lock type from 1 to 2, 0x40 in the lock flags lowers it to 0, and
// 0x10 in the configuration flags raises the access from 1 to 3.
const SharingCase kCases[] = {
    {"input without lock bits", open_as(DRUV_OPEN_INPUT), false, 1, 1, 0, S::kNone},
    {"output", open_as(DRUV_OPEN_OUTPUT, kAuto), true, 0, 3, 0, S::kNone},
    {"i-o without lock bits", open_as(DRUV_OPEN_IO), true, 0, 3, 0, S::kNone},
    {"i-o automatic", open_as(DRUV_OPEN_IO, kAuto), false, 3, 3, 2, S::kOperatingSystem},
    {"input manual", open_as(DRUV_OPEN_INPUT, kManual), false, 3, 1, 1, S::kOperatingSystem},
    {"input manual, shared input locks", with(open_as(DRUV_OPEN_INPUT, kManual), 0, 0x40, 0), false,
     3, 1, 2, S::kOperatingSystem},
    {"input manual, ignore locks", with(open_as(DRUV_OPEN_INPUT, kManual), 0x40, 0, 0), false, 3, 1,
     0, S::kOperatingSystem},
    {"i-o manual, lock option 04", with(open_as(DRUV_OPEN_IO, kManual), 0x04, 0, 0), false, 3, 3, 3,
     S::kOperatingSystem},
    {"input shared without lock bits", with(open_as(DRUV_OPEN_INPUT), 0, 0x80, 0), false, 3, 1, 1,
     S::kOperatingSystem},
    {"i-o alternative sharing", with(open_as(DRUV_OPEN_IO), 0, 0, 0x40), false, 1, 3, 0,
     S::kOperatingSystem},
    {"extend of a relative file",
     [] {
       // Called on the spot, because open_as always sets the record sequential organisation.
       SharingInputs in = open_as(DRUV_OPEN_EXTEND, kAuto);
       in.organization = DRUV_ORG_RELATIVE;
       return in;
     }(),
     true, 0, 3, 0, S::kNone},
    {"work file",
     [] {
       SharingInputs in = open_as(DRUV_OPEN_INPUT, kAuto);
       in.file_format = 14;
       return in;
     }(),
     true, 0, 1, 0, S::kNone},
    {"input manual joinable", with(open_as(DRUV_OPEN_INPUT, kManual), 0, 0, 0x10), false, 3, 3, 1,
     S::kOperatingSystem},
    {"in-process i-o", with(open_as(DRUV_OPEN_IO, kAuto), 0, 0, 0, DRUV_F5C_IN_PROCESS_LOCKING),
     false, 0, 3, 2, S::kInProcess},
};

TEST(SharingDecision, FollowsTheOpenModeAndLockBits) {
  for (const SharingCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const SharingDecision d = decide_sharing(c.in);
    EXPECT_EQ(d.exclusive, c.exclusive);
    EXPECT_EQ(d.deny, c.deny);
    EXPECT_EQ(d.access, c.access);
    EXPECT_EQ(d.lock_type, c.lock_type);
    EXPECT_EQ(d.scheme, c.scheme);
  }
}

// An input open with automatic locking gets the test-only lock type, so the automatic bit is
// removed from its switches. An i-o open keeps it. With change logging the multiple-lock bit
// appears although the caller did not set it, and the locks belong to the open.
TEST(SharingDecision, LockTypesBelowFullDropAutomaticLocking) {
  const SharingDecision test_only = decide_sharing(open_as(DRUV_OPEN_INPUT, kAuto));
  EXPECT_EQ(test_only.lock_type, kLockTypeTestOnly);
  EXPECT_EQ(test_only.lock_switches & kAuto, 0);
  const SharingDecision full = decide_sharing(open_as(DRUV_OPEN_IO, kAuto | 0x40));
  EXPECT_EQ(full.lock_switches, kAuto) << "0x40 needs multiple-lock mode";
  SharingInputs logged = with(open_as(DRUV_OPEN_IO, kAuto), 0, 0, 0,
                              DRUV_F5C_IN_PROCESS_LOCKING | DRUV_F5C_CHANGE_LOG);
  const SharingDecision d = decide_sharing(logged);
  EXPECT_TRUE(d.locks_belong_to_open);
  EXPECT_EQ(d.lock_switches & DRUV_LF18_MULTIPLE_LOCKS, DRUV_LF18_MULTIPLE_LOCKS);
}

TEST(SharingDecision, PlacementOfOperatingSystemLocks) {
  struct Placement {
    std::uint8_t cf5b, length, network;
    bool lock_file;
  };
  // The last row sets both 0x08 and 0x04 and gets network kind 2, so 0x04 takes precedence over
  // 0x08. Only 0x20 asks for a lock file.
  for (const Placement& p :
       {Placement{0x00, 0, 0, false}, Placement{0x80, 1, 0, false}, Placement{0x20, 1, 0, true},
        Placement{0x08, 1, 1, false}, Placement{0x04, 1, 2, false}, Placement{0x0C, 1, 2, false}}) {
    const SharingDecision d = decide_sharing(with(open_as(DRUV_OPEN_IO, kAuto), 0, 0, p.cf5b));
    EXPECT_EQ(d.lock_length, p.length) << int{p.cf5b};
    EXPECT_EQ(d.network_lock_kind, p.network) << int{p.cf5b};
    EXPECT_EQ(d.lock_file, p.lock_file) << int{p.cf5b};
  }
}

TEST(RetryBudget, CountsGiveThatManyFurtherAttempts) {
  RetryBudget three(3, false, false);
  EXPECT_TRUE(three.another_attempt());
  EXPECT_TRUE(three.another_attempt());
  EXPECT_TRUE(three.another_attempt());
  EXPECT_FALSE(three.another_attempt());
  RetryBudget none(0, false, false);
  EXPECT_FALSE(none.another_attempt());
  // The unlimited flag overrides the count, which is 0 here as in the budget that allows nothing.
  RetryBudget unlimited(0, false, true);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(unlimited.another_attempt());
}

// The clock counts hundredths of a second and restarts at 0 at midnight. The budget starts at
// 8,639,900 of 8,640,000; a reading of 50 is 150 after that, within the 200 allowed, and a reading
// of 100 is exactly 200 and ends it. Without the wrap the difference would come out negative.
TEST(RetryBudget, SecondsRunAcrossMidnight) {
  const std::uint32_t day = 24u * 60 * 60 * 100;
  std::uint32_t now = day - 100;  // one second before midnight
  // The clock captures now by reference, so the assignments below move time for the budget.
  RetryBudget budget(2, true, false, [&now] { return now; });
  EXPECT_TRUE(budget.another_attempt());
  now = 50;  // half a second after midnight
  EXPECT_TRUE(budget.another_attempt());
  now = 100;  // two seconds after the start
  EXPECT_FALSE(budget.another_attempt());
}

}  // namespace
}  // namespace druv::xfh
