#include "platform/errors.h"

#include <cerrno>

namespace quell {

ErrorCode MapErrno(int error, IoCall call) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return call == IoCall::Create ? 76 : 53;
    case ENOTDIR:
    case ELOOP:
      return 76;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 75;
    case EROFS:  // write-protected
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:  // a lock held by another program
      return 70;
    case EMFILE:
    case ENFILE:
      return 67;
    case ENOSPC:
    case EDQUOT:
      return call == IoCall::Create ? 67 : 61;
    case EFBIG:
      return 61;
    case EIO:
      return 57;
    case ENOMEDIUM:
      return 71;
    case EMEDIUMTYPE:
      return 72;
    case ENXIO:
    case ENODEV:
      return 68;
    case ENAMETOOLONG:
      return 64;
    case ENOMEM:
      return 14;
    case EOVERFLOW:  // a file too large to describe: there all the same, but out of reach
      return 75;
    default:
      break;
  }
  return UnlistedErrorCode(call);
}

}  // namespace quell
