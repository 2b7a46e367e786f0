#pragma once

#include "edits/run_values.h"

namespace quell {

// Edits and saves DOOR.SYS (already in the line table) and USERINFO.DAT,
// writes QUELL.DAT when there is none or it is another caller's, and ends
// the process with 0..3.
[[noreturn]] void ApplyEdits(RunValues& run);

}  // namespace quell
