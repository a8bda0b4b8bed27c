// Helpers shared by the compression tests: byte strings, generators of
// business-like and hostile records, and a caller of the by-reference entry
// points that checks a guard zone behind the output area.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "compress/routine.h"
#include "druv/compress.h"

namespace druv::compress::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

inline Bytes repeat(const Bytes& unit, std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Segments that business records are made of, and the awkward ones around
// the coders' item limits.
inline Bytes structured_record(std::mt19937& rng, std::size_t length) {
  static constexpr std::size_t kEdges[] = {1,  2,  3,  4,  30, 31,  32,  33,  34,  60,
                                           61, 62, 63, 64, 65, 125, 126, 127, 128, 200};
  auto pick = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng);
  };
  Bytes out;
  out.reserve(length + 256);
  while (out.size() < length) {
    const std::size_t n = pick(4) == 0 ? kEdges[pick(std::size(kEdges))] : 1 + pick(40);
    switch (pick(9)) {
      case 0:
        out.insert(out.end(), n, ' ');
        break;
      case 1:
        out.insert(out.end(), n, 0x00);
        break;
      case 2:
        out.insert(out.end(), n, '0');
        break;
      case 3: {  // repeated pair, sometimes of one byte
        const auto x = static_cast<std::uint8_t>(pick(256));
        const auto y = pick(3) == 0 ? x : static_cast<std::uint8_t>(pick(256));
        for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), {x, y});
        break;
      }
      case 4:
        out.insert(out.end(), n, static_cast<std::uint8_t>(pick(256)));
        break;
      case 5:  // display digits
        for (std::size_t i = 0; i < n; ++i)
          out.push_back(static_cast<std::uint8_t>('0' + pick(10)));
        break;
      case 6:  // printable text
        for (std::size_t i = 0; i < n; ++i)
          out.push_back(static_cast<std::uint8_t>(0x20 + pick(95)));
        break;
      case 7:  // binary
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(pick(256)));
        break;
      default:  // every byte value in turn
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(out.size()));
        break;
    }
  }
  out.resize(length);
  return out;
}

inline Bytes random_bytes(std::mt19937& rng, std::size_t length) {
  Bytes out(length);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Record lengths 1 to 65,535: every short one, the neighbourhoods of the item
// limits and powers of two, the top of the 16-bit range, and a random few.
inline std::vector<std::size_t> sample_lengths(std::mt19937& rng) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t base : {252u, 256u, 504u, 512u, 1024u, 4096u, 32768u, 65533u}) {
    for (std::size_t d = 0; d < 3; ++d) lengths.push_back(base + d);
  }
  lengths.push_back(65535);
  std::uniform_int_distribution<std::size_t> any(1, 65535);
  for (int i = 0; i < 12; ++i) lengths.push_back(any(rng));
  return lengths;
}

inline constexpr std::uint8_t kGuard = 0xA5;
inline constexpr std::size_t kGuardSize = 64;

struct CallOutcome {
  std::uint32_t result;
  std::uint16_t length;
  Bytes output;  // the declared area only
};

// Calls a by-reference entry with an output area of `area_size` bytes
// followed by a guard zone, and fails the test if the guard was touched.
inline CallOutcome call_entry(DruvCompressRoutine entry, const Bytes& input, std::size_t area_size,
                              std::uint8_t function) {
  Bytes area(area_size + kGuardSize, kGuard);
  const auto in_length = static_cast<std::uint16_t>(input.size());
  auto out_length = static_cast<std::uint16_t>(area_size);
  const std::uint32_t result = entry(input.data(), &in_length, area.data(), &out_length, &function);
  for (std::size_t i = area_size; i < area.size(); ++i) {
    if (area[i] != kGuard) {
      ADD_FAILURE() << "byte " << i << " written beyond an area of " << area_size;
      break;
    }
  }
  area.resize(area_size);
  return {result, out_length, area};
}

// Runs a typed routine into a `area_size` area followed by a guard zone.
inline Result run_guarded(const Routine& routine, Function function, const Bytes& input,
                          std::size_t area_size, Bytes* produced = nullptr) {
  Bytes area(area_size + kGuardSize, kGuard);
  const Result result =
      routine.run(function, input, std::span<std::uint8_t>(area.data(), area_size));
  for (std::size_t i = area_size; i < area.size(); ++i) {
    if (area[i] != kGuard) {
      ADD_FAILURE() << "byte " << i << " written beyond an area of " << area_size;
      break;
    }
  }
  if (produced != nullptr) {
    area.resize(result.fitted() ? result.length : 0);
    *produced = area;
  }
  return result;
}

inline Bytes compressed(const Routine& routine, const Bytes& input) {
  Bytes out(routine.compress_bound(input.size()));
  const Result r = routine.compress(input, out);
  EXPECT_TRUE(r.fitted());
  out.resize(r.length);
  return out;
}

struct RoutineCase {
  const Routine* routine;
  DruvCompressRoutine entry;
  const char* name;
};

inline void PrintTo(const RoutineCase& c, std::ostream* os) { *os << c.name; }

inline std::vector<RoutineCase> routine_cases() {
  return {{&routine_001(), &CBL_DATA_COMPRESS_001, "Routine001"},
          {&routine_003(), &CBL_DATA_COMPRESS_003, "Routine003"}};
}

inline std::string routine_case_name(const ::testing::TestParamInfo<RoutineCase>& info) {
  return info.param.name;
}

}  // namespace druv::compress::testing
