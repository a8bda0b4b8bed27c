/*
 * Keeps one append-only descriptor through open, move, append and close, with -1 standing for
 * none. Opening again or assigning first closes the descriptor held before, so a failed open
 * leaves the object closed. Failures come back as errno values, EBADF when nothing is open.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace druv::platform {

AppendFile::~AppendFile() { close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

int AppendFile::open(const std::string& name) {
  close();
  const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  descriptor_ = fd;
  return 0;
}

void AppendFile::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

int AppendFile::append(std::span<const char> bytes) const {
  if (descriptor_ < 0) return EBADF;
  while (!bytes.empty()) {
    const ssize_t n = ::write(descriptor_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // If 40 of 100 bytes went out, the next pass writes the other 60.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace druv::platform
