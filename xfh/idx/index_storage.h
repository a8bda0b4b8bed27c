// IndexStorage: byte access to the physical files of one indexed file, the
// data file and the index file (the same file in formats 8 and 9).  The
// layout, the data records and the free lists read and write through it;
// the organisation gives them the stripe layer's (PhysicalIndexStorage),
// tests and druvutil may give them one in memory.
//
// A read must deliver every byte asked for; a read that reaches past the
// end of the file answers the stripe layer's status.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/physical_files.h"

namespace druv::xfh::idx {

enum class FileRole : std::uint8_t { kData, kIndex };

class IndexStorage {
 public:
  virtual ~IndexStorage() = default;
  virtual FileStatus read(FileRole role, std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  virtual FileStatus write(FileRole role, std::uint64_t offset,
                           std::span<const std::uint8_t> bytes) = 0;
  virtual FileStatus size(FileRole role, std::uint64_t& bytes) = 0;
};

// Over the physical files layer (physical_files.h).
class PhysicalIndexStorage final : public IndexStorage {
 public:
  PhysicalIndexStorage(StripeHandle data, StripeHandle index) : data_(data), index_(index) {}
  FileStatus read(FileRole role, std::uint64_t offset, std::span<std::uint8_t> out) override;
  FileStatus write(FileRole role, std::uint64_t offset,
                   std::span<const std::uint8_t> bytes) override;
  FileStatus size(FileRole role, std::uint64_t& bytes) override;

 private:
  StripeHandle handle(FileRole role) const { return role == FileRole::kData ? data_ : index_; }
  StripeHandle data_;
  StripeHandle index_;
};

// Two growable byte vectors (one when `single_file`); reads past the end
// answer "10" as the stripe layer does.
class MemoryIndexStorage final : public IndexStorage {
 public:
  explicit MemoryIndexStorage(bool single_file) : single_(single_file) {}
  FileStatus read(FileRole role, std::uint64_t offset, std::span<std::uint8_t> out) override;
  FileStatus write(FileRole role, std::uint64_t offset,
                   std::span<const std::uint8_t> bytes) override;
  FileStatus size(FileRole role, std::uint64_t& bytes) override;

  std::vector<std::uint8_t>& bytes(FileRole role) {
    return single_ || role == FileRole::kData ? data_ : index_;
  }

 private:
  bool single_;
  std::vector<std::uint8_t> data_;
  std::vector<std::uint8_t> index_;
};

// The data buffer of two-file formats opened without sharing: one window of
// 2^k bytes (k from data_buffer_code, clamped to 12...16) at a multiple of
// its size, refilled when an access falls outside it and written back when
// it holds changes and another window is needed, at flush (close) and after
// every write when write-through is on.  Kept with the IndexedFile.
struct DataBuffer {
  std::vector<std::uint8_t> bytes;  // empty: no buffer
  bool loaded = false;
  std::uint64_t base = 0;
  std::uint32_t valid = 0;  // bytes from base that hold the file's data
  std::uint32_t dirty_from = 0;
  std::uint32_t dirty_to = 0;
  bool write_through = false;

  bool dirty() const { return dirty_to > dirty_from; }
};

// The window size for `data_buffer_code` (0: none), or 0 when the window
// would be smaller than `slot_bytes`.
std::uint32_t data_buffer_size(std::uint8_t data_buffer_code, std::uint64_t slot_bytes);

// The data file through a DataBuffer, the index file directly.
class BufferedIndexStorage final : public IndexStorage {
 public:
  BufferedIndexStorage(IndexStorage& inner, DataBuffer& buffer) : inner_(inner), buffer_(buffer) {}
  FileStatus read(FileRole role, std::uint64_t offset, std::span<std::uint8_t> out) override;
  FileStatus write(FileRole role, std::uint64_t offset,
                   std::span<const std::uint8_t> bytes) override;
  FileStatus size(FileRole role, std::uint64_t& bytes) override;
  // Writes the changed part of the window.
  FileStatus flush();

 private:
  FileStatus load(std::uint64_t base);
  IndexStorage& inner_;
  DataBuffer& buffer_;
};

}  // namespace druv::xfh::idx
