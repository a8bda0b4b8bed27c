// DiskFile and the by-name file operations over POSIX calls.  Every call that
// can be interrupted by a signal is repeated on EINTR.
#include "platform/disk_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace druv::platform {
namespace {

// Only the access bits are chosen here; callers add creation, close-on-exec and the other flags.
int open_flags(FileAccess access) {
  switch (access) {
    case FileAccess::kRead:
      return O_RDONLY;
    case FileAccess::kWrite:
      return O_WRONLY;
    case FileAccess::kReadWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

// Returns the descriptor, or -1 with errno as the last attempt left it, so callers read errno
// before making another system call. The permissions matter only when the flags contain O_CREAT.
int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Errors after which a wider descriptor mode is given up for the one asked.
bool refuses_wider_mode(int error) {
  return error == EACCES || error == EROFS || error == ETXTBSY || error == EPERM;
}

bool offset_fits(std::uint64_t offset, std::size_t count) {
  // Comparing the count with the room left, instead of adding the two, keeps the sum from
  // wrapping: at kMaxOffset - 10 a count of 10 passes and 11 fails.
  return offset <= DiskFile::kMaxOffset && count <= DiskFile::kMaxOffset - offset;
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileKind::kPipe;
  return FileKind::kOther;
}

void fill_facts(const struct stat& info, FileFacts& out) {
  out.kind = kind_of(info.st_mode);
  out.size = out.kind == FileKind::kRegular ? static_cast<std::uint64_t>(info.st_size) : 0;
  out.modified_sec = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  // Judged by the permission bits alone, not by who asks: 0444 is read-only, 0464 is not, because
  // the group may write.
  out.read_only = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  // A stat result cannot tell a terminal from another character device; facts() sets this
  // afterwards from the descriptor.
  out.terminal = false;
}

}  // namespace

DiskFile::~DiskFile() { close(); }

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
DiskFile::DiskFile(DiskFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      access_(other.access_),
      descriptor_reads_(other.descriptor_reads_),
      descriptor_writes_(other.descriptor_writes_) {}

DiskFile& DiskFile::operator=(DiskFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep -1.
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    access_ = other.access_;
    descriptor_reads_ = other.descriptor_reads_;
    descriptor_writes_ = other.descriptor_writes_;
  }
  return *this;
}

int DiskFile::open(const char* path, FileAccess access, FileCreation creation, Upgrade upgrade,
                   DiskFile& out) {
  int extra = O_CLOEXEC | O_NOCTTY;
  if (creation == FileCreation::kOpenOrCreate) extra |= O_CREAT;
  FileAccess mode = access;
  int fd = -1;
  // The wider mode is tried first. For a 0444 file wanted for reading by an ordinary user, O_RDWR
  // fails with EACCES and the open below uses O_RDONLY. For a writable file the first open
  // succeeds: access_ stays kRead while both descriptor flags become true.
  if (upgrade == Upgrade::kReadWrite && access != FileAccess::kReadWrite) {
    fd = open_retrying(path, O_RDWR | extra, 0666);
    if (fd >= 0) mode = FileAccess::kReadWrite;
    // Errors outside the refusal list, such as ENOENT, end the call at once. A directory also
    // leaves here, with EISDIR, since it cannot be opened for writing.
    if (fd < 0 && !refuses_wider_mode(errno)) return errno;
  }
  if (fd < 0) fd = open_retrying(path, open_flags(access) | extra, 0666);
  if (fd < 0) return errno;
  struct stat info;
  // A directory can be opened with O_RDONLY, so a successful open does not rule one out.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  // The assignment closes whatever `out` held before. On the error returns above, `out` is
  // untouched.
  out = DiskFile(fd, access, mode != FileAccess::kWrite, mode != FileAccess::kRead);
  return 0;
}

int DiskFile::open_device(const char* path, FileAccess access, DiskFile& out) {
  // O_NONBLOCK lets the open of a serial line return without waiting for carrier.
  int fd = open_retrying(path, open_flags(access) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return errno;
  int flags = ::fcntl(fd, F_GETFL);
  // Blocking mode is restored, so that read_stream waits for data instead of failing with EAGAIN.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  out = DiskFile(fd, access, access != FileAccess::kWrite, access != FileAccess::kRead);
  return 0;
}

int DiskFile::duplicate_standard(int stream, FileAccess access, DiskFile& out) {
  if (stream < 0 || stream > 2) return EBADF;
  // The lower limit of 3 keeps the copy out of 0 to 2 even when a standard stream has been closed.
  int fd = ::fcntl(stream, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return errno;
  int flags = ::fcntl(fd, F_GETFL);
  // The copy has the mode of the original stream, whatever `access` says. If the flags cannot be
  // read, both directions are assumed.
  int mode = flags < 0 ? O_RDWR : (flags & O_ACCMODE);
  out = DiskFile(fd, access, mode != O_WRONLY, mode != O_RDONLY);
  return 0;
}

Transfer DiskFile::read_at(std::uint64_t offset, std::span<std::byte> buffer) const {
  Transfer result;
  if (!may_read()) return {0, EACCES};
  if (!offset_fits(offset, buffer.size())) return {0, EOVERFLOW};
  while (result.bytes < buffer.size()) {
    // pread leaves the stream position alone, which lets threads share the object. A short count
    // continues where it stopped: of 100 bytes wanted at offset 50, a first read of 60 leaves 40
    // to be read at offset 110.
    ssize_t n = ::pread(descriptor_, buffer.data() + result.bytes, buffer.size() - result.bytes,
                        static_cast<off_t>(offset + result.bytes));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      break;
    }
    // End of file: the count stays short and the error stays 0.
    if (n == 0) break;
    result.bytes += static_cast<std::size_t>(n);
  }
  return result;
}

Transfer DiskFile::write_at(std::uint64_t offset, std::span<const std::byte> data) const {
  Transfer result;
  if (!may_write()) return {0, EACCES};
  if (!offset_fits(offset, data.size())) return {0, EOVERFLOW};
  while (result.bytes < data.size()) {
    ssize_t n = ::pwrite(descriptor_, data.data() + result.bytes, data.size() - result.bytes,
                         static_cast<off_t>(offset + result.bytes));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      break;
    }
    // A write that makes no progress would repeat forever, so it is reported as a full device.
    if (n == 0) {
      result.error = ENOSPC;
      break;
    }
    result.bytes += static_cast<std::size_t>(n);
  }
  return result;
}

Transfer DiskFile::read_stream(std::span<std::byte> buffer) const {
  if (!may_read()) return {0, EACCES};
  if (buffer.empty()) return {};
  // Only an interrupted read is repeated. The first result is returned even if short, because
  // waiting for a full buffer would stall on a terminal; 0 bytes means the end of the stream.
  for (;;) {
    ssize_t n = ::read(descriptor_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {0, errno};
    return {static_cast<std::size_t>(n), 0};
  }
}

Transfer DiskFile::write_stream(std::span<const std::byte> data) const {
  Transfer result;
  if (!may_write()) return {0, EACCES};
  while (result.bytes < data.size()) {
    ssize_t n = ::write(descriptor_, data.data() + result.bytes, data.size() - result.bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      break;
    }
    if (n == 0) break;
    result.bytes += static_cast<std::size_t>(n);
  }
  return result;
}

int DiskFile::truncate(std::uint64_t size) const {
  if (!may_write()) return EACCES;
  if (size > kMaxOffset) return EOVERFLOW;
  int rc;
  do {
    rc = ::ftruncate(descriptor_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

int DiskFile::empty() const {
  // The test is on the descriptor's mode, not on access_, so a file opened for reading can still
  // be emptied if the upgrade made its descriptor writable.
  if (!descriptor_writes_) return EACCES;
  int rc;
  do {
    rc = ::ftruncate(descriptor_, 0);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

int DiskFile::sync() const {
  int rc;
  do {
    rc = ::fsync(descriptor_);
  } while (rc != 0 && errno == EINTR);
  // Devices, pipes and terminals have nothing to write back.
  if (rc != 0 && (errno == EINVAL || errno == EROFS)) return 0;
  return rc == 0 ? 0 : errno;
}

int DiskFile::facts(FileFacts& out) const {
  struct stat info;
  if (::fstat(descriptor_, &info) != 0) return errno;
  fill_facts(info, out);
  out.terminal = out.kind == FileKind::kCharacterDevice && ::isatty(descriptor_) == 1;
  return 0;
}

// May be called repeatedly: once the descriptor is -1 it returns 0. The destructor and move
// assignment rely on this.
int DiskFile::close() {
  if (descriptor_ < 0) return 0;
  // The descriptor is gone after close even when it reports an error, so it
  // is never closed twice.
  int rc = ::close(std::exchange(descriptor_, -1));
  return rc == 0 || errno == EINTR ? 0 : errno;
}

int remove_file(const char* path) {
  struct stat info;
  // lstat does not follow links, so a symbolic link to a directory passes and the link itself is
  // removed.
  if (::lstat(path, &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  return ::unlink(path) == 0 ? 0 : errno;
}

namespace {

// Copies from the current position of both descriptors up to the end of the source. Returns 0 or
// the error number, and closes neither.
int copy_bytes(int from, int to) {
  std::array<std::byte, 65536> buffer;
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    ssize_t done = 0;
    // A write may take only part of the block: if 40000 of 65536 bytes go out, the next round
    // sends the remaining 25536.
    while (done < n) {
      ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

}  // namespace

int copy_file(const char* from, const char* to, bool make_writable) {
  int source = open_retrying(from, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (source < 0) return errno;
  struct stat info;
  if (::fstat(source, &info) != 0 || S_ISDIR(info.st_mode)) {
    int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(source);
    return error;
  }
  // Drops the file type bits and keeps the permissions with the set-user, set-group and sticky
  // bits.
  mode_t mode = info.st_mode & 07777;
  if (make_writable) mode |= S_IWUSR;
  int target = open_retrying(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, mode);
  if (target < 0) {
    int error = errno;
    ::close(source);
    return error;
  }
  int error = copy_bytes(source, target);
  // The mode given to open is reduced by the process's mask and ignored for an existing target, so
  // it is set again here.
  if (error == 0 && ::fchmod(target, mode) != 0) error = errno;
  // The times come after the last write, which would otherwise set a new modification time. A
  // failure to set them is not reported.
  if (error == 0) {
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(target, times);
  }
  ::close(source);
  // Closing can report a delayed write error, which counts only if nothing failed earlier.
  if (::close(target) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

int move_file(const char* from, const char* to) {
  // The kernel checks for an existing target and renames in one step.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // The file system cannot refuse replacing by itself.
    struct stat info;
    if (::lstat(to, &info) == 0) return EEXIST;
    if (::rename(from, to) == 0) return 0;
    error = errno;
  }
  // Only a move between file systems goes on to the copy below.
  if (error != EXDEV) return error;
  struct stat info;
  if (::lstat(from, &info) != 0) return errno;
  // Directories, symbolic links and devices are not copied; their EXDEV goes back to the caller.
  if (!S_ISREG(info.st_mode)) return EXDEV;
  if (::lstat(to, &info) == 0) return EEXIST;
  error = copy_file(from, to, false);
  // The original is still in place, so the partial copy is dropped.
  if (error != 0) {
    ::unlink(to);
    return error;
  }
  // If the original cannot be deleted, both files remain and the error is returned.
  return ::unlink(from) == 0 ? 0 : errno;
}

}  // namespace druv::platform
