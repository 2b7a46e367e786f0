// DOS error numbers and critical errors onto the editor's failure codes.
#include "platform/errors.h"

namespace quell {

ErrorCode MapErrno(int error, IoCall call) {
  switch (error) {
    case 0:
      return 0;
    case 0x02:  // file not found
    case 0x12:  // no more files
      return kFileNotFound;
    case 0x03:  // path not found
      return kPathNotFound;
    case 0x04:  // too many open files
      return kTooManyFiles;
    case 0x05:  // access denied
      return kPathFileAccessError;
    case 0x08:  // insufficient memory
      return kOutOfStringSpace;
    case 0x0F:  // invalid drive
    case 0x14:  // unknown unit
      return kDeviceUnavailable;
    case 0x13:  // write-protected
    case 0x20:  // sharing violation
    case 0x21:  // lock violation
      return kPermissionDenied;
    case 0x15:  // drive not ready
      return kDiskNotReady;
    case 0x1A:  // unknown media type
      return kDiskMediaError;
    case 0x1D:  // write fault
      return kDeviceFault;
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1B:
    case 0x1C:
    case 0x1E:
    case 0x1F:
    case 0x22:
      return kDeviceIoError;
    case 0x52:  // no room for a directory entry
      return kTooManyFiles;
    default:
      break;
  }
  return UnlistedErrorCode(call);
}

}  // namespace quell

namespace quell {

// DOS's standard error is the console, which never takes the diagnostic
// line: no text is ever asked for.
std::string HostErrorText(unsigned long) { return {}; }

}  // namespace quell
