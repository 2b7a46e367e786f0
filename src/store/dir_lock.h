// One run at a time per drop directory.
//
// The apply mode and the undo commands lock the drop directory before they
// look at a file in it and hold the lock to the end of the run, so that two
// runs never interleave their loads and saves of one pair of drop files.
// Where the file system keeps no locks the run goes on without one.
#pragma once

#include <string>
#include <string_view>

namespace quell {

struct DropDirectory;

inline constexpr int kLockWaitMilliseconds = 10000;

// Locks the drop directory, as ResolveDropDirectory found it.  A run that
// holds the lock already does nothing; one that finds it taken waits up to
// kLockWaitMilliseconds and then fails with 70.  A directory that can't be
// resolved or isn't there is left unlocked: the loads that follow find out
// why.  Once it holds the lock, the run removes the temporary files that a
// killed run left there.
void LockDropDirectory(const DropDirectory& directory);

// Whether this run holds the lock of a host directory, named as a resolved
// path names the directory of its last name.
bool HoldsLockOn(const std::string& host_directory);

// What a run cut short left of one more file that the run writes into a
// host directory (a drop file that QUELL.CFG lists), for the run that first
// looks for it: settled as SettleTwoStepSaves does where a file is placed in
// two steps; else its temporary name (LockedTempName) goes where the run
// holds the directory's lock.  True when a file may have taken its name.
// A failing drive fails the run.
bool ClearLeftovers(const std::string& host_directory, std::string_view name);

// Lets go of every lock this run holds.
void UnlockDropDirectories();

}  // namespace quell
