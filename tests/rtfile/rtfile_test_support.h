// Helpers of the run-time file tests: COBOL name items, and from the shared
// test support environment variables set for one test through the run-time's
// environment and temporary directories with files in them.
#pragma once

#include <algorithm>
#include <string>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace druv::rtfile::test {

using test_support::ScopedVariables;
using test_support::TempDir;

// A COBOL name item of `length` bytes: the text, padded with spaces.
inline std::string item(const std::string& text, std::size_t length) {
  std::string out = text;
  out.resize(std::max(length, text.size()), ' ');
  return out;
}

}  // namespace druv::rtfile::test
