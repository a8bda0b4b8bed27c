/*
 * Serves reads, writes and size queries on an indexed file's data and index roles from stripe
 * handles, from byte vectors, or through a window over the data file. In the windowed form read
 * and write cut a request at window borders and call load for each piece; load writes the old
 * window back through flush before it reads the next. Changes stay in the DataBuffer until then
 * unless write-through is on, so flush must run before the file is closed or read around the
 * buffer.
 */
#include "xfh/idx/index_storage.h"

#include <algorithm>
#include <cstddef>

namespace druv::xfh::idx {

FileStatus PhysicalIndexStorage::read(FileRole role, std::uint64_t offset,
                                      std::span<std::uint8_t> out) {
  return FileStatus::from_result(physical_files().read_file(
      handle(role), offset, std::as_writable_bytes(out)));
}

FileStatus PhysicalIndexStorage::write(FileRole role, std::uint64_t offset,
                                       std::span<const std::uint8_t> bytes) {
  // An empty write succeeds without reaching the stripe layer.
  if (bytes.empty()) return status::kOk;
  return FileStatus::from_result(
      physical_files().write_file(handle(role), offset, std::as_bytes(bytes)));
}

FileStatus PhysicalIndexStorage::size(FileRole role, std::uint64_t& bytes) {
  return FileStatus::from_result(physical_files().seek_end(handle(role), bytes));
}

FileStatus MemoryIndexStorage::read(FileRole role, std::uint64_t offset,
                                    std::span<std::uint8_t> out) {
  const std::vector<std::uint8_t>& file = bytes(role);
  // Comparing with the space left avoids the wrap that offset + out.size() could have, and the
  // first test keeps the subtraction from wrapping. A read of 0 bytes exactly at the end succeeds.
  if (offset > file.size() || out.size() > file.size() - offset) return status::kEndOfFile;
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return status::kOk;
}

FileStatus MemoryIndexStorage::write(FileRole role, std::uint64_t offset,
                                     std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t>& file = bytes(role);
  constexpr std::uint64_t kLargestMemoryFile = std::uint64_t{1} << 28;
  if (offset > kLargestMemoryFile || data.size() > kLargestMemoryFile - offset)
    return FileStatus::nine(7);
  // A gap before the write is filled with zeros: 4 bytes at offset 10 of a 6-byte file make it 14
  // bytes long.
  if (offset + data.size() > file.size()) file.resize(offset + data.size(), 0);
  std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  return status::kOk;
}

FileStatus MemoryIndexStorage::size(FileRole role, std::uint64_t& out) {
  out = bytes(role).size();
  return status::kOk;
}

std::uint32_t data_buffer_size(std::uint8_t data_buffer_code, std::uint64_t slot_bytes) {
  if (data_buffer_code == 0) return 0;
  // Code 5 gives 2^12 = 4096 bytes and code 20 gives 2^16 = 65536. With code 12 a slot of 5000
  // bytes does not fit, so the answer is 0.
  const unsigned k = data_buffer_code < 12 ? 12 : data_buffer_code > 16 ? 16 : data_buffer_code;
  const std::uint32_t size = std::uint32_t{1} << k;
  return size < slot_bytes ? 0 : size;
}

FileStatus BufferedIndexStorage::flush() {
  DataBuffer& b = buffer_;
  if (!b.dirty()) return status::kOk;
  const FileStatus s = inner_.write(
      FileRole::kData, b.base + b.dirty_from,
      std::span<const std::uint8_t>(b.bytes).subspan(b.dirty_from, b.dirty_to - b.dirty_from));
  // A failed write leaves the range dirty, so a later flush tries the same bytes again.
  if (s.successful()) b.dirty_from = b.dirty_to = 0;
  return s;
}

FileStatus BufferedIndexStorage::load(std::uint64_t base) {
  DataBuffer& b = buffer_;
  if (b.loaded && b.base == base) return status::kOk;
  FileStatus s = flush();
  if (!s.successful()) return s;
  // The window counts as loaded only once it is filled, so a failure below cannot pass off
  // half-read bytes as file data.
  b.loaded = false;
  std::uint64_t end = 0;
  s = inner_.size(FileRole::kData, end);
  if (!s.successful()) return s;
  const std::uint64_t have = end > base ? end - base : 0;
  b.valid = static_cast<std::uint32_t>(have < b.bytes.size() ? have : b.bytes.size());
  std::fill(b.bytes.begin(), b.bytes.end(), std::uint8_t{0});
  if (b.valid > 0) {
    s = inner_.read(FileRole::kData, base, std::span<std::uint8_t>(b.bytes).first(b.valid));
    if (!s.successful()) return s;
  }
  b.loaded = true;
  b.base = base;
  b.dirty_from = b.dirty_to = 0;
  return status::kOk;
}

FileStatus BufferedIndexStorage::read(FileRole role, std::uint64_t offset,
                                      std::span<std::uint8_t> out) {
  if (role != FileRole::kData || buffer_.bytes.empty()) return inner_.read(role, offset, out);
  const std::uint64_t size = buffer_.bytes.size();
  while (!out.empty()) {
    const std::uint64_t base = offset / size * size;
    const FileStatus s = load(base);
    if (!s.successful()) return s;
    const std::uint32_t at = static_cast<std::uint32_t>(offset - base);
    // With a 4096-byte window, 10 bytes at offset 4090 are taken as 6 from window 0 and 4 from
    // window 4096.
    const std::size_t n = std::min<std::uint64_t>(out.size(), size - at);
    if (at + n > buffer_.valid) return status::kEndOfFile;
    std::copy_n(buffer_.bytes.begin() + at, n, out.begin());
    out = out.subspan(n);
    offset += n;
  }
  return status::kOk;
}

FileStatus BufferedIndexStorage::write(FileRole role, std::uint64_t offset,
                                       std::span<const std::uint8_t> bytes) {
  if (role != FileRole::kData || buffer_.bytes.empty()) return inner_.write(role, offset, bytes);
  const std::uint64_t size = buffer_.bytes.size();
  DataBuffer& b = buffer_;
  while (!bytes.empty()) {
    const std::uint64_t base = offset / size * size;
    FileStatus s = load(base);
    if (!s.successful()) return s;
    const std::uint32_t at = static_cast<std::uint32_t>(offset - base);
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes.size(), size - at));
    std::copy_n(bytes.begin(), n, b.bytes.begin() + at);
    // One range covers the changes: writes to bytes 10-19 and 50-59 give 10 to 60, and the bytes
    // between are written back as the window holds them.
    if (b.dirty()) {
      b.dirty_from = std::min(b.dirty_from, at);
      b.dirty_to = std::max(b.dirty_to, at + n);
    } else {
      b.dirty_from = at;
      b.dirty_to = at + n;
    }
    // bytes between the file's end and this write are written as zeros
    if (b.valid < at) b.dirty_from = std::min(b.dirty_from, b.valid);
    b.valid = std::max(b.valid, at + n);
    if (b.write_through) {
      s = flush();
      if (!s.successful()) return s;
    }
    bytes = bytes.subspan(n);
    offset += n;
  }
  return status::kOk;
}

FileStatus BufferedIndexStorage::size(FileRole role, std::uint64_t& bytes) {
  const FileStatus s = inner_.size(role, bytes);
  if (!s.successful() || role != FileRole::kData || !buffer_.loaded) return s;
  // Unflushed changes may reach past the inner file's end: a window at 4096 with valid 100 makes
  // the size at least 4196.
  bytes = std::max<std::uint64_t>(bytes, buffer_.base + buffer_.valid);
  return s;
}

}  // namespace druv::xfh::idx
