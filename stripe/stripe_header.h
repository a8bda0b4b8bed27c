// StripeHeader: the first 256 bytes of every stripe file but stripe 0, plain
// text, so that a stripe found on its own says which logical file it belongs
// to.  Stripe 0 has no header and holds its logical data from physical
// offset 0; stripe n >= 1 holds its logical data from physical offset 256.
//
//   OFFSET WIDTH CONTENT
//   0      14    "Stripe number "
//   14     3     the stripe number, decimal, zero-padded to 3 digits
//                (the number modulo 1000)
//   17     10    " of file: "
//   27     229   the first 229 characters of the base name field (the
//                logical file name, padded with spaces)
//
// Threads: pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "stripe/name_field.h"

namespace druv::stripe {

inline constexpr std::size_t kStripeHeaderSize = 256;

namespace header_offset {
inline constexpr std::size_t kTitle = 0;
inline constexpr std::size_t kNumber = 14;
inline constexpr std::size_t kOfFile = 17;
inline constexpr std::size_t kBaseName = 27;
}  // namespace header_offset

inline constexpr std::size_t kHeaderNumberDigits = 3;
inline constexpr std::size_t kHeaderBaseNameWidth = kStripeHeaderSize - header_offset::kBaseName;
static_assert(kHeaderBaseNameWidth == 229);

inline constexpr char kHeaderTitle[] = "Stripe number ";  // 14 characters
inline constexpr char kHeaderOfFile[] = " of file: ";     // 10 characters
static_assert(sizeof kHeaderTitle - 1 == header_offset::kNumber - header_offset::kTitle);
static_assert(sizeof kHeaderOfFile - 1 == header_offset::kBaseName - header_offset::kOfFile);

using StripeHeader = std::array<std::uint8_t, kStripeHeaderSize>;

// The header of stripe `number` of the file whose base name field is `base`.
[[nodiscard]] StripeHeader make_stripe_header(std::uint32_t number, const NameField& base);

// What a header says: its stripe number and the 229 characters of the base
// name; none when the bytes are not a stripe header.
struct HeaderFacts {
  std::uint32_t number = 0;
  std::array<char, kHeaderBaseNameWidth> base_name{};
};
[[nodiscard]] std::optional<HeaderFacts> parse_stripe_header(std::span<const std::uint8_t> bytes);

}  // namespace druv::stripe
