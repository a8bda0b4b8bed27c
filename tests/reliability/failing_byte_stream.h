// FailingByteStream: a wrapper of the stripe layer's byte stream that breaks
// one kind of call from a chosen call on, to try every point at which a disk
// can fail under a file request.
//
//   kFail      the Nth call of the kind and every later one answer the chosen
//              error (a disk that stays full, a device that stays broken),
//              so the layer's own repeats of a transfer fail as well
//   kOnce      only the Nth call fails (a passing fault: the layer's repeats
//              of a transfer succeed)
//   kPowerCut  the Nth write and every later one are dropped and answer
//              success, as if the machine had lost its power there while the
//              program went on; what was written before stays on disk
//
// The kinds of call: reads (and size requests), writes, flushes, and the
// calls that take a lock (whole-file lock, record locks, lock tests,
// semaphores).  `calls` counts the calls of the kind seen so far (a sweep
// first runs once with no fault to learn how many there are); `fired`
// counts the calls broken.  Install it with UseFailingStream for the life of
// a scope.  Threads: one test thread; the stream in use is process-wide.
#pragma once

#include <cstdint>

#include "rtfile/bytestream/run_time_status.h"
#include "stripe/byte_stream.h"

namespace druv::reliability {

using rtfile::RunTimeStatus;
using stripe::ByteStream;
using stripe::FileHandle;

enum class CallKind { kRead, kWrite, kFlush, kLock };
enum class FaultMode { kFail, kOnce, kPowerCut };

inline constexpr RunTimeStatus kDiskFullError = RunTimeStatus::error(rtfile::bserr::kDiskFull);
inline constexpr RunTimeStatus kDeviceError = RunTimeStatus::error(33);  // EIO's run-time error

inline const char* call_kind_name(CallKind kind) {
  switch (kind) {
    case CallKind::kRead: return "read";
    case CallKind::kWrite: return "write";
    case CallKind::kFlush: return "flush";
    case CallKind::kLock: return "lock";
  }
  return "?";
}

class FailingByteStream final : public stripe::ForwardingByteStream {
 public:
  FailingByteStream() : ForwardingByteStream(stripe::system_byte_stream()) {}

  // Breaks the `from`-th call of `kind` (counting from 1) and every later
  // one; `from` 0 breaks nothing.
  void arm(CallKind kind, std::uint64_t from, FaultMode mode = FaultMode::kFail,
           RunTimeStatus error = kDiskFullError) {
    kind_ = kind;
    from_ = from;
    mode_ = mode;
    error_ = error;
    calls = 0;
    fired = 0;
  }
  void disarm() { from_ = 0; }

  std::uint64_t calls = 0;
  std::uint64_t fired = 0;

  RunTimeStatus read(FileHandle handle, std::uint64_t offset,
                     std::span<std::byte> buffer) override {
    if (breaks(CallKind::kRead)) return error_;
    return ForwardingByteStream::read(handle, offset, buffer);
  }
  RunTimeStatus size(FileHandle handle, std::uint64_t& size) override {
    if (breaks(CallKind::kRead)) return error_;
    return ForwardingByteStream::size(handle, size);
  }
  RunTimeStatus write(FileHandle handle, std::uint64_t offset,
                      std::span<const std::byte> data) override {
    if (breaks(CallKind::kWrite)) return mode_ == FaultMode::kPowerCut ? RunTimeStatus::success() : error_;
    return ForwardingByteStream::write(handle, offset, data);
  }
  RunTimeStatus flush(FileHandle handle) override {
    if (breaks(CallKind::kFlush)) return error_;
    return ForwardingByteStream::flush(handle);
  }
  RunTimeStatus lock_file(FileHandle handle) override {
    if (breaks(CallKind::kLock)) return error_;
    return ForwardingByteStream::lock_file(handle);
  }
  RunTimeStatus test_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                          std::uint16_t flags) override {
    if (breaks(CallKind::kLock)) return error_;
    return ForwardingByteStream::test_lock(handle, offset, length, flags);
  }
  RunTimeStatus get_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                         std::uint16_t flags) override {
    if (breaks(CallKind::kLock)) return error_;
    return ForwardingByteStream::get_lock(handle, offset, length, flags);
  }
  RunTimeStatus set_semaphore(FileHandle handle, std::uint8_t mode) override {
    if (breaks(CallKind::kLock)) return error_;
    return ForwardingByteStream::set_semaphore(handle, mode);
  }

 private:
  bool breaks(CallKind kind) {
    if (kind != kind_) return false;
    ++calls;
    if (from_ == 0 || calls < from_) return false;
    if (mode_ == FaultMode::kOnce && calls > from_) return false;
    ++fired;
    return true;
  }

  CallKind kind_ = CallKind::kWrite;
  std::uint64_t from_ = 0;
  FaultMode mode_ = FaultMode::kFail;
  RunTimeStatus error_ = kDiskFullError;
};

// Puts a stream in front of the layer for the life of the object.
class UseFailingStream {
 public:
  explicit UseFailingStream(ByteStream& stream) : previous_(stripe::use_byte_stream(&stream)) {}
  ~UseFailingStream() { stripe::use_byte_stream(previous_); }
  UseFailingStream(const UseFailingStream&) = delete;
  UseFailingStream& operator=(const UseFailingStream&) = delete;

 private:
  ByteStream* previous_;
};

}  // namespace druv::reliability
