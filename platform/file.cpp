// ReadOnlyFile over POSIX descriptors.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace druv::platform {

ReadOnlyFile::~ReadOnlyFile() { close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  // A self-move must not close the descriptor it is about to keep.
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

// An interrupted open is repeated; any other failure gives none, without the reason.
std::optional<ReadOnlyFile> ReadOnlyFile::open(const char* path) {
  int descriptor;
  do {
    descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::nullopt;
  return ReadOnlyFile(descriptor);
}

// Repeats short reads, so a count below the buffer size means the end of the file: 100 bytes
// wanted at offset 950 of a 1000-byte file give 50. An error gives none even if some bytes had
// already arrived.
std::optional<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset,
                                                 std::span<std::uint8_t> buffer) const {
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::pread(descriptor_, buffer.data() + done, buffer.size() - done,
                        static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Asks the system on each call, so a file that has grown reports its new size.
std::optional<std::uint64_t> ReadOnlyFile::size() const {
  struct stat info;
  if (::fstat(descriptor_, &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// Resetting the descriptor to -1 makes a repeated close harmless.
void ReadOnlyFile::close() {
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

}  // namespace druv::platform
