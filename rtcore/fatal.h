// Numbered run-time errors that cannot be handed back to a caller (105 no
// memory, 108 bad lock word, 198 bad state, 200 internal error, ...).  They
// are reported on the error stream and end the run unit.
#pragma once

#include <string_view>

namespace druv::rtcore {

enum class RuntimeError : int {
  kDiskFull = 7,
  kFileNotFound = 13,
  kFileLocked = 65,
  kRecordLocked = 68,
  kNoMemory = 105,
  kBadLockWord = 108,
  kRoutineNotFound = 173,
  kBadState = 198,
  kInternal = 200,
};

// Reports `error` with its context (the routine or module that raised it) and
// ends the process.  Never returns.
[[noreturn]] void raise_runtime_error(RuntimeError error, std::string_view context);

}  // namespace druv::rtcore
