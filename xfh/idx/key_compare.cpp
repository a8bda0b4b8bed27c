/*
 * Orders two index key values over a given number of bytes. compare_keys clips that length to the
 * key's full width, then either compares plain bytes or walks the key's parts and hands each one
 * to compare_part, which picks a comparison by the part's type; the first part that differs
 * decides. The helpers return exactly -1, 0 or 1, so a result can be negated for descending parts
 * and negative numbers.
 */
#include "xfh/idx/key_compare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/locale.h"

namespace druv::xfh::idx {
namespace {

constexpr std::array<std::uint8_t, 256> make_ascii_folding() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 'A');
  return t;
}

// EBCDIC letters lie in three separate runs, hence three loops; 0x81 (a) becomes 0xC1 (A).
constexpr std::array<std::uint8_t, 256> make_ebcdic_folding() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
  for (int c = 0x81; c <= 0x89; ++c) t[c] = static_cast<std::uint8_t>(c + 0x40);
  for (int c = 0x91; c <= 0x99; ++c) t[c] = static_cast<std::uint8_t>(c + 0x40);
  for (int c = 0xA2; c <= 0xA9; ++c) t[c] = static_cast<std::uint8_t>(c + 0x40);
  return t;
}

constexpr auto kAsciiFolding = make_ascii_folding();
constexpr auto kEbcdicFolding = make_ebcdic_folding();

int sign_of(int v) { return (v > 0) - (v < 0); }

// memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before callers
// negate it.
int compare_bytes(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
  return n == 0 ? 0 : sign_of(std::memcmp(a, b, n));
}

int compare_mapped(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n,
                   const std::uint8_t* table) {
  for (std::uint32_t i = 0; i < n; ++i) {
    // Equal bytes map alike and need no lookup. Different bytes with the same table value also
    // tie, so "a" equals "A" when folding.
    if (a[i] == b[i]) continue;
    const int d = int{table[a[i]]} - int{table[b[i]]};
    if (d != 0) return sign_of(d);
  }
  return 0;
}

// The last byte is the most significant: 256 is stored as 00 01 and 1 as 01 00, and the scan meets
// 1 against 0 first.
int compare_reversed_order(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
  for (std::uint32_t i = n; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// n may be at most kLongestKey, since each buffer holds that many bytes and the closing NUL.
int compare_collated(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
  char left[kLongestKey + 1];
  char right[kLongestKey + 1];
  std::memcpy(left, a, n);
  std::memcpy(right, b, n);
  left[n] = right[n] = '\0';
  return sign_of(platform::locale_collate(left, right));
}

// Signed comparisons: a value alone negative is the lower; with both
// negative the byte result is reversed when `reverse_negatives` is set.
int compare_signed(bool a_negative, bool b_negative, int bytes, bool reverse_negatives) {
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  // Sign-and-magnitude forms need the reversal: for -5 and -3 the bytes say 5 is higher, but -5 is
  // the lower number.
  return a_negative && reverse_negatives ? -bytes : bytes;
}

bool overpunch_negative(std::uint8_t c) {
  return (c >= 'J' && c <= 'R') || (c >= 'p' && c <= 'y') || c == '}' ||
         (c >= 0xD0 && c <= 0xD9);
}

// Both braces stand for the digit zero but lie above the letters that carry digits 1 to 9, so they
// are weighted below them.
std::uint8_t overpunch_weight(std::uint8_t c) { return c == '{' || c == '}' ? 0x00 : c; }

int compare_overpunch(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n,
                      bool sign_first) {
  // n must be at least 1 here; compare_part returns earlier for an empty part.
  const std::uint32_t s = sign_first ? 0 : n - 1;
  int bytes = 0;
  for (std::uint32_t i = 0; i < n && bytes == 0; ++i) {
    const std::uint8_t x = i == s ? overpunch_weight(a[i]) : a[i];
    const std::uint8_t y = i == s ? overpunch_weight(b[i]) : b[i];
    if (x != y) bytes = x < y ? -1 : 1;
  }
  // The sign comes from the unweighted byte. For 1J (-11) and 1K (-12) the bytes give -1, which is
  // reversed to 1, so -11 is higher.
  return compare_signed(overpunch_negative(a[s]), overpunch_negative(b[s]), bytes, true);
}

bool separate_negative(std::uint8_t c) { return c == '-' || c == 0x60; }

// Builds the value from its lowest byte up, and copies the bits so that neither alignment nor
// aliasing matters.
double load_native_float(const std::uint8_t* p, std::uint32_t n) {
  if (n == 4) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | p[i];
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// Numbers order as numbers; values that are not numbers come after every
// number and among themselves by their bytes, so the order stays total.
int compare_float(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
  // A part cut short by the compare length is no longer a whole number and is ordered by its
  // bytes.
  if (n != 4 && n != 8) return compare_bytes(a, b, n);
  const double x = load_native_float(a, n);
  const double y = load_native_float(b, n);
  const bool x_nan = std::isnan(x);
  const bool y_nan = std::isnan(y);
  if (x_nan || y_nan) {
    if (x_nan != y_nan) return x_nan ? 1 : -1;
    return compare_bytes(a, b, n);
  }
  return x < y ? -1 : x > y ? 1 : 0;
}

int compare_part(const KeyFormat& key, const KeyPart& part, const std::uint8_t* a,
                 const std::uint8_t* b, std::uint32_t n) {
  // The signed cases read a[0] or a[n - 1], so an empty part has to leave first.
  if (n == 0) return 0;
  switch (part.type) {
    case 0x00:
      if (key.collation.collating_sequence != nullptr) {
        return compare_mapped(a, b, n, key.collation.collating_sequence->data());
      }
      if (key.collation.collation_id != 0) return compare_collated(a, b, n);
      return compare_bytes(a, b, n);
    case 0x40:
      return compare_mapped(a, b, n, folding_table(key.collation.character_set));
    case 0xA3:
      return compare_reversed_order(a, b, n);
    case 0xE0:
      // Two's complement negatives already ascend as unsigned bytes (-2 is FE, -1 is FF), so
      // nothing is reversed.
      return compare_signed((a[0] & 0x80) != 0, (b[0] & 0x80) != 0, compare_bytes(a, b, n), false);
    case 0xE1:
      return compare_signed((a[n - 1] & 0x0F) == 0x0D, (b[n - 1] & 0x0F) == 0x0D,
                            compare_bytes(a, b, n), true);
    case 0xE3:
      return compare_signed((a[n - 1] & 0x80) != 0, (b[n - 1] & 0x80) != 0,
                            compare_reversed_order(a, b, n), false);
    case 0xC0:
      return compare_overpunch(a, b, n, false);
    case 0xC2:
      return compare_overpunch(a, b, n, true);
    case 0xC1:
      return compare_signed(separate_negative(a[n - 1]), separate_negative(b[n - 1]),
                            compare_bytes(a, b, n), true);
    case 0xC3:
      return compare_signed(separate_negative(a[0]), separate_negative(b[0]),
                            compare_bytes(a, b, n), true);
    case 0xE4:
      return compare_float(a, b, n);
    default:
      return compare_bytes(a, b, n);
  }
}

}  // namespace

const std::uint8_t* folding_table(CharacterSet set) {
  return set == CharacterSet::kEbcdic ? kEbcdicFolding.data() : kAsciiFolding.data();
}

int compare_keys(const KeyFormat& key, const std::uint8_t* entry, const std::uint8_t* search,
                 std::uint32_t length) {
  length = std::min(length, key.compare_width());
  if (!key.componentwise) return compare_bytes(entry, search, length);
  for (const KeyPart& part : key.parts) {
    // With parts of 4 and 6 bytes, a length of 5 compares one byte of the second part, and a
    // length of 4 ends here as equal.
    if (part.key_offset >= length) return 0;
    const std::uint32_t n = std::min(part.length, length - part.key_offset);
    const int r = compare_part(key, part, entry + part.key_offset, search + part.key_offset, n);
    if (r != 0) return part.descending() ? -r : r;
  }
  // The counter is reached only when all parts tie, and a descending part does not reverse it.
  if (length <= key.key_length) return 0;
  return compare_bytes(entry + key.key_length, search + key.key_length, length - key.key_length);
}

}  // namespace druv::xfh::idx
