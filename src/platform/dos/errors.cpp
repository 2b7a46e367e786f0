// DOS error numbers and critical errors onto the editor's failure codes.
#include "platform/errors.h"

namespace quell {

ErrorCode MapErrno(int error, IoCall call) {
  switch (error) {
    case 0:
      return 0;
    case 0x02:  // file not found
    case 0x12:  // no more files
      return 53;
    case 0x03:  // path not found
      return 76;
    case 0x04:  // too many open files
      return 67;
    case 0x05:  // access denied
      return 75;
    case 0x08:  // insufficient memory
      return 14;
    case 0x0F:  // invalid drive
    case 0x14:  // unknown unit
      return 68;
    case 0x13:  // write-protected
    case 0x20:  // sharing violation
    case 0x21:  // lock violation
      return 70;
    case 0x15:  // drive not ready
      return 71;
    case 0x1A:  // unknown media type
      return 72;
    case 0x1D:  // write fault
      return 25;
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1B:
    case 0x1C:
    case 0x1E:
    case 0x1F:
    case 0x22:
      return 57;
    case 0x52:  // no room for a directory entry
      return 67;
    default:
      break;
  }
  return UnlistedErrorCode(call);
}

}  // namespace quell
