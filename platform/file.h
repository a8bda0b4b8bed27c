// A file opened for reading: open by name, read at an offset, ask the size.
// The descriptor is owned by the object and closed with it; objects move but
// do not copy.
//
// Threads: one object may be read from several threads at once (reads at an
// offset do not share a file position); moving or destroying it needs the
// caller's exclusion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace druv::platform {

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens `path` for reading; none when the system refuses (the reason is in
  // the C library's error number).
  [[nodiscard]] static std::optional<ReadOnlyFile> open(const char* path);

  bool is_open() const { return descriptor_ >= 0; }

  // Reads up to buffer.size() bytes at `offset`; the number of bytes read
  // (fewer only at the end of the file), or none on a read error.
  [[nodiscard]] std::optional<std::size_t> read_at(std::uint64_t offset,
                                                   std::span<std::uint8_t> buffer) const;

  // The size of the file in bytes, or none when it cannot be asked.
  [[nodiscard]] std::optional<std::uint64_t> size() const;

 private:
  explicit ReadOnlyFile(int descriptor) : descriptor_(descriptor) {}
  void close();

  int descriptor_ = -1;
};

}  // namespace druv::platform
