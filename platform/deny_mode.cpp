// Deny-mode markers over the range locks of platform/range_lock.h.
#include "platform/deny_mode.h"

#include <time.h>

#include <cerrno>

#include "platform/range_lock.h"

namespace druv::platform {
namespace {

constexpr long kGuardPatienceMs = 10000;

long elapsed_ms(const timespec& since) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond difference may be negative and then corrects the seconds: from 1.9 s to 3.1 s
  // is 2000 - 800 = 1200 ms.
  return (now.tv_sec - since.tv_sec) * 1000L + (now.tv_nsec - since.tv_nsec) / 1000000L;
}

void nap(unsigned attempt) {
  // The first 20 attempts pause 50 microseconds, later ones 1 ms. nanosleep writes back the time
  // left, so a signal does not restart the pause.
  timespec pause{0, attempt < 20 ? 50000L : 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

bool no_lock_support(int error) {
  return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP;
}

int take_guard(const DiskFile& file) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (unsigned attempt = 0;; ++attempt) {
    int error = try_lock_range(file, kDenyGuardByte, 1, LockKind::kExclusive);
    // Only a guard held elsewhere is worth waiting for; success and other errors return at once.
    if (error != EAGAIN) return error;
    if (elapsed_ms(start) > kGuardPatienceMs) return EBUSY;
    nap(attempt);
  }
}

// 0 when no other open holds the marker byte, EBUSY when one does.
int marker_free(const DiskFile& file, std::uint64_t byte) {
  // Markers are shared locks, so the test must ask for an exclusive one; a shared request would
  // fit beside them and find no conflict.
  int error = test_range(file, byte, 1, LockKind::kExclusive);
  return error == EAGAIN ? EBUSY : error;
}

int check(const DiskFile& file, ShareMode mode) {
  if (mode.reads) {
    if (int error = marker_free(file, kDenyReadByte)) return error;
  }
  if (mode.writes) {
    if (int error = marker_free(file, kDenyWriteByte)) return error;
  }
  if (mode.deny_read) {
    if (int error = marker_free(file, kAccessReadByte)) return error;
  }
  if (mode.deny_write) {
    if (int error = marker_free(file, kAccessWriteByte)) return error;
  }
  return 0;
}

int take_markers(const DiskFile& file, ShareMode mode) {
  if (!file.descriptor_can_read()) return 0;
  const struct {
    bool wanted;
    std::uint64_t byte;
  } markers[] = {{mode.reads, kAccessReadByte},
                 {mode.writes, kAccessWriteByte},
                 {mode.deny_read, kDenyReadByte},
                 {mode.deny_write, kDenyWriteByte}};
  for (const auto& marker : markers) {
    if (!marker.wanted) continue;
    // One failure drops the whole span of four marker bytes, including those already taken, so a
    // refused open leaves no marker behind.
    if (int error = try_lock_range(file, marker.byte, 1, LockKind::kShared)) {
      (void)unlock_range(file, kAccessReadByte, kDenyWriteByte - kAccessReadByte + 1);
      return error == EAGAIN ? EBUSY : error;
    }
  }
  return 0;
}

}  // namespace

int claim_share_mode(const DiskFile& file, ShareMode mode) {
  int error = take_guard(file);
  // Without lock support there is nothing to check or release, and the open is let through.
  if (error != 0) return no_lock_support(error) ? 0 : error;
  error = check(file, mode);
  // Must happen while the guard is still held; otherwise two opens could both pass the check
  // before either shows its markers. The guard is released on either outcome, the markers stay.
  if (error == 0) error = take_markers(file, mode);
  (void)unlock_range(file, kDenyGuardByte, 1);
  return no_lock_support(error) ? 0 : error;
}

bool share_mode_conflicts(const char* path, ShareMode mode) {
  DiskFile probe;
  if (DiskFile::open(path, FileAccess::kRead, FileCreation::kOpenExisting, Upgrade::kNone, probe) !=
      0) {
    return false;
  }
  // Tested without the guard, so the answer describes only this moment; errors other than EBUSY
  // count as no conflict.
  return check(probe, mode) == EBUSY;
}

}  // namespace druv::platform
