// RunTimeStatus: the 32-bit result of the byte-stream routines.  0 is
// success; otherwise the low 16 bits hold two status bytes, high byte first:
// 0x3130 is status "10" (end of file), 0x39nn is status "9" followed by the
// binary run-time error number nn.  The lock routines also answer the plain
// values 1 and 2.
//
// Also the run-time error numbers the byte-stream layer gives itself (the
// operating-system errors are converted by platform/os_error.h).
//
// Threads: values.
#pragma once

#include <cstdint>

namespace druv::rtfile {

// Run-time error numbers of the byte-stream layer.
namespace bserr {
inline constexpr std::uint8_t kNoSuchHandle = 2;
inline constexpr std::uint8_t kInvalidName = 4;
inline constexpr std::uint8_t kDiskFull = 7;
inline constexpr std::uint8_t kNoDirectory = 9;
inline constexpr std::uint8_t kFileNotFound = 13;
inline constexpr std::uint8_t kShortRead = 18;
inline constexpr std::uint8_t kIsDirectory = 21;
inline constexpr std::uint8_t kPermissionDenied = 37;
inline constexpr std::uint8_t kFileLocked = 65;
inline constexpr std::uint8_t kRecordLocked = 68;
inline constexpr std::uint8_t kNoMemory = 105;
inline constexpr std::uint8_t kBadParameter = 181;
inline constexpr std::uint8_t kConsoleWrite = 184;
inline constexpr std::uint8_t kOther = 199;
}  // namespace bserr

class [[nodiscard]] RunTimeStatus {
 public:
  constexpr RunTimeStatus() = default;
  static constexpr RunTimeStatus success() { return RunTimeStatus(0); }
  static constexpr RunTimeStatus end_of_file() { return RunTimeStatus(0x3130); }
  // Status "9" with run-time error `error`; error 0 is success.
  static constexpr RunTimeStatus error(std::uint32_t error) {
    return RunTimeStatus(error == 0 ? 0 : 0x3900u + (error & 0xFF));
  }
  // Status "9" with error byte `error`, also for 0 (a failure without a
  // number is still a failure).
  static constexpr RunTimeStatus nine(std::uint32_t error) {
    return RunTimeStatus(0x3900u + (error & 0xFF));
  }
  // The lock routines' plain answers (1, 2).
  static constexpr RunTimeStatus plain(std::uint32_t value) { return RunTimeStatus(value); }

  constexpr std::uint32_t value() const { return value_; }
  constexpr bool ok() const { return value_ == 0; }
  // The run-time error number of a "9" status, else 0.
  constexpr std::uint32_t error_number() const {
    return (value_ & 0xFF00u) == 0x3900u ? value_ & 0xFFu : 0;
  }

  friend constexpr bool operator==(RunTimeStatus, RunTimeStatus) = default;

 private:
  constexpr explicit RunTimeStatus(std::uint32_t value) : value_(value) {}
  std::uint32_t value_ = 0;
};

}  // namespace druv::rtfile
