// Logical offsets of striped files (see stripe_map.h).
#include "stripe/stripe_map.h"

#include <algorithm>

#include "stripe/stripe_handle.h"

namespace druv::stripe {

// Turns a logical byte range into pieces, one per stripe, by walking the running sum of the
// capacities. map_transfer checks the whole range and gives the first piece; the caller then
// repeats next_piece with the same capacities and count until it returns false.
RunTimeStatus map_transfer(std::span<const std::uint64_t> capacities, std::uint64_t offset,
                           std::uint32_t count, StripePiece& first) {
  std::uint64_t start = 0;
  for (std::uint32_t n = 0; n < capacities.size(); ++n) {
    const std::uint64_t end = start + capacities[n];
    if (offset < end) {
      std::uint64_t total = end;
      for (std::uint32_t m = n + 1; m < capacities.size(); ++m) total += capacities[m];
      // Comparing with the room left avoids an overflow in offset + count. With capacities 100 and
      // 100, 60 bytes at 150 exceed the 50 left and are refused.
      if (count > total - offset) return outside_stripes();
      first.stripe = n;
      first.physical_offset = offset - start + (n == 0 ? 0 : kStripeDataStart);
      first.buffer_offset = 0;
      first.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, end - offset));
      return RunTimeStatus::success();
    }
    start = end;
  }
  return outside_stripes();
}

bool next_piece(std::span<const std::uint64_t> capacities, std::uint32_t count,
                StripePiece& piece) {
  const std::uint32_t done = piece.buffer_offset + piece.count;
  if (done >= count || piece.stripe + 1 >= capacities.size()) return false;
  piece.stripe += 1;
  piece.physical_offset = kStripeDataStart;
  piece.buffer_offset = done;
  piece.count =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, capacities[piece.stripe]));
  return true;
}

std::uint64_t stripe_start(std::span<const std::uint64_t> capacities, std::uint32_t n) {
  std::uint64_t start = 0;
  // An n past the last stripe gives the sum of all capacities.
  for (std::uint32_t m = 0; m < n && m < capacities.size(); ++m) start += capacities[m];
  return start;
}

}  // namespace druv::stripe
