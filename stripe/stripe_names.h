// The names of the files that make up a striped file.
//
// Stripe n of a logical file (its base name split into directory, base name
// part and extension):
//   1. Its directory: the value of tag STRIPE-n (n in decimal without leading
//      zeros) in the file's section, when present: a directory up to the
//      first space or comma, and after a comma a stripe size.  Directory and
//      size then stay in force for the following stripe numbers that have no
//      tag of their own.  Before stripe 0 the directory in force is the
//      named file's own directory part (empty when it has none) and the size
//      is MAXSTRIPESIZE.
//   2. Its number text: the last MAXSTRIPEDIGITS digits of n written with 5
//      digits.
//   3. Name type 0: stripe 0 keeps the base name part; stripe n >= 1 gets the
//      number text appended to it, the part first cut to 8 - digits
//      characters when part and digits would pass 8.  The name is joined
//      from directory, new part and the extension.
//      Name type 1: directory, part and extension joined unchanged, then "."
//      and the number text appended to the whole name, for every n.
// With 2 digits and name type 0, C:\DATA\ORDERS.DAT has stripes
// C:\DATA\ORDERS.DAT, C:\DATA\ORDERS01.DAT, ...; C:\DATA\CUSTOMER.DAT has
// stripe 3 C:\DATA\CUSTOM03.DAT.  With name type 1 stripe 0 is
// C:\DATA\ORDERS.DAT.00 and stripe 3 C:\DATA\ORDERS.DAT.03.
//
// The capacity of stripe n is the stripe size in force when its name was
// built, less the 256-byte stripe header for n >= 1.
//
// Threads: pure functions but for the settings source they read.
#pragma once

#include <cstdint>
#include <string_view>

#include "rtfile/bytestream/run_time_status.h"
#include "rtfile/names/file_name.h"
#include "stripe/settings.h"

namespace druv::stripe {

using rtfile::FileName;
using rtfile::RunTimeStatus;

struct SplitName {
  FileName directory;  // with its trailing separator, as split
  FileName base;       // base name part
  FileName extension;  // without the dot
};

// 0x3904 when the name cannot be split (empty or invalid).
[[nodiscard]] RunTimeStatus split_stripe_base(const FileName& name, SplitName& out);

// The directory and size carried from stripe to stripe.
struct NamingState {
  FileName directory;
  std::uint64_t stripe_size = 0;
};

[[nodiscard]] inline NamingState initial_naming(const SplitName& name,
                                                const StripeSettings& settings) {
  return NamingState{name.directory, settings.max_stripe_size};
}

// Step 1 for stripe n: applies the STRIPE-n tag of `section`, if any.
void choose_stripe_directory(std::uint32_t n, std::string_view section, SettingsSource& source,
                             NamingState& state);

// The number text of stripe n (last `digits` of its 5-digit form).
[[nodiscard]] FileName stripe_number_text(std::uint32_t n, std::uint32_t digits);

// Steps 2 and 3: the name of stripe n in `directory`, from the base name
// part and extension given.  0x3904 when the name cannot be joined.
[[nodiscard]] RunTimeStatus stripe_file_name(std::uint32_t n, const StripeSettings& settings,
                                             const FileName& directory, const FileName& base,
                                             const FileName& extension, FileName& out);

[[nodiscard]] inline std::uint64_t stripe_capacity(std::uint32_t n, std::uint64_t stripe_size);

// The name clash of name type 0: a base name part of exactly 8 characters
// whose last MAXSTRIPEDIGITS characters are digits with a value of at most
// MAXSTRIPEFILES could not be told apart from a stripe name.
[[nodiscard]] bool name_clash(const FileName& base, const StripeSettings& settings);

// Everything needed to name the stripes of one file, one after another.
class StripeNamer {
 public:
  StripeNamer(const SplitName& name, std::string_view section, const StripeSettings& settings,
              SettingsSource& source)
      : name_(name), section_(section), settings_(settings), source_(source) {}

  // Stripe n: chooses its directory in `state`, then builds its name (with
  // `base` and `extension` in place of the file's own when given) and its
  // capacity.
  [[nodiscard]] RunTimeStatus name(std::uint32_t n, NamingState& state, FileName& out,
                                   std::uint64_t& capacity, const SplitName* target = nullptr);

 private:
  const SplitName& name_;
  std::string_view section_;
  const StripeSettings& settings_;
  SettingsSource& source_;
};

inline std::uint64_t stripe_capacity(std::uint32_t n, std::uint64_t stripe_size) {
  return n == 0 ? stripe_size : stripe_size - 256;
}

}  // namespace druv::stripe
