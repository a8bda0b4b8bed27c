// The routing layer's tables over operation codes: the path an FA code
// takes, and the status a request on a file that is not open (or whose
// route slot no longer matches) receives.
//
// Paths of the FA family: open-type for FA 00 to FA 08 and FA F8 (the file
// must be closed; a route slot is taken), direct for FA DC and FA DD (no
// file), open-file for all others.
//
// Closed-file answers, for FA codes with a second byte of 0x80 or more:
//   "47"  reads and START: FA 8C-8F, C9, D6-DB, DE, DF, E8-EB, F1, F5, F6,
//         F9, FE, FF
//   "48"  writes: FA E1-E6, EC, ED, F2, F3
//   "49"  REWRITE and DELETE: FA F4, F7
//   "42"  every other code
//
// Threads: constant tables.
#pragma once

#include <cstdint>

#include "xfh/file_status.h"

namespace druv::entry {

enum class Path : std::uint8_t { kOpenType, kOpenFile, kDirect };

[[nodiscard]] Path standard_path(std::uint8_t code);

// The answer to `family`/`code` on a file that is not open.
[[nodiscard]] xfh::FileStatus closed_file_answer(std::uint8_t family, std::uint8_t code);

}  // namespace druv::entry
