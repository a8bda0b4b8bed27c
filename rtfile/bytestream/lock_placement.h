// Where a byte-range lock or the file semaphore is placed in a file's offset
// range, by the tunable lock_mode and the file's large-file support.
//
// Record lock (lock flag 8 clear): with lock_mode other than 2, a lock of
// length 0 becomes a lock of length 1, moved up by 0x40000000 (1 GiB) in a
// file opened without large-file support, by 0x4000000000000000 in one
// opened with it.  With lock_mode 2, or a non-zero length, the range is used
// as given.
//
// Semaphore (lock flag 8 set; the offset and length of the call are
// ignored): without large-file support, lock_mode 0 locks [0, 0x3FFFFFFF)
// and every other lock_mode the byte 0x7FFFFFFF; with large-file support the
// byte 0x7FFFFFFFFFFFFFFF.
//
// The deny-mode markers (platform/deny_mode.h) sit just below the large-file
// semaphore byte; record locks that reach them are refused by the disk file
// system.
//
// Threads: pure functions.
#pragma once

#include <cstdint>

namespace druv::rtfile {

inline constexpr std::uint64_t kSmallRecordShift = 0x40000000ull;
inline constexpr std::uint64_t kLargeRecordShift = 0x4000000000000000ull;
inline constexpr std::uint64_t kLargeSemaphoreByte = 0x7FFFFFFFFFFFFFFFull;
inline constexpr std::uint64_t kSmallSemaphoreByte = 0x7FFFFFFFull;
inline constexpr std::uint64_t kModeZeroSemaphoreLength = 0x3FFFFFFFull;

struct PlacedRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const PlacedRange&, const PlacedRange&) = default;
};

[[nodiscard]] PlacedRange place_record_lock(std::uint64_t offset, std::uint64_t length,
                                            bool large_file, std::int32_t lock_mode);
[[nodiscard]] PlacedRange place_semaphore(bool large_file, std::int32_t lock_mode);

// Either of the two by the lock flags.
[[nodiscard]] PlacedRange place_lock(std::uint64_t offset, std::uint64_t length,
                                     std::uint16_t flags, bool large_file, std::int32_t lock_mode);

}  // namespace druv::rtfile
