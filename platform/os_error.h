// Operating-system errors in the form the run-time reasons about.
//
// The file services above this layer speak of operating-system errors by the
// numbers of the Windows error set (2 file not found, 3 path not found, 5
// access denied, 33 lock violation, ...), because the run-time's conversion
// into its own error numbers is written against that set.  The C library's
// error numbers (errno) are turned into that set here, in exactly one place,
// and the set is turned into run-time error numbers by the second table.
//
// errno -> operating-system error (os_error_from_errno):
//   errno                      os error  meaning in the Windows set
//   0                          0         success
//   ENOSYS ENOTSUP EOPNOTSUPP  1         invalid function (no such service)
//   ENOTTY                     1         invalid function
//   ENOENT                     2         file not found
//   ENOTDIR                    3         path not found
//   EMFILE ENFILE              4         too many open files
//   EACCES EPERM               5         access denied
//   EBADF                      6         invalid handle
//   ENOMEM ENOBUFS             8         not enough memory
//   EXDEV                      17        not the same device
//   EROFS                      19        write protected
//   ENOMEDIUM                  21        device not ready
//   ETXTBSY                    32        sharing violation
//   EAGAIN EDEADLK             33        lock violation
//   ENOLCK                     36        sharing buffer exceeded
//   ENXIO ENODEV               55        device does not exist
//   EEXIST                     80        file exists
//   EINVAL EFAULT EOVERFLOW    87        invalid parameter
//   EPIPE                      109       broken pipe
//   ENOSPC EDQUOT              112       disk full
//   ETIMEDOUT                  121       time-out
//   EILSEQ                     123       invalid name
//   ESPIPE                     132       seek on a device
//   ENOTEMPTY                  145       directory not empty
//   EBUSY                      170       busy
//   ENAMETOOLONG               206       name too long
//   EFBIG                      223       file too large
//   EISDIR                     267       is a directory
//   EIO                        1117      input/output device error
//   EMLINK                     1142      too many links
//   ECANCELED                  1223      cancelled
//   ELOOP                      1921      name cannot be resolved
//   any other                  31        general failure
//
// operating-system error -> run-time error (runtime_error_for_os_error):
//   os error        run-time error
//   0               0 (success)
//   1, 6            181
//   2, 110          13
//   3               9
//   4, 18           14
//   5, 12           37
//   7, 9            114
//   8               105
//   19              148
//   21, 1117        33
//   32, 33, 167     65
//   55              27
//   111             188
//   112, 223        7 (a full disk; a file-size limit reached)
//   123, 206        4
//   267             21
//   any other       199
//
// Threads: constant tables and pure functions, safe from any thread.
#pragma once

#include <cstdint>

namespace druv::platform {

// Numbers of the operating-system error set used by the file services.
enum class OsError : std::uint32_t {
  kNone = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kNotSameDevice = 17,
  kWriteProtected = 19,
  kNotReady = 21,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kLockViolation = 33,
  kSharingBufferExceeded = 36,
  kDeviceDoesNotExist = 55,
  kFileExists = 80,
  kInvalidParameter = 87,
  kBrokenPipe = 109,
  kDiskFull = 112,
  kTimeout = 121,
  kInvalidName = 123,
  kSeekOnDevice = 132,
  kDirectoryNotEmpty = 145,
  kBusy = 170,
  kNameTooLong = 206,
  kFileTooLarge = 223,
  kIsDirectory = 267,
  kIoDevice = 1117,
  kTooManyLinks = 1142,
  kCancelled = 1223,
  kCannotResolveName = 1921,
};

constexpr std::uint32_t os_error_number(OsError error) { return static_cast<std::uint32_t>(error); }

// The operating-system error for a C library error number.
[[nodiscard]] OsError os_error_from_errno(int errno_value);

// The run-time error number (0 for success, 199 for unlisted errors) for an
// operating-system error number.
[[nodiscard]] int runtime_error_for_os_error(std::uint32_t os_error);
[[nodiscard]] inline int runtime_error_for_os_error(OsError os_error) {
  return runtime_error_for_os_error(os_error_number(os_error));
}

// The calling thread's C library error number of its last failed call.
[[nodiscard]] int last_errno();

}  // namespace druv::platform
