// One run at a time where only one program runs at a time (DOS): there is
// no lock to take, and every run counts as holding none.
#include "store/dir_lock.h"

namespace quell {

void LockDropDirectory(const std::string&) {}
bool HoldsLockOn(const std::string&) { return false; }
void UnlockDropDirectories() {}

}  // namespace quell
