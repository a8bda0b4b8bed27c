// The scans of byte_scan.h: an SSE2 form for x86 processors that have it and
// the byte-by-byte form, which also finishes every scan's last bytes.
#include "compress/byte_scan.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define DRUV_SCAN_SSE2 1
#endif

namespace druv::compress::scan {
namespace {

// Bytes from 0x80 up are refused here just as the signed compare in printable_lanes refuses them;
// the two tests must agree, because this one finishes the last bytes of the vector scans.
bool printable(std::uint8_t c) { return c >= 0x20 && c < 0x80; }

// The caller guarantees k + 2 < n, so only p[k + 3] needs a bound. With the three bytes "ABA" at k
// = 0 no fourth byte exists and the step still slides, while "AAA" stops through three_equal.
bool slides_at(const std::uint8_t* p, std::size_t n, std::size_t k) {
  const bool unit_repeats = k + 3 < n && p[k + 2] == p[k] && p[k + 3] == p[k + 1];
  const bool three_equal = p[k] == p[k + 1] && p[k + 2] == p[k];
  return !unit_repeats && !three_equal;
}

#ifdef DRUV_SCAN_SSE2

bool have_sse2() {
  // A function-local static runs its initialiser once, even when several threads arrive together,
  // so later calls only read the stored answer.
  static const bool present = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
  }();
  return present;
}

// Index of the first set bit of a 16-bit stop mask, 16 when none is set.
inline std::size_t first_stop(int mask) {
  // __builtin_ctz is undefined for 0, hence the separate answer for an empty mask.
  return mask == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
}

// The unaligned load lets a scan start at any address. The target attribute allows SSE2 code in a
// build for older processors, so these functions may be entered only after have_sse2() has
// answered true.
__attribute__((target("sse2"))) inline __m128i load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// 0xFF in every lane whose byte is 0x20-0x7F (signed, those are the bytes
// above 0x1F).
__attribute__((target("sse2"))) inline __m128i printable_lanes(__m128i bytes) {
  return _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F));
}

__attribute__((target("sse2"))) std::size_t count_equal_sse2(const std::uint8_t* p, std::size_t n,
                                                             std::uint8_t c) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    // Lane 0 gives bit 0, so the lowest set bit is the earliest mismatch. Inverting also sets the
    // bits above the 16 lanes, which the mask removes. If lanes 0 to 4 match and lane 5 does not,
    // the result is k + 5.
    const int stop = ~_mm_movemask_epi8(_mm_cmpeq_epi8(load(p + k), wanted)) & 0xFFFF;
    if (stop != 0) return k + first_stop(stop);
  }
  while (k < n && p[k] == c) ++k;
  return k;
}

__attribute__((target("sse2"))) std::size_t count_printable_sse2(const std::uint8_t* p,
                                                                 std::size_t n) {
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const int stop = ~_mm_movemask_epi8(printable_lanes(load(p + k))) & 0xFFFF;
    if (stop != 0) return k + first_stop(stop);
  }
  while (k < n && printable(p[k])) ++k;
  return k;
}

__attribute__((target("sse2"))) std::size_t count_singles_sse2(const std::uint8_t* p,
                                                               std::size_t n) {
  std::size_t k = 0;
  // The second load reaches p[k + 16], so 17 bytes must remain although k advances by 16. With n =
  // 17 one round judges positions 0 to 15, and the last byte, having no successor, is not counted.
  for (; k + 17 <= n; k += 16) {
    const __m128i a = load(p + k);
    const __m128i b = load(p + k + 1);
    // andnot inverts its first operand: a lane goes on when its byte is printable and differs from
    // the next one.
    const __m128i go = _mm_andnot_si128(_mm_cmpeq_epi8(a, b), printable_lanes(a));
    const int stop = ~_mm_movemask_epi8(go) & 0xFFFF;
    if (stop != 0) return k + first_stop(stop);
  }
  while (k + 1 < n && printable(p[k]) && p[k + 1] != p[k]) ++k;
  return k;
}

__attribute__((target("sse2"))) std::size_t count_slides_sse2(const std::uint8_t* p,
                                                              std::size_t n) {
  std::size_t k = 0;
  // The load at k + 3 ends at p[k + 18], so 19 bytes must remain. This also makes k + 3 < n true
  // for all 16 lanes, which is why the bound in slides_at has no counterpart here.
  for (; k + 19 <= n; k += 16) {
    const __m128i a = load(p + k);
    const __m128i b = load(p + k + 1);
    const __m128i c = load(p + k + 2);
    const __m128i d = load(p + k + 3);
    const __m128i ca = _mm_cmpeq_epi8(c, a);
    const __m128i unit_repeats = _mm_and_si128(ca, _mm_cmpeq_epi8(d, b));
    const __m128i three_equal = _mm_and_si128(ca, _mm_cmpeq_epi8(a, b));
    // These lanes mark the stops themselves, unlike the other scans, so the mask is used without
    // inversion.
    const int stop = _mm_movemask_epi8(_mm_or_si128(unit_repeats, three_equal));
    if (stop != 0) return k + first_stop(stop);
  }
  while (k + 2 < n && slides_at(p, n, k)) ++k;
  return k;
}

#endif  // DRUV_SCAN_SSE2

}  // namespace

std::size_t count_equal(const std::uint8_t* p, std::size_t n, std::uint8_t c) noexcept {
#ifdef DRUV_SCAN_SSE2
  if (have_sse2()) return count_equal_sse2(p, n, c);
#endif
  std::size_t k = 0;
  while (k < n && p[k] == c) ++k;
  return k;
}

std::size_t count_printable(const std::uint8_t* p, std::size_t n) noexcept {
#ifdef DRUV_SCAN_SSE2
  if (have_sse2()) return count_printable_sse2(p, n);
#endif
  std::size_t k = 0;
  while (k < n && printable(p[k])) ++k;
  return k;
}

std::size_t count_singles(const std::uint8_t* p, std::size_t n) noexcept {
#ifdef DRUV_SCAN_SSE2
  if (have_sse2()) return count_singles_sse2(p, n);
#endif
  // The bound is written k + 1 < n because n - 1 would wrap around for an empty area; 0 or 1 bytes
  // give 0.
  std::size_t k = 0;
  while (k + 1 < n && printable(p[k]) && p[k + 1] != p[k]) ++k;
  return k;
}

std::size_t count_slides(const std::uint8_t* p, std::size_t n) noexcept {
#ifdef DRUV_SCAN_SSE2
  if (have_sse2()) return count_slides_sse2(p, n);
#endif
  // The count is at most n - 2, and 0 for fewer than three bytes.
  std::size_t k = 0;
  while (k + 2 < n && slides_at(p, n, k)) ++k;
  return k;
}

}  // namespace druv::compress::scan
