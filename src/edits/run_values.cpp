#include "edits/run_values.h"

namespace quell {
namespace {
RunValues g_run;
}

RunValues& Run() { return g_run; }
void ResetRunValues() { g_run = RunValues{}; }

bool Door32SysListed(const RunValues& run) {
  for (int i = 0; i < run.extra_files.count; ++i)
    if (run.extra_files.kinds[i] == kFirstExtraKind) return true;
  return false;
}

}  // namespace quell
