// Compression routine 003: a run-length coder over two-byte units as well as
// single bytes, so that records made of repeated two-byte patterns shrink
// too.
//
// Stream format: a sequence of items, each opened by one control byte C;
// n = C & 0x3F (0-63).
//
//   C & 0xC0     FOLLOWED BY   EXPANDS TO
//   0x00, 0x80   n bytes       those n bytes, unchanged (literal)
//   0x40         1 byte x      n copies of x (single-byte run)
//   0xC0         2 bytes x y   n copies of the pair x y, 2n bytes (two-byte run)
//
// Bit 0x80 means nothing while bit 0x40 is clear; the compressor leaves it
// clear on literals.  The compressor never writes n = 0; the expander accepts
// it (the item expands to nothing and its operand bytes are skipped).
// Stateless; safe on any thread.
#pragma once

#include <cstdint>

#include "compress/routine.h"

namespace druv::compress {

namespace format_003 {
inline constexpr std::uint8_t kKindMask = 0xC0;
inline constexpr std::uint8_t kCountMask = 0x3F;
inline constexpr std::uint8_t kLiteral = 0x00;
inline constexpr std::uint8_t kLiteralAlias = 0x80;
inline constexpr std::uint8_t kByteRun = 0x40;
inline constexpr std::uint8_t kPairRun = 0xC0;
inline constexpr std::size_t kMaxCount = 63;
}  // namespace format_003

class Routine003 final : public Routine {
 public:
  std::uint8_t number() const noexcept override { return 3; }
  Result compress(std::span<const std::uint8_t> input,
                  std::span<std::uint8_t> output) const noexcept override;
  Result expand(std::span<const std::uint8_t> input,
                std::span<std::uint8_t> output) const noexcept override;
  // A literal costs one byte per 63; every run that ends one saves a byte.
  std::size_t compress_bound(std::size_t input_length) const noexcept override {
    return input_length + (input_length + format_003::kMaxCount - 1) / format_003::kMaxCount;
  }
  // An unknown function byte produces nothing and answers 1.
  std::uint32_t unknown_function_result() const noexcept override { return 1; }
};

}  // namespace druv::compress
