// The one instance of the run's values (the type is the edits').
#pragma once

#include "edits/run_values.h"

namespace quell {

RunValues& Run();
void ResetRunValues();

}  // namespace quell
