// The run-time's numbered errors and the fixed tables around them: the error
// numbers, the report kinds, the translation of API error numbers (1000-1013)
// into run-time errors, and the translation of C library error numbers into
// run-time errors.
//
// Everything here is constant data and pure functions: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace druv::rtcore {

// Run-time error numbers.  The same numbers travel inside byte-stream results
// (0x39nn) and the file handler's 9/nnn statuses.
enum class RuntimeError : int {
  kHandleNotOpen = 2,
  kBadFileName = 4,
  kDiskFull = 7,
  kNoDirectory = 9,  // a directory does not exist, or no file system accepts the name
  kFileNotFound = 13,
  kTooManyFiles = 14,
  kShortRead = 18,
  kIsDirectory = 21,
  kNoDevice = 27,
  kDeviceError = 33,
  kAccessDenied = 37,
  kFileLocked = 65,
  kRecordLocked = 68,
  kNoProgramContext = 100,
  kNoMemory = 105,
  kNotSupported = 107,
  kBadLockWord = 108,
  kDamagedBlock = 114,
  kWriteProtected = 148,
  kBadMode = 164,
  kRoutineNotFound = 173,
  kBadParameter = 181,
  kConsoleWrite = 184,
  kNameTooLong = 188,
  kBadState = 198,  // also: a program cannot be loaded
  kProgramNotLoadable = 198,
  kOsError = 199,
  kInternal = 200,
};

constexpr int error_number(RuntimeError error) { return static_cast<int>(error); }

// Kinds of report; each has its word in the report ("Execution error : ...").
enum class ReportKind : int {
  kLoad = 1,
  kRuntime = 2,
  kExecution = 3,
  kIo = 4,
  kObjectCode = 5,
};

// API error numbers returned by some routines (for example 1006 from the
// program-lock routines when no program is current).
inline constexpr std::uint32_t kFirstApiError = 1000;
inline constexpr std::uint32_t kLastApiError = 1013;

// The run-time error that API error `api_error` (1000-1013) stands for; none
// for any other number.
std::optional<int> runtime_error_for_api_error(std::uint32_t api_error);

// The run-time error number for a C library error number (errno), through
// the operating-system error set of platform/os_error.h; 199 for values
// outside the mapped set, 0 for 0.
int runtime_error_for_errno(int errno_value);

}  // namespace druv::rtcore
