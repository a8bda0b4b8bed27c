// StripeSet: one per open striped file, and the operations on striped files.
//
// A striped file is one logical byte stream kept in several physical files,
// its stripes 0, 1, ... MAXSTRIPEFILES - 1 (names: stripe_names.h; headers:
// stripe_header.h; offsets: stripe_map.h).  Stripes exist from 0 up to a
// count; the set knows the capacity of every permitted stripe from the open
// on, so the logical offset range is known before the later stripes exist.
// A write that reaches a stripe beyond the count first creates every missing
// stripe up to it, each with its header.  Stripes that another handle or
// process made meanwhile are opened, never created over: reads, the size
// and writes look for them before they take a stripe as missing.
//
// StripeSet (one block of the memory manager, owned by the process; native,
// i386 layout):
//   OFFSET WIDTH   CONTENT
//   0      260     base name field: the logical name as given, space padded
//   260    264     current stripe directory (FileName) for stripes without a
//                  STRIPE-n tag of their own
//   524    1       access mode as given to the open (reused for new stripes)
//   525    1       deny mode as given
//   526    1       device byte as given
//   527    1       (unused)
//   528    8       stripe size of the next stripe to be created
//   536    4       STRIPENAMETYPE in force for the file
//   540    4       stripe count: stripes 0 to count - 1 exist
//   544    4       MAXSTRIPEFILES in force
//   548    4       MAXSTRIPEDIGITS in force
//   552    8 x n   capacities of stripes 0 to MAXSTRIPEFILES (n = MAXSTRIPEFILES
//                  + 1): the logical bytes each holds
//   ...    4 x n   byte-stream handles of the stripes, 0 while not open
//
// Threads: none; the layer's callers never enter it on two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stripe/byte_stream.h"
#include "stripe/name_field.h"
#include "stripe/settings.h"
#include "stripe/stripe_names.h"

namespace druv::stripe {

struct StripeSet {
  NameField base_name;
  FileName directory;
  std::uint8_t access = 0;
  std::uint8_t deny = 0;
  std::uint8_t device = 0;
  std::uint64_t stripe_size = 0;
  std::uint32_t name_type = 0;
  std::uint32_t stripe_count = 0;
  std::uint32_t max_stripes = 0;
  std::uint32_t digits = 0;

  // The capacities of the permitted stripes 0 to max_stripes - 1.
  std::span<std::uint64_t> capacities() {
    return {reinterpret_cast<std::uint64_t*>(this + 1), max_stripes};
  }
  std::span<FileHandle> handles() {
    return {
        reinterpret_cast<FileHandle*>(reinterpret_cast<std::uint64_t*>(this + 1) + max_stripes + 1),
        max_stripes + 1};
  }
  // The settings the file was opened with.
  StripeSettings settings() const {
    return StripeSettings{true, 0, max_stripes, digits, name_type};
  }
};
static_assert(sizeof(StripeSet) == 552 || sizeof(void*) != 4, "the layout above is i386's");

// Open (or create, `create` set) the striped file `name` with `settings`
// (already read and valid); its set in `set` on success.  `device` is
// handed to every byte-stream open in turn and holds what the last left.
[[nodiscard]] RunTimeStatus open_striped(const NameField& name, const StripeSettings& settings,
                                         std::uint8_t access, std::uint8_t deny,
                                         std::uint8_t& device, bool create, StripeSet*& set);

// Makes the stripes from the stripe count up to `through` available, in
// ascending order: a stripe that exists on disk (made through another
// handle or process since this one was opened) is opened, a missing one is
// created with its header.
[[nodiscard]] RunTimeStatus ensure_stripes(StripeSet& set, std::uint32_t through);

// Opens the stripes from the stripe count up to `through` that exist on
// disk, stopping at the first missing one.
void discover_stripes(StripeSet& set, std::uint32_t through);

// Closes and deletes the stripes after stripe n (highest first), so that
// stripes 0 to n remain; the first failure, or 0.
[[nodiscard]] RunTimeStatus drop_stripes_after(StripeSet& set, std::uint32_t n);

// Closes every stripe and releases the set; the first failure, or 0.
[[nodiscard]] RunTimeStatus close_striped(StripeSet* set);

[[nodiscard]] RunTimeStatus read_striped(StripeSet& set, std::uint64_t offset,
                                         std::span<std::byte> buffer);
[[nodiscard]] RunTimeStatus write_striped(StripeSet& set, std::uint64_t offset,
                                          std::span<const std::byte> data);
[[nodiscard]] RunTimeStatus size_striped(StripeSet& set, std::uint64_t& size);

// A byte-stream routine applied to stripes 0 to count - 1 in turn, stopping
// at the first failure.
using HandleRoutine = RunTimeStatus (ByteStream::*)(FileHandle);
[[nodiscard]] RunTimeStatus each_stripe(StripeSet& set, HandleRoutine routine);

// Record locks: the routine on the stripe that holds `offset`, with the
// physical offset and the length of the first piece (a lock never reaches
// into the next stripe).
using LockRoutine = RunTimeStatus (ByteStream::*)(FileHandle, std::uint64_t, std::uint32_t,
                                                  std::uint16_t);
[[nodiscard]] RunTimeStatus lock_striped(StripeSet& set, LockRoutine routine, std::uint64_t offset,
                                         std::uint32_t count);

// Delete, copy or rename the stripes of a file whose settings stripe it,
// stripe 0 first, until one fails: the result is stripe 0's.  Copy and
// rename name the target's stripes from its own name with the STRIPE-n
// directories of the source's section (a stripe without one stays beside
// the target's own name).  `target` is unused for delete.
enum class NameAction { kDelete, kCopy, kRename };
[[nodiscard]] RunTimeStatus apply_to_stripes(NameAction action, const NameField& source,
                                             const NameField* target,
                                             const StripeSettings& settings);

}  // namespace druv::stripe
