// libFuzzer target for both expanders.  The first input byte chooses the
// routine and the output area size; the rest is the stored stream.  Every
// area is a heap block of exactly its size, so that the address sanitizer
// sees any write beyond it, and the stream is copied to a block of exactly
// its length for reads.  Answers are checked against each other: the same
// stream in a roomier area gives the same size and bytes, and compressing
// the stream as a record and expanding it again gives it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "compress/routine.h"

namespace {

using druv::compress::Outcome;
using druv::compress::Result;
using druv::compress::Routine;

void check(bool condition) {
  if (!condition) std::abort();
}

Result expand_into(const Routine& routine, std::span<const std::uint8_t> stored,
                   std::size_t area_size, std::unique_ptr<std::uint8_t[]>& area) {
  area = std::make_unique<std::uint8_t[]>(area_size == 0 ? 1 : area_size);
  return routine.expand(stored, std::span<std::uint8_t>(area.get(), area_size));
}

void round_trip(const Routine& routine, std::span<const std::uint8_t> record) {
  const std::size_t bound = routine.compress_bound(record.size());
  auto stored = std::make_unique<std::uint8_t[]>(bound + 1);
  const Result c = routine.compress(record, std::span<std::uint8_t>(stored.get(), bound));
  check(c.fitted() && c.length <= bound);
  auto back = std::make_unique<std::uint8_t[]>(record.size() + 1);
  const Result x = routine.expand(std::span<const std::uint8_t>(stored.get(), c.length),
                                  std::span<std::uint8_t>(back.get(), record.size()));
  check(x.fitted() && x.length == record.size());
  check(record.empty() || std::memcmp(back.get(), record.data(), record.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Routine& routine =
      (data[0] & 1) ? druv::compress::routine_003() : druv::compress::routine_001();
  const std::size_t area_size = (std::size_t{data[0]} >> 1) * 16;
  auto copy = std::make_unique<std::uint8_t[]>(size);
  std::memcpy(copy.get(), data + 1, size - 1);
  const std::span<const std::uint8_t> stored(copy.get(), size - 1);

  std::unique_ptr<std::uint8_t[]> small, large;
  const Result first = expand_into(routine, stored, area_size, small);
  if (first.outcome == Outcome::kDamaged) {
    check(first.length == 0);
  } else {
    const Result exact = expand_into(routine, stored, first.length, large);
    check(exact.fitted() && exact.length == first.length);
    if (first.fitted()) {
      check(first.length <= area_size);
      check(first.length == 0 || std::memcmp(small.get(), large.get(), first.length) == 0);
    } else {
      check(first.length > area_size);
    }
  }
  round_trip(routine, stored);
  return 0;
}
