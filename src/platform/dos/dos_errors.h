// The critical-error rules, apart from the DOS platform so that tests on
// any host can check them.
#pragma once

#include "platform/platform.h"

namespace quell {

// What a critical error (INT 24h) becomes, first matching rule: a sharing or
// lock violation in DOS's extended error 70, write-protected 70, unknown unit
// 68, write fault 25, not ready 71, unknown media 72, anything else 57.
// hardware_error is the handler's DI (its low byte counts).
ErrorCode MapCriticalError(unsigned hardware_error, unsigned extended_error);

}  // namespace quell
