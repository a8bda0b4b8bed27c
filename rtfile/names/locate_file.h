// The locate search: where a file named by a program is, or is to be
// created.  The byte-stream routines resolve every name they open or create
// through it (existing-file mode for open, new-file mode for create).
//
// Modes:
//   0 existing file, else new file: expand "$" with list element 1, map the
//     name (no plain environment look-up).  A regular file of that name: exist
//     flag 3.  Otherwise, without "$" expansion: the name must be valid
//     (status 4), exist flag 0.  With "$" expansion the later elements are
//     tried in turn; the first under which the file exists is taken; when
//     they run out the name is empty with exist flag 0 and status 0.
//   1 new file: expand with element 1, map as in mode 0, the name must be
//     valid (status 4); exist flag 0.
//   2 enumerate: expand with the element numbered by the path flag (0 taken
//     as 1); the path flag then names the next element.  A name without "$"
//     expansion is a list of one element.
// The path flag out is the number of the next list element (2 after element
// 1), or 0 when no "$" expansion was used.  Mapping in mode 1 uses the
// search for existing files too, so that a file that exists along a list is
// recreated where it is, and a mapped name is created where it is opened.
// Exist flags 1 and 2 (entries of loaded programs and program libraries)
// are never given: this run-time has no program libraries.
//
// Threads: as the name mapping (it takes the mapping lock per look-up).
#pragma once

#include <cstdint>
#include <string_view>

#include "rtfile/names/file_name.h"

namespace druv::rtfile {

enum class LocateMode : std::uint8_t { kExisting = 0, kNew = 1, kEnumerate = 2 };

enum class LocateStatus : int {
  kDone = 0,
  kUnset = 1,      // the "$" variable is not set (enumeration)
  kNoElement = 2,  // no further list element
  kNoRoom = 3,     // the result does not fit
  kBadName = 4,    // invalid name or directory
};

inline constexpr std::uint8_t kExistNone = 0;
inline constexpr std::uint8_t kExistFile = 3;

struct LocateResult {
  LocateStatus status = LocateStatus::kDone;
  FileName name;
  std::uint8_t exist_flag = kExistNone;
  std::uint8_t path_flag = 0;
};

[[nodiscard]] LocateResult locate_file(std::string_view name, LocateMode mode,
                                       std::uint8_t path_flag = 0);

}  // namespace druv::rtfile
