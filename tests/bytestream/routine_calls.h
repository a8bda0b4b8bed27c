// Calls of the exported byte-stream entry points with their by-reference,
// big-endian parameters, for the routine tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/tunables.h"
#include "druv/files.h"
#include "platform/endian.h"

namespace druv::testing {

// Apart from kEndOfFile, the codes share the high byte 0x39 and differ in the low byte: kNotFound
// is 0x39 followed by 0x0D.
constexpr std::uint32_t kEndOfFile = 0x3130;
constexpr std::uint32_t kBadHandle = 0x3902;
constexpr std::uint32_t kBadName = 0x3904;
constexpr std::uint32_t kNoDirectory = 0x3909;
constexpr std::uint32_t kNotFound = 0x390D;
constexpr std::uint32_t kShortRead = 0x3912;
constexpr std::uint32_t kIsDirectory = 0x3915;
constexpr std::uint32_t kFileLocked = 0x3941;
constexpr std::uint32_t kRecordLocked = 0x3944;
constexpr std::uint32_t kBadParameter = 0x39B5;
constexpr std::uint32_t kOtherError = 0x39C7;

// Access values are bits: kBoth is kRead | kWrite, and kLarge can be added to any of them.
constexpr std::uint8_t kRead = 1, kWrite = 2, kBoth = 3, kLarge = 64;
// Deny values are not bits to combine. Zero is the strictest setting, denying both, and 3 denies
// nothing.
constexpr std::uint8_t kDenyBoth = 0, kDenyWrite = 1, kDenyRead = 2, kDenyNone = 3;

// status starts at 0xFFFFFFFF, which none of the codes above uses, so an Opened never filled by a
// call does not look like success.
struct Opened {
  std::uint32_t status = 0xFFFFFFFF;
  std::uint32_t handle = 0;
  std::uint8_t device = 0;
};

inline Opened open_named(const std::string& name, std::uint8_t access = kBoth,
                         std::uint8_t deny = kDenyNone, bool create = false,
                         std::uint8_t device = 0) {
  Opened out;
  // The device byte is passed by address, so the caller's value goes in and whatever the routine
  // leaves there comes back in out.device.
  out.device = device;
  std::uint8_t handle[4] = {};
  out.status = create ? CBL_CREATE_FILE(name.c_str(), &access, &deny, &out.device, handle)
                      : CBL_OPEN_FILE(name.c_str(), &access, &deny, &out.device, handle);
  // The handle is copied byte for byte, with no big-endian conversion. Later calls pass the
  // address of this integer, so the routines see the same four bytes they stored.
  std::memcpy(&out.handle, handle, 4);
  return out;
}

inline Opened create_named(const std::string& name, std::uint8_t access = kBoth,
                           std::uint8_t deny = kDenyNone) {
  return open_named(name, access, deny, true);
}

inline std::uint32_t write_at(std::uint32_t handle, std::uint64_t offset, const std::string& data) {
  std::uint8_t off[8], count[4], flags = 0;
  platform::store_be64(off, offset);
  // The count parameter has four bytes, so data must be shorter than 4 GiB.
  platform::store_be32(count, static_cast<std::uint32_t>(data.size()));
  return CBL_WRITE_FILE(&handle, off, count, &flags, data.data());
}

struct ReadResult {
  std::uint32_t status = 0;
  std::string data;
};

// The buffer is filled beforehand so that a test can tell which bytes the read left alone. data
// keeps the full count as its length even after a short or failed read; only status tells these
// apart.
inline ReadResult read_at(std::uint32_t handle, std::uint64_t offset, std::uint32_t count,
                          char fill = '\xEE') {
  std::uint8_t off[8], cnt[4], flags = 0;
  platform::store_be64(off, offset);
  platform::store_be32(cnt, count);
  ReadResult out;
  out.data.assign(count, fill);
  out.status = CBL_READ_FILE(&handle, off, cnt, &flags, out.data.data());
  return out;
}

// The size request: status and the 8 bytes stored in the offset parameter.
inline std::uint32_t size_of(std::uint32_t handle, std::uint8_t (&off)[8]) {
  // Flag 128 turns the read into a size request: the count is zero and no buffer is passed, and
  // the answer arrives in the offset parameter.
  std::uint8_t cnt[4] = {}, flags = 128;
  std::memset(off, 0, 8);
  return CBL_READ_FILE(&handle, off, cnt, &flags, nullptr);
}

inline std::uint64_t size_of(std::uint32_t handle) {
  std::uint8_t off[8];
  // A failure is recorded but does not stop the function, which then returns whatever off holds.
  EXPECT_EQ(size_of(handle, off), 0u);
  return platform::load_be64(off);
}

// The routine gets the address of a local copy, so the caller's number is unchanged and must not
// be taken for an open handle afterwards.
inline std::uint32_t close_handle(std::uint32_t handle) { return CBL_CLOSE_FILE(&handle); }

enum class LockCall { kGet, kTest, kFree };

// The three lock routines take the same parameters, so they are encoded once here: offset in 8
// bytes, length in 4, flags in 2.
inline std::uint32_t lock_call(LockCall which, std::uint32_t handle, std::uint64_t offset,
                               std::uint32_t length, std::uint16_t flags = 0) {
  std::uint8_t off[8], len[4], fl[2];
  platform::store_be64(off, offset);
  platform::store_be32(len, length);
  platform::store_be16(fl, flags);
  switch (which) {
    case LockCall::kGet:
      return CBL_GET_LOCK(&handle, off, len, fl);
    case LockCall::kTest:
      return CBL_TEST_LOCK(&handle, off, len, fl);
    case LockCall::kFree:
      return CBL_FREE_LOCK(&handle, off, len, fl);
  }
  // Reached only with a value outside the enumerators.
  return 0xFFFFFFFF;
}

inline std::uint32_t get_lock(std::uint32_t h, std::uint64_t o, std::uint32_t l,
                              std::uint16_t f = 0) {
  return lock_call(LockCall::kGet, h, o, l, f);
}
inline std::uint32_t test_lock(std::uint32_t h, std::uint64_t o, std::uint32_t l,
                               std::uint16_t f = 0) {
  return lock_call(LockCall::kTest, h, o, l, f);
}
inline std::uint32_t free_lock(std::uint32_t h, std::uint64_t o, std::uint32_t l,
                               std::uint16_t f = 0) {
  return lock_call(LockCall::kFree, h, o, l, f);
}

// Sets lock_mode for the life of the object.
class LockModeScope {
 public:
  // The old mode is saved in the initializer list, before the body overwrites it. The tunables are
  // shared, so nested scopes must end in reverse order, as block scope ensures.
  explicit LockModeScope(std::int32_t mode) : saved_(config::mutable_tunables().lock_mode) {
    config::mutable_tunables().lock_mode = mode;
  }
  ~LockModeScope() { config::mutable_tunables().lock_mode = saved_; }
  // A copy would restore the saved mode a second time, possibly over a newer setting.
  LockModeScope(const LockModeScope&) = delete;
  LockModeScope& operator=(const LockModeScope&) = delete;

 private:
  std::int32_t saved_;
};

}  // namespace druv::testing
