// Compression routine 003: compressor, expander and its two exported call
// entries.
//
// The compressor scans the input with four positions:
//   q    start of the current unit U, the bytes in[q] and in[q + 1];
//   s    start of the pending literal, in[s] to in[q - 1], not yet written;
//   rep  further copies of U found directly after it;
//   p    start of the next candidate unit.
// Invariants: s <= q and p = q + 2 + 2 * rep, so while p < length both bytes
// of U lie inside the input.
// Positions are full-width: with 16-bit ones, p + 2 would wrap to 0 near the
// end of a 65,535-byte record.
#include "compress/routine_003.h"

#include <algorithm>

#include "compress/bounded_output.h"
#include "compress/byte_scan.h"
#include "druv/compress.h"

namespace druv::compress {
namespace {

using namespace format_003;

// A chunk of a run of equal bytes shorter than this many pairs is written as
// a single-byte run (its count, 2 * pairs + 1, still fits in six bits).
constexpr std::size_t kPairsForPairRun = 31;

class Compressor003 {
 public:
  Compressor003(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
      : in_(in), out_(out) {}

  Result run() {
    const std::size_t length = in_.size();
    while (p_ < length) {
      if (next_unit_repeats()) {
        extend_run();
      } else if (rep_ > 0 || three_equal_bytes()) {
        flush();
      } else {
        // Slides on while no unit repeats and no three equal bytes start.
        const std::size_t steps = scan::count_slides(in_.data() + q_, length - q_);
        q_ += steps;
        p_ += steps;
      }
    }
    if (rep_ > 0) {
      flush();
    } else if (s_ < length) {
      put_literal(s_, length - s_);
    }
    return out_.finish();
  }

 private:
  // A last single byte never equals U.
  bool next_unit_repeats() const {
    return p_ + 1 < in_.size() && in_[p_] == in_[q_] && in_[p_ + 1] == in_[q_ + 1];
  }

  // Counts every further copy of U at p (there is at least one).
  void extend_run() {
    const std::uint8_t x = in_[q_];
    const std::uint8_t y = in_[q_ + 1];
    std::size_t pairs = 0;
    if (x == y) {
      pairs = scan::count_equal(in_.data() + p_, in_.size() - p_, x) / 2;
    } else {
      while (p_ + 2 * pairs + 1 < in_.size() && in_[p_ + 2 * pairs] == x &&
             in_[p_ + 2 * pairs + 1] == y) {
        ++pairs;
      }
    }
    rep_ += pairs;
    p_ += 2 * pairs;
  }

  bool three_equal_bytes() const { return in_[q_] == in_[q_ + 1] && in_[p_] == in_[q_]; }

  // Writes the pending literal and U repeated rep + 1 times, then starts
  // afresh after them.
  void flush() {
    if (s_ < q_) put_literal(s_, q_ - s_);
    const std::size_t count = rep_ + 1;
    const bool extra =
        in_[q_] == in_[q_ + 1] && count < kPairsForPairRun && p_ < in_.size() && in_[p_] == in_[q_];
    if (extra) ++p_;
    put_run(count, extra);
    q_ = s_ = p_;
    rep_ = 0;
    p_ += 2;
  }

  // U `pairs` times, plus one more of its byte when `extra` (then pairs < 31).
  void put_run(std::size_t pairs, bool extra) {
    const std::uint8_t x = in_[q_];
    const std::uint8_t y = in_[q_ + 1];
    while (pairs > 0) {
      const std::size_t chunk = std::min(pairs, kMaxCount);
      if (x == y && chunk < kPairsForPairRun) {
        out_.put(static_cast<std::uint8_t>(kByteRun | (2 * chunk + (extra ? 1 : 0))), x);
      } else {
        out_.put(static_cast<std::uint8_t>(kPairRun | chunk));
        out_.put(x, y);
      }
      pairs -= chunk;
    }
  }

  void put_literal(std::size_t at, std::size_t n) {
    if (n == 2 && in_[at] == in_[at + 1]) return out_.put(kByteRun | 2, in_[at]);
    while (n > 0) {
      const std::size_t chunk = std::min(n, kMaxCount);
      out_.put(static_cast<std::uint8_t>(chunk));
      out_.copy(in_.data() + at, chunk);
      at += chunk;
      n -= chunk;
    }
  }

  std::span<const std::uint8_t> in_;
  BoundedOutput out_;
  std::size_t q_ = 0;
  std::size_t s_ = 0;
  std::size_t rep_ = 0;
  std::size_t p_ = 2;
};

constinit const Routine003 kRoutine003;

}  // namespace

Result Routine003::compress(std::span<const std::uint8_t> input,
                            std::span<std::uint8_t> output) const noexcept {
  return Compressor003(input, output).run();
}

Result Routine003::expand(std::span<const std::uint8_t> in,
                          std::span<std::uint8_t> output) const noexcept {
  BoundedOutput out(output);
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t control = in[i++];
    const std::size_t n = control & kCountMask;
    const std::size_t operands_left = in.size() - i;
    switch (control & kKindMask) {
      case kByteRun:
        if (operands_left < 1) return damaged_stream();
        out.fill(in[i], n);
        i += 1;
        break;
      case kPairRun:
        if (operands_left < 2) return damaged_stream();
        out.fill_pairs(in[i], in[i + 1], n);
        i += 2;
        break;
      default:  // kLiteral or kLiteralAlias
        if (operands_left < n) return damaged_stream();
        out.copy(in.data() + i, n);
        i += n;
        break;
    }
  }
  return out.finish();
}

const Routine& routine_003() noexcept { return kRoutine003; }

}  // namespace druv::compress
