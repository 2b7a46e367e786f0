// One run at a time where only one program runs at a time (DOS): there is
// no lock to take, and every run counts as holding none.  What a run cut
// short left in the drop directory is finished or dropped before the run
// looks at a file there (new files are placed in two steps on such a host).
#include "base/failure.h"
#include "store/dir_lock.h"
#include "store/drop_directory.h"
#include "store/paths.h"
#include "store/save_two_steps.h"

namespace quell {

void LockDropDirectory(const DropDirectory& directory) {
  // One that can't be resolved or isn't there is left to the loads, which
  // find out why.
  if (directory.missing) return;
  SettleTwoStepSaves(directory.host);
}
bool HoldsLockOn(const std::string&) { return false; }

bool ClearLeftovers(const std::string& host, std::string_view name) {
  std::string first, second;
  return SettleTwoStepSave(host, name, first, second);
}
void UnlockDropDirectories() {}

}  // namespace quell
