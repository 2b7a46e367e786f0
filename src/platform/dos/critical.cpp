// The critical-error rules of the DOS platform.  Plain code without DOS
// calls, so that the host's unit tests check it too.
#include "platform/dos/dos_errors.h"

namespace quell {

ErrorCode MapCriticalError(unsigned hardware_error, unsigned extended_error) {
  if (extended_error == 0x20 || extended_error == 0x21) return 70;
  switch (hardware_error & 0xFF) {
    case 0x00:  // write-protected
      return 70;
    case 0x01:  // unknown unit
      return 68;
    case 0x0A:  // write fault
      return 25;
    case 0x02:  // not ready
      return 71;
    case 0x07:  // unknown media
      return 72;
    default:
      return 57;
  }
}

}  // namespace quell
