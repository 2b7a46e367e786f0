// The screen's part of a failure: its text, the FATAL screen, the report
// of a failure with no trap in force.  Fail and the trap themselves are
// base/'s; control/ hands these to it at start.
#pragma once

#include <string>

#include "base/failure.h"
#include "base/failure_codes.h"

namespace quell {

const char* FailureText(ErrorCode code);

// Clears the screen and shows message and "Cannot continue."; a failing step
// inside is skipped.  Returns to its caller.
void ShowFatal(const std::string& message);

// The trap's end of the run for `code`: the diagnostic line, and the FATAL
// screen with the message for the code (none for code 52).  Returns; the
// trap then ends the process with status 0.
void ShowTrappedFailure(ErrorCode code);

[[noreturn]] void FailUntrapped(ErrorCode code, FailurePlace place);

}  // namespace quell
