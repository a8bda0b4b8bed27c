// Building and reading stripe headers (layout in stripe_header.h).
#include "stripe/stripe_header.h"

#include <cstring>

namespace druv::stripe {

StripeHeader make_stripe_header(std::uint32_t number, const NameField& base) {
  // Left uninitialized: the four fields below fill it exactly, 14 + 3 + 10 + 229 = 256 bytes.
  StripeHeader header;
  // The - 1 leaves out the literal's NUL, which would otherwise spill into the next field.
  std::memcpy(header.data() + header_offset::kTitle, kHeaderTitle, sizeof kHeaderTitle - 1);
  std::uint32_t value = number % 1000;
  // Fills from the right, so zeros pad the left: 42 becomes "042", and 1007, reduced to 7, becomes
  // "007".
  for (std::size_t i = kHeaderNumberDigits; i-- > 0;) {
    header[header_offset::kNumber + i] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
  std::memcpy(header.data() + header_offset::kOfFile, kHeaderOfFile, sizeof kHeaderOfFile - 1);
  std::memcpy(header.data() + header_offset::kBaseName, base.data(), kHeaderBaseNameWidth);
  return header;
}

std::optional<HeaderFacts> parse_stripe_header(std::span<const std::uint8_t> bytes) {
  // Longer input is accepted; what follows the first 256 bytes is ignored.
  if (bytes.size() < kStripeHeaderSize) return std::nullopt;
  if (std::memcmp(bytes.data() + header_offset::kTitle, kHeaderTitle, sizeof kHeaderTitle - 1) !=
          0 ||
      std::memcmp(bytes.data() + header_offset::kOfFile, kHeaderOfFile, sizeof kHeaderOfFile - 1) !=
          0) {
    return std::nullopt;
  }
  HeaderFacts facts;
  for (std::size_t i = 0; i < kHeaderNumberDigits; ++i) {
    const std::uint8_t digit = bytes[header_offset::kNumber + i];
    if (digit < '0' || digit > '9') return std::nullopt;
    // "042" builds up as 0, 4, 42.
    facts.number = facts.number * 10 + (digit - '0');
  }
  std::memcpy(facts.base_name.data(), bytes.data() + header_offset::kBaseName,
              kHeaderBaseNameWidth);
  return facts;
}

}  // namespace druv::stripe
