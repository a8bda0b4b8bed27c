// A file of the file system opened for reading and writing at 64-bit offsets:
// open by name (existing or created), read and write at an offset or at the
// stream position, set the size, flush, ask kind, size and modification time;
// and the by-name operations delete, rename and copy.
//
// The object owns its descriptor and closes it when destroyed; it moves but
// does not copy.  Every operation returns the C library's error number (0 on
// success); callers convert it once, with platform/os_error.h.
//
// Large files: the build uses 64-bit file offsets everywhere, so a 32-bit
// process reaches the whole offset range the system supports.  Offsets at or
// above 2^63 cannot be expressed to the system and give EOVERFLOW.  Whether a
// caller may use sizes beyond 4 GiB is the byte-stream layer's rule, not this
// module's.
//
// Descriptor mode: with `Upgrade::kReadWrite` a file wanted for reading only
// or writing only is opened for reading and writing when the system allows
// it, and in the mode asked for otherwise.  Byte-range locks need it (an
// exclusive lock needs a descriptor open for writing, a shared one a
// descriptor open for reading).  The object remembers the mode that was asked
// for and refuses reads and writes outside it with EACCES (access denied).
//
// Threads: one object may be used from several threads for reads and writes
// at an offset; the stream position, moving and destroying need the caller's
// exclusion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace druv::platform {

enum class FileAccess : std::uint8_t { kRead = 1, kWrite = 2, kReadWrite = 3 };

enum class FileCreation : std::uint8_t {
  kOpenExisting,  // fails with ENOENT when the file is missing
  kOpenOrCreate,  // creates a missing file; an existing one keeps its bytes
};

enum class Upgrade : std::uint8_t { kNone, kReadWrite };

enum class FileKind : std::uint8_t { kRegular, kDirectory, kCharacterDevice, kPipe, kOther };

struct FileFacts {
  FileKind kind = FileKind::kOther;
  bool terminal = false;          // a character device that is a terminal
  std::uint64_t size = 0;         // bytes, for regular files
  std::int64_t modified_sec = 0;  // last modification, seconds since 1970 (UTC)
  bool read_only = false;         // no write permission bit for anyone
};

// Outcome of a transfer: bytes moved and the error that stopped it (0 when
// the transfer ended normally, at the end of the file or with all bytes).
struct Transfer {
  std::size_t bytes = 0;
  int error = 0;
};

class DiskFile {
 public:
  // Highest offset the system accepts.
  static constexpr std::uint64_t kMaxOffset = 0x7FFFFFFFFFFFFFFFull;

  DiskFile() = default;
  ~DiskFile();
  DiskFile(DiskFile&& other) noexcept;
  DiskFile& operator=(DiskFile&& other) noexcept;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens `path`.  A directory is refused with EISDIR whatever the access.
  // New files get permissions 0666 less the process's mask.
  [[nodiscard]] static int open(const char* path, FileAccess access, FileCreation creation,
                                Upgrade upgrade, DiskFile& out);

  // Opens a device node: no upgrade, no controlling terminal, and without
  // waiting for a modem line.
  [[nodiscard]] static int open_device(const char* path, FileAccess access, DiskFile& out);

  // A second descriptor for standard stream 0, 1 or 2.
  [[nodiscard]] static int duplicate_standard(int stream, FileAccess access, DiskFile& out);

  bool is_open() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  FileAccess access() const { return access_; }
  // The mode of the descriptor itself, which may be wider than access().
  bool descriptor_can_read() const { return descriptor_reads_; }
  bool descriptor_can_write() const { return descriptor_writes_; }

  // Reads up to buffer.size() bytes at `offset`; fewer only at the end of the
  // file or on an error.
  [[nodiscard]] Transfer read_at(std::uint64_t offset, std::span<std::byte> buffer) const;
  [[nodiscard]] Transfer write_at(std::uint64_t offset, std::span<const std::byte> data) const;

  // Stream transfers for devices, pipes and terminals: one read returns what
  // the device has (a terminal gives a line); a write is repeated until all
  // bytes are out or an error stops it.
  [[nodiscard]] Transfer read_stream(std::span<std::byte> buffer) const;
  [[nodiscard]] Transfer write_stream(std::span<const std::byte> data) const;

  // Cuts or extends the file to exactly `size` bytes.
  [[nodiscard]] int truncate(std::uint64_t size) const;
  // Empties the file whatever access was asked for (a create empties the
  // file it replaces); EACCES when the descriptor cannot write.
  [[nodiscard]] int empty() const;
  // Writes the file's data and metadata to the device.
  [[nodiscard]] int sync() const;
  [[nodiscard]] int facts(FileFacts& out) const;

  // Closes the descriptor; the error of the close, or 0.  Releases every
  // byte-range lock held through this descriptor.
  int close();

 private:
  DiskFile(int descriptor, FileAccess access, bool reads, bool writes)
      : descriptor_(descriptor),
        access_(access),
        descriptor_reads_(reads),
        descriptor_writes_(writes) {}

  bool may_read() const { return access_ != FileAccess::kWrite; }
  bool may_write() const { return access_ != FileAccess::kRead; }

  int descriptor_ = -1;
  FileAccess access_ = FileAccess::kRead;
  bool descriptor_reads_ = false;
  bool descriptor_writes_ = false;
};

// Deletes a file; a directory is refused with EISDIR.
[[nodiscard]] int remove_file(const char* path);

// Moves `from` to `to`.  An existing `to` is never replaced (EEXIST).  A file
// moved to another file system is copied and the original deleted.
[[nodiscard]] int move_file(const char* from, const char* to);

// Copies the bytes, permissions and modification time of file `from` to
// `to`, replacing the contents of an existing `to`.  With `make_writable`
// the copy gets the owner's write permission.
[[nodiscard]] int copy_file(const char* from, const char* to, bool make_writable);

}  // namespace druv::platform
