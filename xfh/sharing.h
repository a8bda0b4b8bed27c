// The sharing decision of an OPEN: whether the open is exclusive, the deny
// mode and access asked of the operating system, the record-lock type, and
// for the first open of a physical file the locking scheme and where record
// locks are placed.  A pure function of the open's FileControl fields; the
// locks themselves are taken by the locking module (locking.h).
//
// Threads: none (a pure function).
#pragma once

#include <cstdint>

namespace druv::xfh {

enum class LockScheme : std::uint8_t {
  kNone = 0,
  kOperatingSystem = 1,  // byte-range locks and the file semaphore
  kInProcess = 2,        // the in-process lock table
};

// Record-lock types of an open.
inline constexpr std::uint8_t kLockTypeNone = 0;
inline constexpr std::uint8_t kLockTypeTestOnly = 1;
inline constexpr std::uint8_t kLockTypeFull = 2;
inline constexpr std::uint8_t kLockTypeWhenAsked = 3;

struct SharingInputs {
  std::uint8_t open_mode = 0;  // 0 input, 1 output, 2 input-output, 3 extend
  std::uint8_t organization = 0;
  std::uint8_t file_format = 0;
  bool exclusive_io_open = false;  // the indexed operation 00 07
  std::uint8_t lock_flags_18 = 0;
  std::uint8_t lock_flags_19 = 0;
  std::uint8_t open_flags_16 = 0;
  std::uint8_t config_flags_5b = 0;
  std::uint8_t flags_5c = 0;
};

struct SharingDecision {
  // lock_flags_18 as the open uses it: 0x40 dropped without 0x80, 0x02
  // dropped for lock types below 2, 0x80 forced by change logging.
  std::uint8_t lock_switches;
  bool exclusive;
  std::uint8_t deny;       // 0 deny all, 1 deny write, 3 deny none
  std::uint8_t access;     // 1 read, 3 read and write
  std::uint8_t lock_type;  // kLockType...
  // Per physical file, taken from the first open.
  LockScheme scheme;
  bool locks_belong_to_open;       // change logging: locks are the open's, not the owner's
  std::uint8_t lock_length;        // 0, or 1 (a lock covers one byte)
  bool lock_file;                  // record locks in a separate lock file
  std::uint8_t network_lock_kind;  // 0 none, 1 base 0x7FFFFFFE, 2 base 0x3FFFFFFE
};

[[nodiscard]] SharingDecision decide_sharing(const SharingInputs& in);

}  // namespace druv::xfh
