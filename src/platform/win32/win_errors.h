// Windows error numbers (GetLastError) onto the editor's failure codes.
#pragma once

#include "platform/errors.h"

namespace quell {

ErrorCode MapWinError(unsigned long error, IoCall call);

}  // namespace quell
