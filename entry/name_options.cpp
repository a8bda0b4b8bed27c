/*
 * Cuts the option text off a file name and writes what it asks for straight into the caller's
 * FileControl. take_name_options finds the start, walks the pieces from left to right and hands
 * each word and value, trimmed and in upper case, to apply_option. Nothing is reported back to the
 * caller. Since the pieces take effect in order, a later one can overwrite an earlier one:
 * "LRECL=80,LRECL=132" leaves 132.
 */
#include "entry/name_options.h"

#include <string_view>

#include "druv/filecontrol.h"
#include "entry/name_search.h"

namespace druv::entry {
namespace {

constexpr std::uint8_t kPrinterKeepsOrganisation = 0x02;  // flags_5e
constexpr std::uint8_t kPrinterMultiReel = 0x80;          // flags_5f
constexpr std::uint8_t kBtrieveFormat = 5;
constexpr std::uint8_t kBtrieveNFormat = 6;
constexpr std::uint8_t kCstFormat = 10;

std::string upper_trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

bool sequential(const xfh::FileControlView& fcd) {
  const std::uint8_t org = fcd.byte(DRUV_FC_ORGANIZATION);
  return org == DRUV_ORG_LINE_SEQUENTIAL || org == DRUV_ORG_RECORD_SEQUENTIAL;
}

void add_bits(const xfh::FileControlView& fcd, std::size_t offset, std::uint8_t bits) {
  fcd.set_byte(offset, fcd.byte(offset) | bits);
}

// 1 to 65535, or 0 when the text is not such a number.
std::uint16_t record_length(std::string_view text) {
  // Five digits at most keep n below 100000, so the sum cannot overflow; 65536 to 99999 are turned
  // away at the end.
  if (text.empty() || text.size() > 5) return 0;
  std::uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n <= 0xFFFF ? static_cast<std::uint16_t>(n) : 0;
}

void apply_option(std::string_view word, std::string_view value, const xfh::FileControlView& fcd) {
  if (word == "PRINTER") {
    // A line sequential file made record sequential below still counts as sequential, so PRINTER
    // and MULTI-REEL work in either order.
    if (!sequential(fcd)) return;
    if ((fcd.byte(DRUV_FC_FLAGS_5E) & kPrinterKeepsOrganisation) == 0) {
      fcd.set_byte(DRUV_FC_ORGANIZATION, DRUV_ORG_RECORD_SEQUENTIAL);
    }
    add_bits(fcd, DRUV_FC_LOCK_FLAGS_19, DRUV_LF19_LINE_ADVANCING);
    if ((fcd.byte(DRUV_FC_FLAGS_5F) & kPrinterMultiReel) != 0) {
      add_bits(fcd, DRUV_FC_LOCK_FLAGS_19, DRUV_LF19_MULTIPLE_UNIT);
    }
  } else if (word == "MULTI-REEL") {
    if (sequential(fcd)) add_bits(fcd, DRUV_FC_LOCK_FLAGS_19, DRUV_LF19_MULTIPLE_UNIT);
  } else if (word == "BTRIEVE" || word == "BTRIEVEA") {
    fcd.set_byte(DRUV_FC_FILE_FORMAT, kBtrieveFormat);
  } else if (word == "BTRIEVEN") {
    fcd.set_byte(DRUV_FC_FILE_FORMAT, kBtrieveNFormat);
  } else if (word == "CST") {
    fcd.set_byte(DRUV_FC_FILE_FORMAT, kCstFormat);
  } else if (word == "RECFM") {
    if (value == "F") fcd.set_byte(DRUV_FC_RECORDING_MODE, DRUV_RECORDING_FIXED);
    if (value == "V") fcd.set_byte(DRUV_FC_RECORDING_MODE, DRUV_RECORDING_VARIABLE);
  } else if (word == "LRECL") {
    // The result 0 means unusable, so LRECL=0 and LRECL=70000 both leave the length alone.
    if (const std::uint16_t n = record_length(value)) fcd.set_be16(DRUV_FC_MAX_RECORD_LENGTH, n);
  }
}

}  // namespace

void take_name_options(std::string& name, const xfh::FileControlView& fcd, bool double_byte) {
  const std::size_t open = find_unquoted(name, "[(", double_byte, false);
  if (open == kNone) return;
  // The views taken from here on point into `name`, so it may be shortened only after the last
  // option has been applied.
  std::string_view options = std::string_view(name).substr(open + 1);
  if (!options.empty() && (options.back() == ']' || options.back() == ')')) {
    options.remove_suffix(1);
  }
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    const std::string_view option = options.substr(0, comma);
    const std::size_t equals = option.find('=');
    const std::string word = upper_trimmed(option.substr(0, equals));
    // The test for npos is needed because npos + 1 wraps to 0, and an option without "=" would
    // become its own value.
    const std::string value =
        equals == std::string_view::npos ? std::string() : upper_trimmed(option.substr(equals + 1));
    apply_option(word, value, fcd);
    // With no comma left, npos + 1 would wrap to 0, remove_prefix would take nothing away and the
    // loop would not end.
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  // "OUT[PRINTER,LRECL=132]" leaves "OUT". A name that begins with the bracket ends up empty,
  // which resolve_names refuses.
  name.erase(open);
}

}  // namespace druv::entry
