// FileStatus: the two-byte outcome of every file request.  Two digit
// characters, or the character "9" followed by a binary run-time error number
// (written 9/nnn: 9/065 is "9" then the byte 65).  Within one operation the
// first failing status is kept; `keep_first` expresses that rule.
#pragma once

#include <cstdint>

namespace druv::xfh {

class [[nodiscard]] FileStatus {
 public:
  constexpr FileStatus() = default;
  constexpr FileStatus(char first, char second)
      : first_(static_cast<std::uint8_t>(first)), second_(static_cast<std::uint8_t>(second)) {}

  // 9/nnn with the binary error number `error`.
  static constexpr FileStatus nine(std::uint8_t error) {
    FileStatus s;
    s.first_ = '9';
    s.second_ = error;
    return s;
  }
  // The status in the low 16 bits of a byte-stream or stripe result, high
  // byte first; a result of 0 is "00".
  static constexpr FileStatus from_result(std::uint32_t result) {
    if ((result & 0xFFFF) == 0) return FileStatus{};
    FileStatus s;
    s.first_ = static_cast<std::uint8_t>(result >> 8);
    s.second_ = static_cast<std::uint8_t>(result);
    return s;
  }

  constexpr std::uint8_t first() const { return first_; }
  constexpr std::uint8_t second() const { return second_; }
  constexpr std::uint16_t value() const {
    return static_cast<std::uint16_t>((first_ << 8) | second_);
  }

  // Statuses of the "0x" class report success ("00", "02", "04", "05", ...).
  constexpr bool successful() const { return first_ == '0'; }
  constexpr bool is_nine() const { return first_ == '9'; }

  // Keeps this status if it already failed, otherwise takes `next`.
  constexpr FileStatus& keep_first(FileStatus next) {
    if (successful()) *this = next;
    return *this;
  }

  friend constexpr bool operator==(FileStatus, FileStatus) = default;

 private:
  std::uint8_t first_ = '0';
  std::uint8_t second_ = '0';
};

namespace status {
inline constexpr FileStatus kOk{'0', '0'};
inline constexpr FileStatus kDuplicateAlternate{'0', '2'};
inline constexpr FileStatus kShortRecord{'0', '4'};
inline constexpr FileStatus kOptionalCreated{'0', '5'};
inline constexpr FileStatus kNotReelUnit{'0', '7'};
inline constexpr FileStatus kEndOfFile{'1', '0'};
inline constexpr FileStatus kRelativeKeyTooLarge{'1', '4'};
inline constexpr FileStatus kSequenceError{'2', '1'};
inline constexpr FileStatus kDuplicateKey{'2', '2'};
inline constexpr FileStatus kNotFound{'2', '3'};
inline constexpr FileStatus kBoundaryViolation{'2', '4'};
inline constexpr FileStatus kFileMissing{'3', '5'};
inline constexpr FileStatus kModeNotAllowed{'3', '7'};
inline constexpr FileStatus kClosedWithLock{'3', '8'};
inline constexpr FileStatus kAttributeConflict{'3', '9'};
inline constexpr FileStatus kAlreadyOpen{'4', '1'};
inline constexpr FileStatus kNotOpen{'4', '2'};
inline constexpr FileStatus kNoCurrentRecord{'4', '3'};
inline constexpr FileStatus kRecordLengthInvalid{'4', '4'};
inline constexpr FileStatus kNoNextRecord{'4', '6'};
inline constexpr FileStatus kNotOpenForInput{'4', '7'};
inline constexpr FileStatus kNotOpenForOutput{'4', '8'};
inline constexpr FileStatus kNotOpenForIo{'4', '9'};
inline constexpr FileStatus kBadName = FileStatus::nine(4);
inline constexpr FileStatus kDiskFull = FileStatus::nine(7);
inline constexpr FileStatus kRecordTooLong = FileStatus::nine(18);
inline constexpr FileStatus kShutDown = FileStatus::nine(27);
inline constexpr FileStatus kCorruptIndex = FileStatus::nine(41);
inline constexpr FileStatus kIndexedPartMissing = FileStatus::nine(43);
inline constexpr FileStatus kCollationMismatch = FileStatus::nine(45);
inline constexpr FileStatus kIndexLimit = FileStatus::nine(47);
inline constexpr FileStatus kFileLocked = FileStatus::nine(65);
inline constexpr FileStatus kRecordLocked = FileStatus::nine(68);
inline constexpr FileStatus kWrongRecordHeader = FileStatus::nine(77);
inline constexpr FileStatus kInvalidInState = FileStatus::nine(100);
inline constexpr FileStatus kNoMemory = FileStatus::nine(105);
inline constexpr FileStatus kRecordLengthUnsupported = FileStatus::nine(126);
inline constexpr FileStatus kUnsupported = FileStatus::nine(161);
inline constexpr FileStatus kCompressionMissing = FileStatus::nine(173);
}  // namespace status

}  // namespace druv::xfh
