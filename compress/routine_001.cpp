// Compression routine 001: compressor, expander and its two exported call
// entries.  The compressor reads nothing at or beyond the input length, so
// its output depends only on the input bytes.
#include "compress/routine_001.h"

#include <algorithm>

#include "compress/bounded_output.h"
#include "compress/byte_scan.h"
#include "druv/compress.h"

namespace druv::compress {
namespace {

using namespace format_001;

constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kZero = 0x00;
constexpr std::uint8_t kDigitZero = 0x30;

bool has_one_byte_run(std::uint8_t c) { return c == kSpace || c == kZero || c == kDigitZero; }

bool is_single(std::uint8_t c) { return c >= kFirstSingle && c < kFirstSpaceRun; }

// Equal bytes from `at` on, at most one item's worth.
std::size_t run_length(std::span<const std::uint8_t> in, std::size_t at) {
  const std::size_t end = std::min(in.size(), at + kMaxItem);
  return 1 + scan::count_equal(in.data() + at + 1, end - at - 1, in[at]);
}

void put_run(BoundedOutput& out, std::uint8_t c, std::size_t n) {
  const auto count = static_cast<std::uint8_t>(n - 1);
  switch (c) {
    case kSpace:
      return out.put(kFirstSpaceRun + count);
    case kZero:
      return out.put(kFirstZeroRun + count);
    case kDigitZero:
      return out.put(kFirstDigitZeroRun + count);
    default:
      return out.put(kFirstByteRun + count, c);
  }
}

// A run that the compressor codes starts at `j`: two equal bytes of a kind
// with one-byte runs, or three equal bytes of any kind.
bool run_worth_coding_at(std::span<const std::uint8_t> in, std::size_t j) {
  if (j + 1 >= in.size() || in[j + 1] != in[j]) return false;
  return has_one_byte_run(in[j]) || (j + 2 < in.size() && in[j + 2] == in[j]);
}

// Length of the literal block that starts at `at`.  The last byte of the
// input is always taken, as no run can start there.
std::size_t literal_length(std::span<const std::uint8_t> in, std::size_t at) {
  std::size_t n = 1;
  while (n < kMaxItem && at + n < in.size() && !run_worth_coding_at(in, at + n)) ++n;
  return n;
}

}  // namespace

Result Routine001::compress(std::span<const std::uint8_t> in,
                            std::span<std::uint8_t> output) const noexcept {
  BoundedOutput out(output);
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t c = in[i];
    if (i + 1 < in.size() && in[i + 1] == c) {
      const std::size_t n = run_length(in, i);
      put_run(out, c, n);
      i += n;
    } else if (is_single(c)) {
      // Every byte up to the next run or unprintable byte is a single; the
      // last byte of the input is one by itself.
      const std::size_t n = std::max<std::size_t>(1, scan::count_singles(in.data() + i, in.size() - i));
      out.put_each(in.data() + i, n);
      i += n;
    } else {
      const std::size_t n = literal_length(in, i);
      out.put(static_cast<std::uint8_t>(n - 1));
      out.copy(in.data() + i, n);
      i += n;
    }
  }
  return out.finish();
}

Result Routine001::expand(std::span<const std::uint8_t> in,
                          std::span<std::uint8_t> output) const noexcept {
  BoundedOutput out(output);
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t b = in[i++];
    if (b < kFirstSingle) {
      const std::size_t n = std::size_t{b} + 1;
      if (n > in.size() - i) return damaged_stream();
      out.copy(in.data() + i, n);
      i += n;
    } else if (b < kFirstSpaceRun) {
      const std::size_t n = 1 + scan::count_printable(in.data() + i, in.size() - i);
      out.put_each(in.data() + i - 1, n);
      i += n - 1;
    } else if (b < kFirstZeroRun) {
      out.fill(kSpace, b - kFirstSpaceRun + 1);
    } else if (b < kFirstDigitZeroRun) {
      out.fill(kZero, b - kFirstZeroRun + 1);
    } else if (b < kFirstByteRun) {
      out.fill(kDigitZero, b - kFirstDigitZeroRun + 1);
    } else {
      if (i >= in.size()) return damaged_stream();
      out.fill(in[i++], b - kFirstByteRun + 1);
    }
  }
  return out.finish();
}

namespace {
constinit const Routine001 kRoutine001;
}  // namespace

const Routine& routine_001() noexcept { return kRoutine001; }

}  // namespace druv::compress
