// The run-time's file services behind the ByteStream interface.
#include "stripe/byte_stream.h"

#include <new>

namespace druv::stripe {
namespace {

// Carries the stripe layer's file requests to the rtfile routines and decides which ByteStream
// receives them. The overrides hand their arguments on unchanged and return the routine's own
// answer, so nothing is retried or translated here; the whole-file lock pair is the exception and
// calls nothing. byte_stream() chooses the target: the stream last installed through
// use_byte_stream, or the one SystemByteStream of the process when none is installed.
class SystemByteStream final : public ByteStream {
 public:
  RunTimeStatus open(const FileName& name, std::uint8_t access, std::uint8_t deny,
                     std::uint8_t& device, FileHandle& handle) override {
    return rtfile::open_file(name, access, deny, device, handle);
  }
  RunTimeStatus create(const FileName& name, std::uint8_t access, std::uint8_t deny,
                       std::uint8_t& device, FileHandle& handle) override {
    return rtfile::create_file(name, access, deny, device, handle);
  }
  RunTimeStatus read(FileHandle handle, std::uint64_t offset,
                     std::span<std::byte> buffer) override {
    // The closing 0 is the flags value of a plain transfer; the size request has its own method,
    // so callers never pass flags for a read.
    return rtfile::read_file(handle, offset, buffer, 0);
  }
  RunTimeStatus size(FileHandle handle, std::uint64_t& size) override {
    return rtfile::file_size(handle, size);
  }
  RunTimeStatus write(FileHandle handle, std::uint64_t offset,
                      std::span<const std::byte> data) override {
    return rtfile::write_file(handle, offset, data, 0);
  }
  RunTimeStatus close(FileHandle handle) override { return rtfile::close_file(handle); }
  RunTimeStatus flush(FileHandle handle) override { return rtfile::flush_file(handle); }
  // CBL_LCKFILE and CBL_UNLFILE do nothing and answer 0.
  RunTimeStatus lock_file(FileHandle) override { return RunTimeStatus::success(); }
  // The handle is not looked at, so this succeeds even for a handle that is not open, whereas
  // unlock_all does reach the run-time.
  RunTimeStatus unlock_file(FileHandle) override { return RunTimeStatus::success(); }
  RunTimeStatus unlock_all(FileHandle handle) override { return rtfile::unlock_all(handle); }
  RunTimeStatus test_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                          std::uint16_t flags) override {
    return rtfile::test_lock(handle, offset, length, flags);
  }
  RunTimeStatus get_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                         std::uint16_t flags) override {
    return rtfile::get_lock(handle, offset, length, flags);
  }
  RunTimeStatus free_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                          std::uint16_t flags) override {
    return rtfile::free_lock(handle, offset, length, flags);
  }
  RunTimeStatus set_semaphore(FileHandle handle, std::uint8_t mode) override {
    return rtfile::set_semaphore(handle, mode);
  }
  RunTimeStatus free_semaphore(FileHandle handle, std::uint8_t mode) override {
    return rtfile::free_semaphore(handle, mode);
  }
  RunTimeStatus delete_file(const FileName& name) override { return rtfile::delete_file(name); }
  RunTimeStatus copy_file(const FileName& from, const FileName& to) override {
    return rtfile::copy_file(from, to);
  }
  RunTimeStatus rename_file(const FileName& from, const FileName& to) override {
    return rtfile::rename_file(from, to);
  }
  // The virtual-file calls answer in their own types instead of a RunTimeStatus, and close_vfile
  // returns nothing, so a caller cannot learn of a failed close.
  rtfile::VfileOpen open_vfile() override { return rtfile::open_vfile(); }
  bool read_vfile(VfileHandle handle, std::uint32_t offset,
                  std::span<std::uint8_t> buffer) override {
    return rtfile::read_vfile(handle, offset, buffer);
  }
  bool write_vfile(VfileHandle handle, std::uint32_t offset,
                   std::span<const std::uint8_t> data) override {
    return rtfile::write_vfile(handle, offset, data);
  }
  void close_vfile(VfileHandle handle) override { rtfile::close_vfile(handle); }
};

// Not owned: whoever installs a stream must keep it alive until it is replaced. Null stands for
// the system stream.
ByteStream* current_stream = nullptr;

}  // namespace

ByteStream& system_byte_stream() {
  // Never destroyed: files may still be closed while the process goes down.
  alignas(SystemByteStream) static unsigned char storage[sizeof(SystemByteStream)];
  // Only the pointer is a static object, so no destructor is registered for the stream itself. The
  // language runs this initialiser once, even if two threads arrive here first.
  static SystemByteStream* stream = ::new (storage) SystemByteStream;
  return *stream;
}

// The choice is made anew on each call, so a replacement takes effect at the next call; a
// reference kept from earlier still leads to the former stream.
ByteStream& byte_stream() {
  return current_stream != nullptr ? *current_stream : system_byte_stream();
}

// Handing the returned pointer back restores the former state, null included: with nothing
// installed, installing A returns null, and passing that null later returns A and selects the
// system stream again.
ByteStream* use_byte_stream(ByteStream* stream) {
  ByteStream* previous = current_stream;
  current_stream = stream;
  return previous;
}

}  // namespace druv::stripe
