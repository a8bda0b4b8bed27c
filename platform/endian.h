// Big-endian encoding of the numbers in FileControl, parameter blocks and
// every file the handler writes.  Byte-wise so that unaligned fields are safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace druv::platform {

inline std::uint16_t load_be16(const void* p) {
  auto b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

inline std::uint32_t load_be32(const void* p) {
  auto b = static_cast<const std::uint8_t*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
         (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

inline std::uint64_t load_be64(const void* p) {
  auto b = static_cast<const std::uint8_t*>(p);
  return (std::uint64_t{load_be32(b)} << 32) | load_be32(b + 4);
}

// Reads an unsigned big-endian number of 1 to 8 bytes.
inline std::uint64_t load_be(const void* p, std::size_t width) {
  auto b = static_cast<const std::uint8_t*>(p);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | b[i];
  return v;
}

inline void store_be16(void* p, std::uint16_t v) {
  auto b = static_cast<std::uint8_t*>(p);
  b[0] = static_cast<std::uint8_t>(v >> 8);
  b[1] = static_cast<std::uint8_t>(v);
}

inline void store_be32(void* p, std::uint32_t v) {
  auto b = static_cast<std::uint8_t*>(p);
  b[0] = static_cast<std::uint8_t>(v >> 24);
  b[1] = static_cast<std::uint8_t>(v >> 16);
  b[2] = static_cast<std::uint8_t>(v >> 8);
  b[3] = static_cast<std::uint8_t>(v);
}

inline void store_be64(void* p, std::uint64_t v) {
  auto b = static_cast<std::uint8_t*>(p);
  store_be32(b, static_cast<std::uint32_t>(v >> 32));
  store_be32(b + 4, static_cast<std::uint32_t>(v));
}

// Writes the low `width` bytes (1 to 8) of v big-endian.
inline void store_be(void* p, std::size_t width, std::uint64_t v) {
  auto b = static_cast<std::uint8_t*>(p);
  for (std::size_t i = width; i-- > 0;) {
    b[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace druv::platform
