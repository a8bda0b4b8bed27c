// The validity rules of the stripe settings (see settings.h).
#include "stripe/settings.h"

#include <algorithm>

namespace druv::stripe {
namespace {

// This is also a number that fits, so "4294967295" and anything larger read alike: too many files
// or digits, but a valid stripe size.
constexpr std::uint32_t kNumberOverflow = 0xFFFF'FFFFu;

// The decimal number in [begin, end): 0 when empty or not all digits,
// kNumberOverflow when it does not fit in 32 bits.
std::uint32_t decimal(const char* begin, const char* end) {
  std::uint64_t number = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p < '0' || *p > '9') return 0;
    number = number * 10 + static_cast<std::uint32_t>(*p - '0');
    // From 4294967296 the next step reaches at most 42949672969, so 64 bits cannot wrap however
    // many digits follow.
    if (number > kNumberOverflow) number = kNumberOverflow + 1ull;  // stays too large
  }
  return number > kNumberOverflow ? kNumberOverflow : static_cast<std::uint32_t>(number);
}

// Gives `end` when there is no space, so digits that fill the whole buffer still form a number.
const char* first_space(const char* begin, const char* end) { return std::find(begin, end, ' '); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Only the value is folded, so `text` must be upper case; it must also fit the buffer, since
// value[i] is not range-checked.
bool begins_with(const TagValue& value, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (upper(value[i]) != text[i]) return false;
  }
  return true;
}

// An absent tag counts as valid and changes nothing; `apply` may store a replacement even when it
// returns false.
template <typename Apply>
bool apply_if_found(SettingsSource& source, std::string_view section, std::string_view tag,
                    StripeSettings& settings, Apply apply) {
  const std::optional<TagValue> value = source.find(section, tag);
  return !value || apply(*value, settings);
}

// The built-in 2 digits hold 99, enough for 16 files; 1 digit holds 9 and fails for the same 16.
bool capacity_holds(const StripeSettings& settings) {
  return digit_capacity(settings.max_stripe_digits) >= settings.max_stripe_files;
}

}  // namespace

TagValue tag_value(std::string_view text) {
  TagValue value;
  value.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), value.size()), value.begin());
  return value;
}

std::uint32_t value_number(const TagValue& value) {
  const char* begin = value.data();
  const char* end = value.data() + value.size();
  return decimal(begin, first_space(begin, end));
}

std::uint32_t digit_capacity(std::uint32_t digits) {
  switch (digits) {
    case 1:
      return 9;
    case 2:
      return 99;
    case 3:
      return 999;
    case 4:
    case 5:
      return 9999;
    default:
      return 0;
  }
}

bool apply_striping(const TagValue& value, StripeSettings& settings) {
  // The space in the literal makes the word whole: "on" matches through its padding, while "ONE"
  // and "OFFLINE" match neither.
  if (begins_with(value, "OFF ")) {
    settings.striping = false;
    return true;
  }
  if (begins_with(value, "ON ")) {
    settings.striping = true;
    return true;
  }
  return false;
}

bool checked_stripe_size(std::uint32_t size, std::uint32_t& used) {
  // `used` is written in both cases: 1000 gives 65536 and false, 70000 gives 70000 and true.
  used = std::max(size, kMinStripeSize);
  return size >= kMinStripeSize;
}

bool apply_max_stripe_size(const TagValue& value, StripeSettings& settings) {
  return checked_stripe_size(value_number(value), settings.max_stripe_size);
}

bool apply_max_stripe_files(const TagValue& value, StripeSettings& settings) {
  const std::uint32_t files = value_number(value);
  // Empty and non-numeric values end here too, though the same values are invalid as a stripe size
  // or digit count.
  if (files == 0) return true;
  settings.max_stripe_files = std::min(files, kMaxStripeFiles);
  return files <= kMaxStripeFiles;
}

bool apply_max_stripe_digits(const TagValue& value, StripeSettings& settings) {
  const std::uint32_t digits = value_number(value);
  if (digits == 0 || digits > kMaxStripeDigits) return false;
  settings.max_stripe_digits = digits;
  return true;
}

bool apply_name_type(const TagValue& value, StripeSettings& settings) {
  const std::uint32_t type = value_number(value);
  // An empty or non-numeric value reads as 0 and so selects type 0 without an error.
  if (type > 1) return false;
  settings.name_type = type;
  return true;
}

SettingsReading read_layer_defaults(SettingsSource& source, const StripeSettings& start) {
  SettingsReading reading{start, true};
  StripeSettings& s = reading.settings;
  const std::string_view section = kDefaultSection;
  // The first three are read whatever happens.
  reading.valid &= apply_if_found(source, section, kTagStriping, s, apply_striping);
  // `&=` evaluates its right side even after a failure, so a bad STRIPING does not keep the next
  // two tags from being applied; && would.
  reading.valid &= apply_if_found(source, section, kTagMaxStripeSize, s, apply_max_stripe_size);
  reading.valid &= apply_if_found(source, section, kTagMaxStripeFiles, s, apply_max_stripe_files);
  if (!reading.valid) return reading;
  reading.valid &= apply_if_found(source, section, kTagMaxStripeDigits, s, apply_max_stripe_digits);
  reading.valid &= apply_if_found(source, section, kTagStripeNameType, s, apply_name_type);
  if (reading.valid) reading.valid = capacity_holds(s);
  return reading;
}

SettingsReading read_file_settings(SettingsSource& source, std::string_view section,
                                   const StripeSettings& defaults) {
  SettingsReading reading{defaults, true};
  StripeSettings& s = reading.settings;
  if (!apply_if_found(source, section, kTagStriping, s, apply_striping)) {
    reading.valid = false;
    return reading;
  }
  if (!s.striping) return reading;
  // && stops at the first invalid tag: for MAXSTRIPEFILES 300 the replacement 255 is stored and
  // the later tags keep their defaults.
  reading.valid =
      apply_if_found(source, section, kTagMaxStripeSize, s, apply_max_stripe_size) &&
      apply_if_found(source, section, kTagMaxStripeFiles, s, apply_max_stripe_files) &&
      apply_if_found(source, section, kTagMaxStripeDigits, s, apply_max_stripe_digits) &&
      apply_if_found(source, section, kTagStripeNameType, s, apply_name_type) && capacity_holds(s);
  return reading;
}

// The directory is a view into `value`, so the caller must keep that buffer alive and unchanged
// while using the result.
StripeDirectory parse_stripe_directory(const TagValue& value) {
  const char* begin = value.data();
  const char* end = value.data() + value.size();
  const char* stop = std::find_if(begin, end, [](char c) { return c == ' ' || c == ','; });
  StripeDirectory result{std::string_view(begin, static_cast<std::size_t>(stop - begin)),
                         std::nullopt};
  // "d1,70000" gives "d1" and 70000; "d1," has an empty size, which becomes 65536; in "d1 ,70000"
  // the space ends the scan first and no size is set.
  if (stop != end && *stop == ',') {
    const char* size_begin = stop + 1;
    std::uint32_t used = 0;
    (void)checked_stripe_size(decimal(size_begin, first_space(size_begin, end)), used);
    result.size = used;
  }
  return result;
}

}  // namespace druv::stripe
