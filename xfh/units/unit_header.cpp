/*
 * Turns a UnitHeader into its 256 bytes and reads the unit number and the more-units answer back
 * out of such bytes. Encoding and decoding share nothing but fixed offsets, so a moved field must
 * be changed in both.
 */
#include "xfh/units/unit_header.h"

#include <algorithm>
#include <cstring>

namespace druv::xfh::units {
namespace {

constexpr std::string_view kEnd = " END OF HEADER. ";
static_assert(kEnd.size() == 16);

void put_text(UnitHeaderBytes& b, std::size_t at, std::string_view text) {
  std::memcpy(b.data() + at, text.data(), text.size());
}

// Fills from the right, so 7 in width 4 gives "0007". Digits beyond the width are lost (12345
// would leave "2345"), hence the caps in the caller.
void put_digits(UnitHeaderBytes& b, std::size_t at, std::size_t width, std::uint32_t value) {
  for (std::size_t i = width; i-- > 0;) {
    b[at + i] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

UnitHeaderBytes encode_unit_header(const UnitHeader& h) {
  UnitHeaderBytes b;
  b.fill(' ');
  put_text(b, 0, kUnitTitle);
  put_text(b, 50, h.base_name.substr(0, 20));
  std::memcpy(b.data() + 70, h.date, sizeof h.date);
  std::memcpy(b.data() + 76, h.time, sizeof h.time);
  put_digits(b, 128, 4, std::min<std::uint32_t>(h.unit, 9999));
  b[kUnitStateOffset] = h.state;
  b[133] = 'N';
  put_text(b, 134, "000000000000");
  put_digits(b, 146, 6, std::min<std::uint32_t>(h.max_record_length, 999999));
  put_digits(b, 152, 6, std::min<std::uint32_t>(h.max_record_length, 999999));
  put_text(b, 240, kEnd);
  return b;
}

bool is_unit_header(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kUnitTitle.size() &&
         std::memcmp(bytes.data(), kUnitTitle.data(), kUnitTitle.size()) == 0;
}

std::optional<UnitFacts> decode_unit_header(std::span<const std::uint8_t> bytes) {
  // The size test comes first because the reads below reach byte 133, far past the title.
  if (bytes.size() < kUnitHeaderSize || !is_unit_header(bytes)) return std::nullopt;
  UnitFacts f;
  for (std::size_t i = 128; i < 132; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
    f.unit = f.unit * 10 + (bytes[i] - '0');
  }
  // State 'A' or 'I' alone is enough to give true.
  f.more_follow = !(bytes[132] == 'N' && bytes[133] == 'N');
  return f;
}

}  // namespace druv::xfh::units
