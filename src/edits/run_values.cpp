/*
 * Holds the state that one run shares.
 */
#include "edits/run_values.h"

namespace quell {
namespace {
RunValues g_run;
}

RunValues& Run() { return g_run; }
// Assigns in place, so references from Run stay valid.
void ResetRunValues() { g_run = RunValues{}; }

bool Door32SysListed(const RunValues& run) {
  return run.extra_files.every || run.extra_files.Has(kFirstExtraKind);
}

}  // namespace quell
