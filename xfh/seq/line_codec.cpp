// Line reading and line text encoding (rules in line_codec.h).
#include "xfh/seq/line_codec.h"

#include <algorithm>
#include <cstring>

namespace druv::xfh::seq {
namespace {

// Byte-at-a-time access to a source through the windows it hands out.
class Peeker {
 public:
  Peeker(ByteSource& source, std::uint64_t start) : source_(source), start_(start) {}

  // The byte at `i` from the start, or -1 at the end.
  int at(std::uint64_t i) {
    if (i < window_offset_ || i >= window_offset_ + window_.size()) {
      window_ = source_.bytes_from(start_ + i);
      window_offset_ = i;
      if (window_.empty()) return -1;
    }
    return window_[i - window_offset_];
  }

  // The bytes of the window held from `i` on (empty when `i` is outside it).
  std::span<const std::uint8_t> held_from(std::uint64_t i) const {
    if (i < window_offset_ || i >= window_offset_ + window_.size()) return {};
    return window_.subspan(static_cast<std::size_t>(i - window_offset_));
  }

 private:
  ByteSource& source_;
  std::uint64_t start_;
  std::span<const std::uint8_t> window_;
  std::uint64_t window_offset_ = 0;
};

// Leading bytes of `bytes` that are stored as they stand: every byte from
// 0x20 up when the terminator and the ignored byte lie below it (the other
// bytes with a meaning of their own, tab, NUL and 0x1A, do too).
std::size_t plain_text(std::span<const std::uint8_t> bytes, const LineReadOptions& o) {
  if (o.terminator >= 0x20 || o.ignored >= 0x20) return 0;
  std::size_t k = 0;
  while (k < bytes.size() && bytes[k] >= 0x20) ++k;
  return k;
}

std::uint32_t next_tab_stop(std::uint32_t position) {
  return static_cast<std::uint32_t>((position / kTabStop + 1) * kTabStop);
}

}  // namespace

LineReadResult read_line(ByteSource& source, std::uint64_t start, std::span<std::uint8_t> record,
                         const LineReadOptions& o) {
  Peeker in(source, start);
  const auto max = static_cast<std::uint32_t>(record.size());
  LineReadResult r;
  std::uint64_t i = 0;
  // True while the byte just before the current one is a CR that was not
  // stored: it then belongs to the terminator.
  bool dropped_cr_before = false;
  while (in.at(i) == o.ignored) {
    dropped_cr_before = o.ignored == kCarriageReturn;
    ++i;
  }
  r.skipped = i;
  std::uint32_t n = 0;
  for (;;) {
    const int b = in.at(i);
    if (b >= 0x20 && n < max) {
      const std::span<const std::uint8_t> held = in.held_from(i);
      const std::size_t k = plain_text(held.first(std::min<std::size_t>(held.size(), max - n)), o);
      if (k > 0) {
        std::copy_n(held.begin(), k, record.begin() + n);
        n += static_cast<std::uint32_t>(k);
        i += k;
        dropped_cr_before = false;
        continue;
      }
    }
    if (b < 0) {
      if (n == 0) r.end_of_file = true;
      break;
    }
    if (b == o.terminator) {
      r.terminator_length = dropped_cr_before ? 2 : 1;
      ++i;
      break;
    }
    if (b == o.ignored) {
      dropped_cr_before = b == kCarriageReturn;
      ++i;
      continue;
    }
    dropped_cr_before = false;
    if (b == kEndOfFileMark) {
      if (n == 0) r.end_of_file = true;
      break;
    }
    if (n >= max) break;  // the byte starts the next record
    if (b == kTab && o.expand_tabs) {
      const std::uint32_t to = std::min(next_tab_stop(n), max);
      std::fill(record.begin() + n, record.begin() + to, kSpace);
      n = to;
      ++i;
    } else if (b == kNul && o.null_insertion) {
      const int next = in.at(i + 1);
      if (next < 0) {
        ++i;
        continue;
      }
      record[n++] = static_cast<std::uint8_t>(next);
      i += 2;
    } else {
      record[n++] = static_cast<std::uint8_t>(b);
      ++i;
    }
  }
  if (r.end_of_file) return r;
  r.stored = n;
  r.consumed = i;
  if (o.space_fill) std::fill(record.begin() + n, record.end(), kSpace);
  if (o.double_byte_space) replace_double_byte_spaces(record.first(n), *o.double_byte_space);
  return r;
}

void replace_double_byte_spaces(std::span<std::uint8_t> record,
                                const std::array<std::uint8_t, 2>& code) {
  for (std::size_t i = 0; i + 1 < record.size();) {
    if (record[i] == code[0] && record[i + 1] == code[1]) {
      record[i] = record[i + 1] = kSpace;
      i += 2;
    } else {
      ++i;
    }
  }
}

std::size_t line_text_length(std::span<const std::uint8_t> data, bool keep_trailing_spaces) {
  std::size_t n = data.size();
  if (!keep_trailing_spaces) {
    // Four spaces at a time, then the last few one by one.
    constexpr std::uint32_t kFourSpaces = 0x20202020u;
    std::uint32_t word = 0;
    while (n >= 4 && (std::memcpy(&word, data.data() + n - 4, 4), word == kFourSpaces)) n -= 4;
    while (n > 0 && data[n - 1] == kSpace) --n;
  }
  return n;
}

void encode_line_text(std::span<const std::uint8_t> data, std::uint32_t max_record_length,
                      const LineWriteOptions& o, ByteSink& sink) {
  const std::size_t n = line_text_length(data, o.keep_trailing_spaces);
  if (!o.tab_insertion && !o.null_insertion) {
    sink.put(data.first(n));
    return;
  }
  static constexpr std::uint8_t kTabByte = kTab;
  std::size_t run = 0;  // start of the bytes not yet written
  std::size_t p = 0;
  while (p < n) {
    const std::uint8_t b = data[p];
    if (o.tab_insertion && b == kSpace) {
      const std::size_t t =
          std::min<std::size_t>(next_tab_stop(static_cast<std::uint32_t>(p)), max_record_length);
      if (t < n && t >= p + 2 &&
          std::all_of(data.begin() + p, data.begin() + t,
                      [](std::uint8_t c) { return c == kSpace; })) {
        sink.put(data.subspan(run, p - run));
        sink.put({&kTabByte, 1});
        p = run = t;
        continue;
      }
    }
    if (o.null_insertion && b < kSpace) {
      sink.put(data.subspan(run, p - run));
      sink.put_byte(kNul);
      run = p;  // the byte itself goes out with the next run
    }
    ++p;
  }
  sink.put(data.subspan(run, n - run));
}

}  // namespace druv::xfh::seq
