// Stripe names and capacities (see stripe_names.h).
#include "stripe/stripe_names.h"

#include <charconv>

#include "rtfile/bytestream/run_time_status.h"
#include "rtfile/names/split_join.h"

namespace druv::stripe {
namespace {

// Builds the physical name and the capacity of each stripe from the logical name and the settings.
// split_stripe_base cuts the name up once; StripeNamer::name then looks for a directory tag, joins
// the name and works out the capacity, stripe by stripe. NamingState carries directory and size
// forward, so stripes are named in ascending order from 0 with one state.
constexpr std::size_t kNumberWidth = 5;
constexpr std::size_t kShortBaseLimit = 8;

RunTimeStatus bad_name() { return RunTimeStatus::error(rtfile::bserr::kInvalidName); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

RunTimeStatus split_stripe_base(const FileName& name, SplitName& out) {
  rtfile::NameParts parts;
  if (rtfile::split_text(name.view(), parts) != rtfile::kSplitJoinDone) return bad_name();
  const std::string_view text = name.view();
  out.directory.assign(text.substr(0, parts.path_length));
  // The parts are offsets into the name's own text, so they are cut from that text, and only once
  // the split has succeeded.
  out.base.assign(text.substr(parts.base_offset, parts.base_length));
  out.extension.assign(text.substr(parts.extension_offset, parts.extension_length));
  return RunTimeStatus::success();
}

void choose_stripe_directory(std::uint32_t n, std::string_view section, SettingsSource& source,
                             NamingState& state) {
  // Ten characters hold the largest 32-bit number, 4294967295, so the conversion cannot run out of
  // room.
  char number[10];
  const std::to_chars_result written = std::to_chars(number, number + sizeof number, n);
  FileName tag(kTagStripePrefix);
  (void)tag.append(std::string_view(number, static_cast<std::size_t>(written.ptr - number)));
  const std::optional<TagValue> value = source.find(section, tag.view());
  if (!value) return;
  const StripeDirectory found = parse_stripe_directory(*value);
  state.directory.assign(found.directory);
  // A tag without a size changes the directory alone; the size already in force goes on.
  if (found.size) state.stripe_size = *found.size;
}

FileName stripe_number_text(std::uint32_t n, std::uint32_t digits) {
  char text[kNumberWidth];
  std::uint32_t value = n;
  for (std::size_t i = kNumberWidth; i-- > 0;) {
    text[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  // More than 5 digits count as 5. For n = 123 the text is 00123, and 2 digits give 23.
  const std::size_t width = digits < kNumberWidth ? digits : kNumberWidth;
  return FileName(std::string_view(text + kNumberWidth - width, width));
}

RunTimeStatus stripe_file_name(std::uint32_t n, const StripeSettings& settings,
                               const FileName& directory, const FileName& base,
                               const FileName& extension, FileName& out) {
  const FileName digits = stripe_number_text(n, settings.max_stripe_digits);
  if (settings.name_type == 1) {
    if (rtfile::join_texts(directory.view(), base.view(), extension.view(), out) !=
        rtfile::kSplitJoinDone) {
      return bad_name();
    }
    if (!out.push_back('.') || !out.append(digits.view())) return bad_name();
    return RunTimeStatus::success();
  }
  FileName part = base;
  if (n != 0) {
    if (part.size() + digits.size() > kShortBaseLimit) {
      // The number text has at most 5 characters, so at least 3 of the base are kept and the
      // subtraction cannot wrap.
      const std::size_t keep = kShortBaseLimit - digits.size();
      if (part.size() > keep) part.assign(base.view().substr(0, keep));
    }
    if (!part.append(digits.view())) return bad_name();
  }
  if (rtfile::join_texts(directory.view(), part.view(), extension.view(), out) !=
      rtfile::kSplitJoinDone) {
    return bad_name();
  }
  return RunTimeStatus::success();
}

// With 2 digits and at most 20 files, ORDERS07 clashes because 7 <= 20, while ORDERS21 does not.
bool name_clash(const FileName& base, const StripeSettings& settings) {
  if (settings.name_type != 0 || base.size() != kShortBaseLimit) return false;
  const std::string_view text = base.view();
  const std::size_t digits = settings.max_stripe_digits;
  if (digits == 0 || digits > text.size()) return false;
  std::uint32_t value = 0;
  for (char c : text.substr(text.size() - digits)) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= settings.max_stripe_files;
}

RunTimeStatus StripeNamer::name(std::uint32_t n, NamingState& state, FileName& out,
                                std::uint64_t& capacity, const SplitName* target) {
  // Has to run first, since both the name and the capacity use the directory and size it leaves in
  // the state.
  choose_stripe_directory(n, section_, source_, state);
  // A target replaces base and extension only; the directory still comes from the state.
  const SplitName& parts = target != nullptr ? *target : name_;
  RunTimeStatus status =
      stripe_file_name(n, settings_, state.directory, parts.base, parts.extension, out);
  capacity = stripe_capacity(n, state.stripe_size);
  return status;
}

}  // namespace druv::stripe
