// Placement of record locks and the semaphore.
#include "rtfile/bytestream/lock_placement.h"

#include "rtfile/bytestream/file_ops.h"

namespace druv::rtfile {

PlacedRange place_record_lock(std::uint64_t offset, std::uint64_t length, bool large_file,
                              std::int32_t lock_mode) {
  // With lock_mode 0 and no large-file support, offset 100 and length 0 become offset 0x40000064
  // and length 1.
  if (lock_mode == 2 || length != 0) return {offset, length};
  return {offset + (large_file ? kLargeRecordShift : kSmallRecordShift), 1};
}

PlacedRange place_semaphore(bool large_file, std::int32_t lock_mode) {
  if (large_file) return {kLargeSemaphoreByte, 1};
  // This range ends just below kSmallRecordShift, so zero-length record locks moved up by that
  // shift start beyond it.
  if (lock_mode == 0) return {0, kModeZeroSemaphoreLength};
  return {kSmallSemaphoreByte, 1};
}

PlacedRange place_lock(std::uint64_t offset, std::uint64_t length, std::uint16_t flags,
                       bool large_file, std::int32_t lock_mode) {
  // Only the semaphore bit decides; the wait bit has no effect on placement.
  if ((flags & lock_flag::kSemaphore) != 0) return place_semaphore(large_file, lock_mode);
  return place_record_lock(offset, length, large_file, lock_mode);
}

}  // namespace druv::rtfile
