// ByteStream: everything the stripe layer asks of the run-time's file
// services, behind one interface: the byte-stream routines (open, create,
// read, size, write, close, flush, delete, copy, rename, the whole-file lock,
// record locks, semaphores) and the virtual-file routines.  The layer calls
// only this interface; system_byte_stream() forwards to the run-time's
// routines, and tests put a wrapper in front of it (use_byte_stream) to count
// calls or make chosen calls fail.
//
// Every method answers as the routine it stands for (a RunTimeStatus; the
// virtual-file calls a plain success flag).  Retries are the layer's own
// business, not this interface's.
//
// Threads: the interface in use is process-wide state of the layer, changed
// only while no file request runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rtfile/bytestream/routines.h"
#include "rtfile/names/file_name.h"
#include "rtfile/vfile/vfile.h"

namespace druv::stripe {

using rtfile::FileHandle;
using rtfile::FileName;
using rtfile::RunTimeStatus;
using rtfile::VfileHandle;

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  virtual RunTimeStatus open(const FileName& name, std::uint8_t access, std::uint8_t deny,
                             std::uint8_t& device, FileHandle& handle) = 0;
  virtual RunTimeStatus create(const FileName& name, std::uint8_t access, std::uint8_t deny,
                               std::uint8_t& device, FileHandle& handle) = 0;
  // CBL_READ_FILE with flags 0, and with flags 128 (the size).
  virtual RunTimeStatus read(FileHandle handle, std::uint64_t offset,
                             std::span<std::byte> buffer) = 0;
  virtual RunTimeStatus size(FileHandle handle, std::uint64_t& size) = 0;
  virtual RunTimeStatus write(FileHandle handle, std::uint64_t offset,
                              std::span<const std::byte> data) = 0;
  virtual RunTimeStatus close(FileHandle handle) = 0;
  virtual RunTimeStatus flush(FileHandle handle) = 0;
  virtual RunTimeStatus lock_file(FileHandle handle) = 0;
  virtual RunTimeStatus unlock_file(FileHandle handle) = 0;
  virtual RunTimeStatus unlock_all(FileHandle handle) = 0;
  virtual RunTimeStatus test_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                                  std::uint16_t flags) = 0;
  virtual RunTimeStatus get_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                                 std::uint16_t flags) = 0;
  virtual RunTimeStatus free_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                                  std::uint16_t flags) = 0;
  virtual RunTimeStatus set_semaphore(FileHandle handle, std::uint8_t mode) = 0;
  virtual RunTimeStatus free_semaphore(FileHandle handle, std::uint8_t mode) = 0;

  virtual RunTimeStatus delete_file(const FileName& name) = 0;
  virtual RunTimeStatus copy_file(const FileName& from, const FileName& to) = 0;
  virtual RunTimeStatus rename_file(const FileName& from, const FileName& to) = 0;

  virtual rtfile::VfileOpen open_vfile() = 0;
  virtual bool read_vfile(VfileHandle handle, std::uint32_t offset,
                          std::span<std::uint8_t> buffer) = 0;
  virtual bool write_vfile(VfileHandle handle, std::uint32_t offset,
                           std::span<const std::uint8_t> data) = 0;
  virtual void close_vfile(VfileHandle handle) = 0;
};

// The run-time's own routines.
ByteStream& system_byte_stream();

// The interface the layer uses.
ByteStream& byte_stream();
// Makes `stream` the one the layer uses (null: the system's); returns the
// previous one.
ByteStream* use_byte_stream(ByteStream* stream);

// Forwards every call to another ByteStream; wrappers override what they
// watch or break.
class ForwardingByteStream : public ByteStream {
 public:
  explicit ForwardingByteStream(ByteStream& next) : next_(next) {}

  RunTimeStatus open(const FileName& name, std::uint8_t access, std::uint8_t deny,
                     std::uint8_t& device, FileHandle& handle) override {
    return next_.open(name, access, deny, device, handle);
  }
  RunTimeStatus create(const FileName& name, std::uint8_t access, std::uint8_t deny,
                       std::uint8_t& device, FileHandle& handle) override {
    return next_.create(name, access, deny, device, handle);
  }
  RunTimeStatus read(FileHandle handle, std::uint64_t offset,
                     std::span<std::byte> buffer) override {
    return next_.read(handle, offset, buffer);
  }
  RunTimeStatus size(FileHandle handle, std::uint64_t& size) override {
    return next_.size(handle, size);
  }
  RunTimeStatus write(FileHandle handle, std::uint64_t offset,
                      std::span<const std::byte> data) override {
    return next_.write(handle, offset, data);
  }
  RunTimeStatus close(FileHandle handle) override { return next_.close(handle); }
  RunTimeStatus flush(FileHandle handle) override { return next_.flush(handle); }
  RunTimeStatus lock_file(FileHandle handle) override { return next_.lock_file(handle); }
  RunTimeStatus unlock_file(FileHandle handle) override { return next_.unlock_file(handle); }
  RunTimeStatus unlock_all(FileHandle handle) override { return next_.unlock_all(handle); }
  RunTimeStatus test_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                          std::uint16_t flags) override {
    return next_.test_lock(handle, offset, length, flags);
  }
  RunTimeStatus get_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                         std::uint16_t flags) override {
    return next_.get_lock(handle, offset, length, flags);
  }
  RunTimeStatus free_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                          std::uint16_t flags) override {
    return next_.free_lock(handle, offset, length, flags);
  }
  RunTimeStatus set_semaphore(FileHandle handle, std::uint8_t mode) override {
    return next_.set_semaphore(handle, mode);
  }
  RunTimeStatus free_semaphore(FileHandle handle, std::uint8_t mode) override {
    return next_.free_semaphore(handle, mode);
  }
  RunTimeStatus delete_file(const FileName& name) override { return next_.delete_file(name); }
  RunTimeStatus copy_file(const FileName& from, const FileName& to) override {
    return next_.copy_file(from, to);
  }
  RunTimeStatus rename_file(const FileName& from, const FileName& to) override {
    return next_.rename_file(from, to);
  }
  rtfile::VfileOpen open_vfile() override { return next_.open_vfile(); }
  bool read_vfile(VfileHandle handle, std::uint32_t offset,
                  std::span<std::uint8_t> buffer) override {
    return next_.read_vfile(handle, offset, buffer);
  }
  bool write_vfile(VfileHandle handle, std::uint32_t offset,
                   std::span<const std::uint8_t> data) override {
    return next_.write_vfile(handle, offset, data);
  }
  void close_vfile(VfileHandle handle) override { next_.close_vfile(handle); }

 private:
  ByteStream& next_;
};

}  // namespace druv::stripe
