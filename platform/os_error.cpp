// The two error tables of os_error.h.
#include "platform/os_error.h"

#include <cerrno>

namespace druv::platform {

OsError os_error_from_errno(int errno_value) {
  switch (errno_value) {
    case 0:
      return OsError::kNone;
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    // Compiled only where the two numbers differ; equal numbers would make a duplicate case label,
    // which does not compile.
    case ENOTSUP:
#endif
    case ENOTTY:
      return OsError::kInvalidFunction;
    case ENOENT:
      return OsError::kFileNotFound;
    case ENOTDIR:
      return OsError::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return OsError::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
      return OsError::kAccessDenied;
    case EBADF:
      return OsError::kInvalidHandle;
    case ENOMEM:
    case ENOBUFS:
      return OsError::kNotEnoughMemory;
    case EXDEV:
      return OsError::kNotSameDevice;
    case EROFS:
      return OsError::kWriteProtected;
    case ENOMEDIUM:
      return OsError::kNotReady;
    case ETXTBSY:
      return OsError::kSharingViolation;
    // The range locks report a held range as EAGAIN, so it becomes 33 here and run-time error 65
    // in the second table.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
      return OsError::kLockViolation;
    case ENOLCK:
      return OsError::kSharingBufferExceeded;
    case ENXIO:
    case ENODEV:
      return OsError::kDeviceDoesNotExist;
    case EEXIST:
      return OsError::kFileExists;
    case EINVAL:
    case EFAULT:
    case EOVERFLOW:
      return OsError::kInvalidParameter;
    case EPIPE:
      return OsError::kBrokenPipe;
    case ENOSPC:
    case EDQUOT:
      return OsError::kDiskFull;
    case ETIMEDOUT:
      return OsError::kTimeout;
    case EILSEQ:
      return OsError::kInvalidName;
    case ESPIPE:
      return OsError::kSeekOnDevice;
    case ENOTEMPTY:
      return OsError::kDirectoryNotEmpty;
    case EBUSY:
      return OsError::kBusy;
    case ENAMETOOLONG:
      return OsError::kNameTooLong;
    case EFBIG:
      return OsError::kFileTooLarge;
    case EISDIR:
      return OsError::kIsDirectory;
    case EIO:
      return OsError::kIoDevice;
    case EMLINK:
      return OsError::kTooManyLinks;
    case ECANCELED:
      return OsError::kCancelled;
    case ELOOP:
      return OsError::kCannotResolveName;
    // An errno without a case becomes 31, which the second table does not list either, so it ends
    // as run-time error 199.
    default:
      return OsError::kGeneralFailure;
  }
}

// Takes a plain number because the table also covers values that OsError does not name and the
// errno table never yields, such as 18, 110 and 111. The OsError overload in the header forwards
// here.
int runtime_error_for_os_error(std::uint32_t os_error) {
  switch (os_error) {
    case 0:
      return 0;
    case 1:
    case 6:
      return 181;
    case 2:
    case 110:
      return 13;
    case 3:
      return 9;
    case 4:
    case 18:
      return 14;
    case 5:
    case 12:
      return 37;
    case 7:
    case 9:
      return 114;
    case 8:
      return 105;
    case 19:
      return 148;
    case 21:
    case 1117:
      return 33;
    case 32:
    case 33:
    case 167:
      return 65;
    case 55:
      return 27;
    case 111:
      return 188;
    case 112:
    case 223:  // a file-size limit leaves no room, as a full disk does
      return 7;
    case 123:
    case 206:
      return 4;
    case 267:
      return 21;
    // Several named errors land here too, for example kFileExists (80), kInvalidParameter (87) and
    // kBusy (170).
    default:
      return 199;
  }
}

// Call it directly after the failed call, since a later library call may overwrite the number.
// Each thread has its own errno.
int last_errno() { return errno; }

}  // namespace druv::platform
