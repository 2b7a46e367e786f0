// The critical-error rules of the DOS platform.  Plain code without DOS
// calls, so that the host's unit tests check it too.
#include "platform/dos/dos_errors.h"

namespace quell {

ErrorCode MapCriticalError(unsigned hardware_error, unsigned extended_error) {
  if (extended_error == 0x20 || extended_error == 0x21) return kPermissionDenied;
  switch (hardware_error & 0xFF) {
    case 0x00:  // write-protected
      return kPermissionDenied;
    case 0x01:  // unknown unit
      return kDeviceUnavailable;
    case 0x0A:  // write fault
      return kDeviceFault;
    case 0x02:  // not ready
      return kDiskNotReady;
    case 0x07:  // unknown media
      return kDiskMediaError;
    default:
      return kDeviceIoError;
  }
}

}  // namespace quell
