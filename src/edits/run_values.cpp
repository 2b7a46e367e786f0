#include "edits/run_values.h"

namespace quell {
namespace {
RunValues g_run;
}

RunValues& Run() { return g_run; }
void ResetRunValues() { g_run = RunValues{}; }

}  // namespace quell
