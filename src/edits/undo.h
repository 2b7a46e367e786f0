#pragma once

#include "edits/run_values.h"

namespace quell {

// Put the values of QUELL.DAT back; each ends the process with status 0.
[[noreturn]] void UndoAll(RunValues& run);       // "/U": name and graphics, then the record goes
[[noreturn]] void UndoAlias(RunValues& run);     // "/UA": the name only
[[noreturn]] void UndoGraphics(RunValues& run);  // "/UR": the graphics only

}  // namespace quell
