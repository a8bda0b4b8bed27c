// Helpers of the error-reporting tests: message files built in memory, and
// from the shared test support temporary directories, whole files and child
// processes whose output and end are captured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace druv::test {

// Sets of messages; an absent message (nullopt) or set (empty optional
// vector) gets offset 0.
using MessageSet = std::optional<std::vector<std::optional<std::string>>>;

inline void put_be(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value >>= 8)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
}

inline std::vector<std::uint8_t> build_message_file(const std::vector<MessageSet>& sets) {
  static const char kHeader[] = "QV message file\r\n  \x02";
  std::vector<std::uint8_t> out(kHeader, kHeader + 20);
  out.resize(24 + 6 * sets.size());
  put_be(out, 20, static_cast<std::uint32_t>(sets.size()), 2);
  for (std::size_t s = 0; s < sets.size(); ++s) {
    if (!sets[s]) continue;
    const auto& messages = *sets[s];
    std::size_t index = out.size();
    out.resize(index + 4 * messages.size());
    put_be(out, 24 + 6 * s, static_cast<std::uint32_t>(index), 4);
    put_be(out, 28 + 6 * s, static_cast<std::uint32_t>(messages.size()), 2);
    for (std::size_t m = 0; m < messages.size(); ++m) {
      if (!messages[m]) continue;
      std::size_t text = out.size();
      out.insert(out.end(), messages[m]->begin(), messages[m]->end());
      out[index + 4 * m] = static_cast<std::uint8_t>(messages[m]->size());
      put_be(out, index + 4 * m + 1, static_cast<std::uint32_t>(text), 3);
    }
  }
  return out;
}

using test_support::ChildResult;
using test_support::read_file_contents;
using test_support::run_in_child;
using test_support::TempDir;
using test_support::write_file_contents;

}  // namespace druv::test
