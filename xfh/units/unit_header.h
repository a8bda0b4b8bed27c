// The 256-byte header at the start of each unit of a multiple unit file,
// in place of the ordinary 128-byte file header; the data of a unit start
// at offset 256.  Text fields are digits or space-padded; the header is
// filled with spaces before the fields are set.
//
//   OFFSET WIDTH CONTENT
//   0      50    "    COBOL MULTIPLE UNIT FILE HEADER V2.0.         "
//   50     20    the file name without its directory, cut or space-padded
//   70     6     date the unit was started, YYMMDD
//   76     8     time the unit was started, HHMMSShh
//   84     44    spaces
//   128    4     unit number, 4 decimal digits
//   132    1     unit state: "N" as built, "A" once the writer moved on to
//                a next unit, "I" once a reader moved on
//   133    1     "N"
//   134    12    "000000000000"
//   146    6     maximum record length, 6 decimal digits
//   152    6     maximum record length again
//   158    82    spaces
//   240    16    " END OF HEADER. "
//
// More units follow a unit whose bytes 132-133 are not "NN".
//
// Threads: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace druv::xfh::units {

inline constexpr std::size_t kUnitHeaderSize = 256;
inline constexpr std::size_t kUnitStateOffset = 132;
inline constexpr std::string_view kUnitTitle =
    "    COBOL MULTIPLE UNIT FILE HEADER V2.0.         ";
static_assert(kUnitTitle.size() == 50);

struct UnitHeader {
  std::string_view base_name;  // cut to 20
  std::uint8_t date[6] = {'0', '0', '0', '0', '0', '0'};
  std::uint8_t time[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
  std::uint32_t unit = 1;          // 0-9999
  std::uint8_t state = 'N';        // 'N', 'A', 'I'
  std::uint32_t max_record_length = 0;  // 0-999999
};

using UnitHeaderBytes = std::array<std::uint8_t, kUnitHeaderSize>;

[[nodiscard]] UnitHeaderBytes encode_unit_header(const UnitHeader& header);

// True when the first 50 bytes are the title.
[[nodiscard]] bool is_unit_header(std::span<const std::uint8_t> bytes);

// What a reader takes from a header.
struct UnitFacts {
  std::uint32_t unit = 0;
  bool more_follow = false;
};
// None when `bytes` is no unit header or its unit number is not 4 digits.
[[nodiscard]] std::optional<UnitFacts> decode_unit_header(std::span<const std::uint8_t> bytes);

}  // namespace druv::xfh::units
