#include <windows.h>

#include "platform/win32/win_errors.h"

namespace quell {

ErrorCode MapWinError(unsigned long error, IoCall call) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return 70;
    case ERROR_NOT_READY:
      return 71;
    case ERROR_BAD_UNIT:
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
      return 68;
    case ERROR_WRITE_FAULT:
      return 25;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return 57;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      // No room for one more directory entry reads as "too many files".
      return call == IoCall::Create ? 67 : 61;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return 76;
    case ERROR_FILE_NOT_FOUND:
      return 53;
    case ERROR_TOO_MANY_OPEN_FILES:
      return 67;
    case ERROR_ACCESS_DENIED:
      return 75;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return 64;
    case ERROR_UNRECOGNIZED_MEDIA:
      return 72;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return 14;
    default:
      break;
  }
  return UnlistedErrorCode(call);
}

}  // namespace quell
