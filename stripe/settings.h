// The stripe settings: which files are striped and how, read from INI tags.
// Everything here is pure: the tags come from a SettingsSource (the INI
// reader in the layer, a table in tests), so each validity rule can be
// checked on its own.
//
// Tags, built-in defaults and accepted values:
//   STRIPING         OFF         ON or OFF (any case)
//   MAXSTRIPESIZE    1073741824  65536 or more (bytes, decimal)
//   MAXSTRIPEFILES   16          1 to 255
//   MAXSTRIPEDIGITS  2           1 to 5
//   STRIPENAMETYPE   0           0 or 1
// and the digit capacity of MAXSTRIPEDIGITS (1 -> 9, 2 -> 99, 3 -> 999,
// 4 and 5 -> 9999) must be at least MAXSTRIPEFILES.
//
// A value is a 256-character buffer filled with spaces before the reader
// puts the value in.  Numbers run from the start of the value to the first
// space; a field that is not all decimal digits, or is empty, counts as 0; a
// number too large for 32 bits counts as 4294967295.  Checks (an invalid
// value makes the whole reading invalid):
//   STRIPING         upper-cased, "OFF " is OFF, "ON " is ON; else invalid
//                    and the value in force stays
//   MAXSTRIPESIZE    below 65536 is invalid and 65536 is used
//   MAXSTRIPEFILES   0: the value in force stays (not an error); above 255
//                    is invalid and 255 is used
//   MAXSTRIPEDIGITS  0 or above 5 is invalid; the value in force stays
//   STRIPENAMETYPE   above 1 is invalid; the value in force stays
//
// Threads: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace druv::stripe {

inline constexpr std::size_t kTagValueLength = 256;
using TagValue = std::array<char, kTagValueLength>;

// A value buffer holding `text` followed by spaces (tests and tools).
TagValue tag_value(std::string_view text);

inline constexpr std::string_view kDefaultSection = "XFH-DEFAULT";
inline constexpr std::string_view kTagStriping = "STRIPING";
inline constexpr std::string_view kTagMaxStripeSize = "MAXSTRIPESIZE";
inline constexpr std::string_view kTagMaxStripeFiles = "MAXSTRIPEFILES";
inline constexpr std::string_view kTagMaxStripeDigits = "MAXSTRIPEDIGITS";
inline constexpr std::string_view kTagStripeNameType = "STRIPENAMETYPE";
// Per stripe: "STRIPE-" and the stripe number without leading zeros.
inline constexpr std::string_view kTagStripePrefix = "STRIPE-";

inline constexpr std::uint32_t kMinStripeSize = 65'536;
inline constexpr std::uint32_t kMaxStripeFiles = 255;
inline constexpr std::uint32_t kMaxStripeDigits = 5;

struct StripeSettings {
  bool striping = false;
  std::uint32_t max_stripe_size = 1'073'741'824;
  std::uint32_t max_stripe_files = 16;
  std::uint32_t max_stripe_digits = 2;
  std::uint32_t name_type = 0;
  friend bool operator==(const StripeSettings&, const StripeSettings&) = default;
};

// Where tag values come from.
class SettingsSource {
 public:
  virtual ~SettingsSource() = default;
  // The tag's value buffer, or none when the tag (or section) is absent.
  virtual std::optional<TagValue> find(std::string_view section, std::string_view tag) = 0;
};

// The number at the start of a value (rules above).
[[nodiscard]] std::uint32_t value_number(const TagValue& value);
// 9, 99, 999, 9999 for 1 to 5 digits; 0 for any other count.
[[nodiscard]] std::uint32_t digit_capacity(std::uint32_t digits);

// Each applies one tag's value to `settings`; false when it was invalid.
[[nodiscard]] bool apply_striping(const TagValue& value, StripeSettings& settings);
[[nodiscard]] bool apply_max_stripe_size(const TagValue& value, StripeSettings& settings);
[[nodiscard]] bool apply_max_stripe_files(const TagValue& value, StripeSettings& settings);
[[nodiscard]] bool apply_max_stripe_digits(const TagValue& value, StripeSettings& settings);
[[nodiscard]] bool apply_name_type(const TagValue& value, StripeSettings& settings);
// A stripe size (MAXSTRIPESIZE or the size of a STRIPE-n tag): below 65536
// is invalid and 65536 is used.
[[nodiscard]] bool checked_stripe_size(std::uint32_t size, std::uint32_t& used);

struct SettingsReading {
  StripeSettings settings;
  bool valid = true;
};

// The layer defaults from section XFH-DEFAULT, starting from `start`:
// STRIPING, MAXSTRIPESIZE, MAXSTRIPEFILES; then, while no value was invalid,
// MAXSTRIPEDIGITS and STRIPENAMETYPE; then, while still none was, the digit
// capacity check.  The values read (or their replacements) are the new
// defaults even when the reading is invalid.
[[nodiscard]] SettingsReading read_layer_defaults(SettingsSource& source,
                                                  const StripeSettings& start = {});

// The settings of one file from its section: STRIPING first; when it is ON,
// MAXSTRIPESIZE, MAXSTRIPEFILES, MAXSTRIPEDIGITS and STRIPENAMETYPE, each
// only while no value so far was invalid, then the digit capacity check.
// Absent tags keep the layer defaults.
[[nodiscard]] SettingsReading read_file_settings(SettingsSource& source, std::string_view section,
                                                 const StripeSettings& defaults);

// A STRIPE-n value: a directory up to the first space or comma; after a
// comma, a size up to the next space, checked as a stripe size.
struct StripeDirectory {
  std::string_view directory;
  std::optional<std::uint32_t> size;
};
[[nodiscard]] StripeDirectory parse_stripe_directory(const TagValue& value);

}  // namespace druv::stripe
