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
  if (offset + data.size() > file.size()) file.resize(offset + data.size(), 0);
  std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  return status::kOk;
}

FileStatus MemoryIndexStorage::size(FileRole role, std::uint64_t& out) {
  out = bytes(role).size();
  return status::kOk;
}

}  // namespace druv::xfh::idx
