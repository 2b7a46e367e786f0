#include "platform/errors.h"

#include <cerrno>

namespace quell {

ErrorCode MapErrno(int error, IoCall call) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return call == IoCall::Create ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathFileAccessError;
    case EROFS:  // write-protected
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:  // a lock held by another program
      return kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
      return call == IoCall::Create ? kTooManyFiles : kDiskFull;
    case EFBIG:
      return kDiskFull;
    case EIO:
      return kDeviceIoError;
    case ENOMEDIUM:
      return kDiskNotReady;
    case EMEDIUMTYPE:
      return kDiskMediaError;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ENAMETOOLONG:
      return kBadFileName;
    case ENOMEM:
      return kOutOfStringSpace;
    case EOVERFLOW:  // a file too large to describe: there all the same, but out of reach
      return kPathFileAccessError;
    default:
      break;
  }
  return UnlistedErrorCode(call);
}

}  // namespace quell
