#include "platform/errors.h"

#include <cerrno>
#include <string.h>

#include <cstring>

namespace quell {
namespace {

ErrorCode CodeOf(int error, IoCall call) {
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

}  // namespace

ErrorCode MapErrno(int error, IoCall call) {
  const ErrorCode code = CodeOf(error, call);
  if (code) KeepHostError(static_cast<unsigned long>(error), code);
  return code;
}

std::string HostErrorText(unsigned long number) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  // The C library's own text without the translation machinery behind
  // strerror, which a static binary would otherwise carry and start up.
  if (const char* text = strerrordesc_np(static_cast<int>(number))) return text;
#endif
  // One thread: strerror's buffer is ours.
  return std::strerror(static_cast<int>(number));
}

}  // namespace quell
