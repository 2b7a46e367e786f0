// The host's own reason for a failure, on every host.
#include "platform/errors.h"

namespace quell {

std::string HostErrorReason(ErrorCode code, unsigned long kept_before) {
  unsigned long number = 0;
  if (!FindHostError(code, kept_before, number)) return {};
  return HostErrorText(number);
}

}  // namespace quell
