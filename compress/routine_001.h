// Compression routine 001: a byte-oriented run-length coder for business
// records.  Runs of spaces, binary zeros and character zeros cost one byte,
// other runs two, printable characters stand for themselves and only bytes
// outside the printable range cost an extra byte (in literal blocks).
//
// Stream format: a sequence of items, each opened by one code byte b.
//
//   CODE b      FOLLOWED BY        EXPANDS TO
//   0x00-0x1F   b + 1 bytes        those bytes, unchanged (literal block, 1-32)
//   0x20-0x7F   -                  b itself
//   0x80-0x9F   -                  b - 0x7F spaces (0x20), 1-32
//   0xA0-0xBF   -                  b - 0x9F binary zeros (0x00), 1-32
//   0xC0-0xDF   -                  b - 0xBF character zeros ("0", 0x30), 1-32
//   0xE0-0xFF   1 byte x           b - 0xDF copies of x, 1-32
//
// The compressor never writes runs of length 1 (0x80, 0xA0, 0xC0, 0xE0); the
// expander accepts them.  Stateless; safe on any thread.
#pragma once

#include <cstdint>

#include "compress/routine.h"

namespace druv::compress {

namespace format_001 {
inline constexpr std::uint8_t kFirstSingle = 0x20;
inline constexpr std::uint8_t kFirstSpaceRun = 0x80;
inline constexpr std::uint8_t kFirstZeroRun = 0xA0;
inline constexpr std::uint8_t kFirstDigitZeroRun = 0xC0;
inline constexpr std::uint8_t kFirstByteRun = 0xE0;
inline constexpr std::size_t kMaxItem = 32;  // longest literal block or run
}  // namespace format_001

class Routine001 final : public Routine {
 public:
  std::uint8_t number() const noexcept override { return 1; }
  Result compress(std::span<const std::uint8_t> input,
                  std::span<std::uint8_t> output) const noexcept override;
  Result expand(std::span<const std::uint8_t> input,
                std::span<std::uint8_t> output) const noexcept override;
  // A literal block costs one byte per 32; every run it stops for saves one.
  std::size_t compress_bound(std::size_t input_length) const noexcept override {
    return input_length + (input_length + format_001::kMaxItem - 1) / format_001::kMaxItem;
  }
  // An unknown function byte does nothing and answers 0.
  std::uint32_t unknown_function_result() const noexcept override { return 0; }
};

}  // namespace druv::compress
