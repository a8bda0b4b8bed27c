// Where a logical offset of a striped file lies.  Stripe n covers the
// logical range that starts at the sum of the capacities of stripes 0 to
// n-1 and is as long as its own capacity; stripe 0 holds its bytes from
// physical offset 0, every later stripe from 256 (after its header).
//
// A transfer that runs past the end of its stripe is split: the first piece
// runs to the end of the stripe, the next one starts at physical offset 256
// of the following stripe, and so on while bytes are left.  A transfer that
// starts beyond the last permitted stripe (MAXSTRIPEFILES - 1) or runs past
// its end is refused with 9/047 before any byte moves.
//
// Example: capacities 65536, 65280, 65280 (MAXSTRIPESIZE 65536, three
// stripes) give stripe 0 logical 0-65535, stripe 1 65536-130815 at physical
// 256-65535, stripe 2 130816-196095; 10 bytes at 65530 are 6 bytes of stripe
// 0 at 65530 and 4 bytes of stripe 1 at 256.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <span>

#include "rtfile/bytestream/run_time_status.h"

namespace druv::stripe {

using rtfile::RunTimeStatus;

inline constexpr std::uint64_t kStripeDataStart = 256;

struct StripePiece {
  std::uint32_t stripe = 0;
  std::uint64_t physical_offset = 0;
  std::uint32_t buffer_offset = 0;  // where the piece lies in the caller's buffer
  std::uint32_t count = 0;
};

// The first piece of a transfer of `count` bytes at logical `offset` over
// stripes with `capacities` (one per permitted stripe); 9/047 when the
// transfer does not lie wholly within them.  A transfer of 0 bytes needs an
// offset inside a stripe.
[[nodiscard]] RunTimeStatus map_transfer(std::span<const std::uint64_t> capacities,
                                         std::uint64_t offset, std::uint32_t count,
                                         StripePiece& first);

// Moves `piece` on to the next piece of the same transfer; false when the
// transfer is complete.
[[nodiscard]] bool next_piece(std::span<const std::uint64_t> capacities, std::uint32_t count,
                              StripePiece& piece);

// The logical offset at which stripe n starts.
[[nodiscard]] std::uint64_t stripe_start(std::span<const std::uint64_t> capacities,
                                         std::uint32_t n);

}  // namespace druv::stripe
