// Open-file-description locks through fcntl.  The build's 64-bit file offsets
// make struct flock carry 64-bit fields, which the 32-bit system call takes
// for the F_OFD_* commands.
#include "platform/range_lock.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>

namespace druv::platform {
namespace {

// Validates the range and fills `lock`; 0 or the error to give back.
int describe(std::uint64_t offset, std::uint64_t length, short type, struct flock& lock) {
  if (length == 0) return EINVAL;
  if (offset > DiskFile::kMaxOffset || length - 1 > DiskFile::kMaxOffset - offset) {
    return EOVERFLOW;
  }
  lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required to be 0 for open-file-description locks
  return 0;
}

int control(const DiskFile& file, int command, struct flock& lock) {
  int rc;
  do {
    rc = ::fcntl(file.descriptor(), command, &lock);
  } while (rc != 0 && errno == EINTR && command != F_OFD_SETLKW);
  if (rc == 0) return 0;
  return errno == EACCES ? EAGAIN : errno;
}

int set(const DiskFile& file, std::uint64_t offset, std::uint64_t length, short type, int command) {
  struct flock lock;
  if (int error = describe(offset, length, type, lock)) return error;
  return control(file, command, lock);
}

int test(const DiskFile& file, std::uint64_t offset, std::uint64_t length, short type) {
  struct flock lock;
  if (int error = describe(offset, length, type, lock)) return error;
  if (int error = control(file, F_OFD_GETLK, lock)) return error;
  return lock.l_type == F_UNLCK ? 0 : EAGAIN;
}

// An exclusive lock through a descriptor that cannot write: a shared lock,
// kept only if nobody else holds anything on the range.
int try_checked_exclusive(const DiskFile& file, std::uint64_t offset, std::uint64_t length) {
  if (int error = set(file, offset, length, F_RDLCK, F_OFD_SETLK)) return error;
  int seen = test(file, offset, length, F_WRLCK);
  if (seen == 0) return 0;
  (void)set(file, offset, length, F_UNLCK, F_OFD_SETLK);
  return seen;
}

void pause_briefly(unsigned attempt) {
  // 0.1 ms growing to 5 ms, with a little spread from the clock so that two
  // waiters in step fall apart.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long base = attempt < 6 ? 100000L << attempt : 5000000L;
  if (base > 5000000L) base = 5000000L;
  timespec pause{0, base / 2 + now.tv_nsec % (base / 2 + 1)};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

int try_lock_range(const DiskFile& file, std::uint64_t offset, std::uint64_t length,
                   LockKind kind) {
  if (kind == LockKind::kShared) {
    if (!file.descriptor_can_read()) return EBADF;
    return set(file, offset, length, F_RDLCK, F_OFD_SETLK);
  }
  if (file.descriptor_can_write()) return set(file, offset, length, F_WRLCK, F_OFD_SETLK);
  return try_checked_exclusive(file, offset, length);
}

int lock_range_waiting(const DiskFile& file, std::uint64_t offset, std::uint64_t length,
                       LockKind kind) {
  if (kind == LockKind::kExclusive && file.descriptor_can_write()) {
    for (;;) {
      int error = set(file, offset, length, F_WRLCK, F_OFD_SETLKW);
      if (error != EINTR) return error;
    }
  }
  if (kind == LockKind::kShared && file.descriptor_can_read()) {
    for (;;) {
      int error = set(file, offset, length, F_RDLCK, F_OFD_SETLKW);
      if (error != EINTR) return error;
    }
  }
  for (unsigned attempt = 0;; ++attempt) {
    int error = try_lock_range(file, offset, length, kind);
    if (error != EAGAIN) return error;
    pause_briefly(attempt);
  }
}

int unlock_range(const DiskFile& file, std::uint64_t offset, std::uint64_t length) {
  return set(file, offset, length, F_UNLCK, F_OFD_SETLK);
}

int test_range(const DiskFile& file, std::uint64_t offset, std::uint64_t length, LockKind kind) {
  return test(file, offset, length, kind == LockKind::kShared ? F_RDLCK : F_WRLCK);
}

}  // namespace druv::platform
