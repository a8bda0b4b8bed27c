// StripeHandle: the 4-byte handle the stripe layer returns from an open or
// create and accepts in every later call.  Callers keep it and pass it back
// unchanged; they never look inside.
//
//   OFFSET WIDTH CONTENT
//   0      2     kind, big-endian: 0 ordinary file, 1 striped file,
//                2 virtual file
//   2      2     slot number in the handle table, big-endian, from 1
//
// Also the layer's own results (status "9" with the layer's error numbers)
// and the open kinds the core handler passes.
//
// Threads: values.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/endian.h"
#include "rtfile/bytestream/run_time_status.h"

namespace druv::stripe {

using rtfile::RunTimeStatus;

enum class FileKind : std::uint16_t {
  kOrdinary = 0,
  kStriped = 1,
  kVirtual = 2,
};

// The open kind of STRIPE_OPEN_FILE and STRIPE_CREATE_FILE: 0 an ordinary
// file, 2 a virtual file loaded from (and written back to) the named file,
// any other value a virtual file with no file behind it.  A file whose
// settings stripe it is striped whatever the kind.
inline constexpr std::uint8_t kOpenOrdinary = 0;
inline constexpr std::uint8_t kOpenVirtualBacked = 2;
inline constexpr std::uint8_t kOpenVirtualOnly = 1;

// The layer's own failures.
namespace stripe_error {
inline constexpr std::uint8_t kOutsideStripes = 47;  // 9/047
inline constexpr std::uint8_t kNoMemory = 105;       // 9/105
inline constexpr std::uint8_t kConfiguration = 169;  // 9/169
inline constexpr std::uint8_t kNoSuchHandle = 2;     // 9/002: not a live handle
}  // namespace stripe_error

inline RunTimeStatus configuration_error() {
  return RunTimeStatus::error(stripe_error::kConfiguration);
}
inline RunTimeStatus outside_stripes() {
  return RunTimeStatus::error(stripe_error::kOutsideStripes);
}
inline RunTimeStatus no_memory() { return RunTimeStatus::error(stripe_error::kNoMemory); }
inline RunTimeStatus no_such_handle() { return RunTimeStatus::error(stripe_error::kNoSuchHandle); }

class StripeHandle {
 public:
  static constexpr std::size_t kSize = 4;

  constexpr StripeHandle() = default;
  constexpr StripeHandle(FileKind kind, std::uint16_t slot)
      : kind_(static_cast<std::uint16_t>(kind)), slot_(slot) {}

  // The handle in a caller's 4 bytes.
  static StripeHandle load(const void* bytes) {
    StripeHandle handle;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    handle.kind_ = platform::load_be16(p);
    handle.slot_ = platform::load_be16(p + 2);
    return handle;
  }
  void store(void* bytes) const {
    auto* p = static_cast<std::uint8_t*>(bytes);
    platform::store_be16(p, kind_);
    platform::store_be16(p + 2, slot_);
  }
  std::array<std::uint8_t, kSize> bytes() const {
    std::array<std::uint8_t, kSize> out;
    store(out.data());
    return out;
  }

  // The four bytes as one native word (never 0 for a live handle), for
  // callers that keep the handle in a 32-bit field.
  std::uint32_t word() const {
    std::uint32_t value;
    const std::array<std::uint8_t, kSize> raw = bytes();
    std::memcpy(&value, raw.data(), sizeof value);
    return value;
  }
  static StripeHandle from_word(std::uint32_t value) { return load(&value); }

  // The kind as stored; may be a value no handle of the layer carries.
  constexpr std::uint16_t raw_kind() const { return kind_; }
  constexpr FileKind kind() const { return static_cast<FileKind>(kind_); }
  constexpr std::uint16_t slot() const { return slot_; }

  friend constexpr bool operator==(StripeHandle, StripeHandle) = default;

 private:
  std::uint16_t kind_ = 0;
  std::uint16_t slot_ = 0;
};

}  // namespace druv::stripe
