// Mainframe print layouts: control codes and write plans (tables in
// print_layout.h).
#include "xfh/seq/print_layout.h"

#include <algorithm>
#include <array>

namespace druv::xfh::seq {
namespace {

// Turns an advance request into the control bytes and blank records that carry it out.
// print_layout() decides from the format and flag bytes whether control bytes apply and which code
// set they use. print_plan() then picks a builder by the form of the request, and the builder
// takes its codes from these tables, indexed by 0 to 3 lines. Nothing is written here; the result
// is only a plan.
constexpr std::array<std::uint8_t, 4> kAsaLinesAscii = {'+', ' ', '0', '-'};
constexpr std::array<std::uint8_t, 4> kAsaLinesEbcdic = {0x4E, 0x40, 0xF0, 0x60};
constexpr std::array<std::uint8_t, 4> kSpaceImmediate = {0x03, 0x0B, 0x13, 0x1B};
constexpr std::array<std::uint8_t, 4> kSpaceAfter = {0x01, 0x09, 0x11, 0x19};
constexpr std::uint8_t kWriteNoSpace = 0x01;
constexpr std::uint8_t kChannel31 = 0x5A;

struct ChannelCodes {
  std::uint8_t asa_ascii;
  std::uint8_t asa_ebcdic;
  std::uint8_t immediate;
  std::uint8_t after;
};

// The codes of a range run in step: channel 3 gives k = 2, hence '3', F3, 8B + 16 = 9B and 89 + 16
// = 99. The gap in the EBCDIC and command codes after channel 9 is why 10 to 12 have their own
// bases.
std::optional<ChannelCodes> channel_codes(std::uint32_t c) {
  if (c >= 1 && c <= 9) {
    const auto k = static_cast<std::uint8_t>(c - 1);
    return ChannelCodes{static_cast<std::uint8_t>('1' + k), static_cast<std::uint8_t>(0xF1 + k),
                        static_cast<std::uint8_t>(0x8B + 8 * k),
                        static_cast<std::uint8_t>(0x89 + 8 * k)};
  }
  if (c >= 10 && c <= 12) {
    const auto k = static_cast<std::uint8_t>(c - 10);
    return ChannelCodes{static_cast<std::uint8_t>('A' + k), static_cast<std::uint8_t>(0xC1 + k),
                        static_cast<std::uint8_t>(0xD3 + 8 * k),
                        static_cast<std::uint8_t>(0xD1 + 8 * k)};
  }
  if (c == 16) return ChannelCodes{'V', 0xE5, 0xE5, 0xE5};
  if (c == 17) return ChannelCodes{'W', 0xE6, 0xE6, 0xE6};
  if (c == 31) return ChannelCodes{kChannel31, kChannel31, kChannel31, kChannel31};
  return std::nullopt;
}

// The index is not checked, so n must be 0 to 3; both line builders reduce their counts first.
std::uint8_t asa_lines(const PrintLayout& l, std::uint32_t n) {
  return l.ebcdic ? kAsaLinesEbcdic[n] : kAsaLinesAscii[n];
}

std::uint8_t asa_channel(const PrintLayout& l, const ChannelCodes& c) {
  return l.ebcdic ? c.asa_ebcdic : c.asa_ascii;
}

PrintPlan after_lines(const PrintLayout& l, std::uint32_t n) {
  PrintPlan p;
  if (n > 3) {
    // Dividing n - 1 leaves a rest of 1 to 3, never 0: n = 7 gives two blanks and 1, n = 6 gives
    // one blank and 3.
    p.leading_blanks = (n - 1) / 3;
    n -= 3 * p.leading_blanks;
  }
  if (l.asa) {
    p.leading_code = asa_lines(l, 3);
    p.record_code = asa_lines(l, n);
  } else {
    p.leading_code = kSpaceImmediate[3];
    // The record's own code moves no lines, so a separate blank record has to carry the rest of
    // the advance.
    p.leading_last = kSpaceImmediate[n];
    p.record_code = kWriteNoSpace;
  }
  return p;
}

PrintPlan before_lines(const PrintLayout& l, std::uint32_t n) {
  PrintPlan p;
  // For n = 8 the record takes 3, one trailing blank takes 3 more, and trailing_last takes the
  // remaining 2.
  const std::uint32_t first = std::min<std::uint32_t>(n, 3);
  std::uint32_t rest = n - first;
  p.record_code = l.asa ? asa_lines(l, first) : kSpaceAfter[first];
  p.trailing_blanks = rest / 3;
  p.trailing_code = l.asa ? asa_lines(l, 3) : kSpaceImmediate[3];
  rest %= 3;
  if (rest > 0) p.trailing_last = l.asa ? asa_lines(l, rest) : kSpaceImmediate[rest];
  return p;
}

std::optional<PrintPlan> channel_plan(const PrintLayout& l, std::uint32_t channel, bool after) {
  const std::optional<ChannelCodes> c = channel_codes(channel);
  if (!c) return std::nullopt;
  PrintPlan p;
  // ASA has one character per channel, so `after` makes no difference in this branch.
  if (l.asa) {
    p.record_code = asa_channel(l, *c);
  } else if (after) {
    p.leading_last = c->immediate;
    p.record_code = kWriteNoSpace;
  } else {
    p.record_code = c->after;
  }
  return p;
}

}  // namespace

std::optional<PrintLayout> print_layout(std::uint8_t file_format, std::uint8_t flags_5f) {
  if (file_format != kMainframePrintFormat || (flags_5f & 0x60) == 0) return std::nullopt;
  PrintLayout l;
  // Only 0x40 alone selects ASA; 0x20 and 0x60 both give command codes.
  l.asa = (flags_5f & 0x60) == 0x40;
  l.ebcdic = (flags_5f & 0x80) != 0;
  l.control_in_front = (flags_5f & 0x10) != 0;
  return l;
}

std::optional<PrintPlan> print_plan(const PrintLayout& l, const AdvanceRequest& r) {
  switch (r.form) {
    case AdvanceForm::kPlain:
      return after_lines(l, 1);
    case AdvanceForm::kLines:
      return r.after ? after_lines(l, r.count) : before_lines(l, r.count);
    case AdvanceForm::kPageFF:
      return std::nullopt;
    case AdvanceForm::kPage:
      return channel_plan(l, 1, r.after);
    case AdvanceForm::kChannel:
      return channel_plan(l, r.count, r.after);
    case AdvanceForm::kAsa:
      return r.page ? channel_plan(l, 1, true) : after_lines(l, r.count);
  }
  return std::nullopt;
}

}  // namespace druv::xfh::seq
