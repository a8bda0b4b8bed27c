// The interface every record compression routine keeps: compress or expand a
// byte area into a caller's output area of fixed size.  A routine that does
// not fit writes nothing beyond the area and still reports the full size it
// needs, so that the caller can retry with a larger one.
//
// Routines are stateless singletons: any thread may use them at any time.
// Nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace druv::compress {

// The function byte of the call interface.
enum class Function : std::uint8_t { kCompress = 0, kExpand = 1 };

enum class Outcome : std::uint32_t {
  kFitted = 0,    // the whole result is in the output area
  kTooSmall = 1,  // the output area is too small; its content is not to be used
  kDamaged = 2,   // expansion only: the stream ends inside an item
};

struct [[nodiscard]] Result {
  Outcome outcome = Outcome::kFitted;
  // kFitted: bytes produced.  kTooSmall: bytes the whole result needs.
  // kDamaged: 0.
  std::size_t length = 0;

  bool fitted() const noexcept { return outcome == Outcome::kFitted; }
  friend bool operator==(const Result&, const Result&) = default;
};

class Routine {
 public:
  virtual ~Routine() = default;

  // The routine's compression number (1 for routine 001, ...).
  virtual std::uint8_t number() const noexcept = 0;

  virtual Result compress(std::span<const std::uint8_t> input,
                          std::span<std::uint8_t> output) const noexcept = 0;
  virtual Result expand(std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output) const noexcept = 0;

  // The largest compressed form of any input of `input_length` bytes: an
  // output area of this size always fits.
  virtual std::size_t compress_bound(std::size_t input_length) const noexcept = 0;

  // The 32-bit result of the call interface for a function byte that is
  // neither 0 nor 1 (the output length is then set to 0).
  virtual std::uint32_t unknown_function_result() const noexcept = 0;

  Result run(Function function, std::span<const std::uint8_t> input,
             std::span<std::uint8_t> output) const noexcept {
    return function == Function::kCompress ? compress(input, output) : expand(input, output);
  }
};

// The built-in routines.
const Routine& routine_001() noexcept;
const Routine& routine_003() noexcept;

// The call interface shared by every compression routine: five arguments by
// reference (input area, 2-byte native input length, output area, 2-byte
// native output length: area size in, produced or needed size out, function
// byte).  Answers 0 when the result fitted, 1 when the area is too small
// (the needed size, at most 65,535, in the output length), 2 for a damaged
// stream or unusable arguments (output length 0), and the routine's own
// result for an unknown function byte.  The length fields may be unaligned.
std::uint32_t call_by_reference(const Routine& routine, const void* input,
                                const std::uint16_t* input_length, void* output,
                                std::uint16_t* output_length,
                                const std::uint8_t* function) noexcept;

}  // namespace druv::compress
