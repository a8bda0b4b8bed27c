// Scans the compression routines use to find where the byte-by-byte rules of
// their formats stop applying, 16 bytes at a time with SSE2 where the
// processor has it (tested once, at first use) and byte by byte elsewhere.
// Every scan reads only the `n` bytes it is given and returns a count of
// leading positions, so the routines' output is the same on either path.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace druv::compress::scan {

// Leading bytes of p[0, n) equal to c.
[[nodiscard]] std::size_t count_equal(const std::uint8_t* p, std::size_t n, std::uint8_t c) noexcept;

// Leading bytes of p[0, n) in 0x20-0x7F.
[[nodiscard]] std::size_t count_printable(const std::uint8_t* p, std::size_t n) noexcept;

// Leading positions k of p[0, n) with k + 1 < n at which p[k] is in
// 0x20-0x7F and p[k + 1] differs from it: the bytes routine 001 writes as
// single characters.
[[nodiscard]] std::size_t count_singles(const std::uint8_t* p, std::size_t n) noexcept;

// Leading positions k of p[0, n) with k + 2 < n at which neither the unit
// at k repeats at k + 2 (when k + 3 < n: p[k + 2] = p[k], p[k + 3] = p[k + 1])
// nor three equal bytes start (p[k] = p[k + 1] = p[k + 2]): the steps in which
// routine 003 only slides its unit on by one byte.
[[nodiscard]] std::size_t count_slides(const std::uint8_t* p, std::size_t n) noexcept;

}  // namespace druv::compress::scan
