// The output side of a compression routine: writes into a fixed area while
// the bytes fit and keeps counting once they do not, so that a routine runs
// to the end of its input and reports the full size its result needs.
// Nothing is ever written at or beyond the area's size.  One instance per
// call; not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "compress/routine.h"

namespace druv::compress {

// Copies and fills of the few bytes one item covers, as word moves in the
// caller instead of calls of the C library (long ones still go there).
namespace small {

inline constexpr std::size_t kLong = 64;

inline void copy(std::uint8_t* to, const std::uint8_t* from, std::size_t n) noexcept {
  if (n > kLong) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) std::memcpy(to + k, from + k, 8);
    if (k < n) std::memcpy(to + n - 8, from + n - 8, 8);  // overlaps what is done
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) to[k] = from[k];
  }
}

inline void fill(std::uint8_t* to, std::uint8_t byte, std::size_t n) noexcept {
  if (n > kLong) {
    std::memset(to, byte, n);
    return;
  }
  const std::uint32_t word = 0x01010101u * byte;
  if (n >= 4) {
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) std::memcpy(to + k, &word, 4);
    if (k < n) std::memcpy(to + n - 4, &word, 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) to[k] = byte;
  }
}

}  // namespace small

class BoundedOutput {
 public:
  explicit BoundedOutput(std::span<std::uint8_t> area) noexcept
      : base_(area.data()), capacity_(area.size()) {}

  void put(std::uint8_t byte) noexcept {
    if (size_ < capacity_) base_[size_] = byte;
    ++size_;
  }

  void put(std::uint8_t first, std::uint8_t second) noexcept {
    if (room_for(2)) {
      base_[size_] = first;
      base_[size_ + 1] = second;
    }
    size_ += 2;
  }

  void copy(const std::uint8_t* bytes, std::size_t count) noexcept {
    if (room_for(count)) small::copy(base_ + size_, bytes, count);
    size_ += count;
  }

  // The bytes one by one, as put() each: those that fit are written.
  void put_each(const std::uint8_t* bytes, std::size_t count) noexcept {
    if (room_for(count)) {
      small::copy(base_ + size_, bytes, count);
    } else if (size_ < capacity_) {
      std::memcpy(base_ + size_, bytes, capacity_ - size_);
    }
    size_ += count;
  }

  void fill(std::uint8_t byte, std::size_t count) noexcept {
    if (room_for(count)) small::fill(base_ + size_, byte, count);
    size_ += count;
  }

  // `count` copies of the pair first, second.
  void fill_pairs(std::uint8_t first, std::uint8_t second, std::size_t count) noexcept {
    if (first == second) return fill(first, 2 * count);
    if (room_for(2 * count)) {
      std::uint8_t* at = base_ + size_;
      for (std::size_t i = 0; i < count; ++i, at += 2) {
        at[0] = first;
        at[1] = second;
      }
    }
    size_ += 2 * count;
  }

  Result finish() const noexcept {
    return {size_ <= capacity_ ? Outcome::kFitted : Outcome::kTooSmall, size_};
  }

 private:
  bool room_for(std::size_t count) const noexcept {
    return size_ <= capacity_ && count <= capacity_ - size_;
  }

  std::uint8_t* base_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

inline Result damaged_stream() noexcept { return {Outcome::kDamaged, 0}; }

}  // namespace druv::compress
