// The two-step save, for a host whose rename can't replace a file (DOS), and
// the settling of one that a cut short: save_two_steps.cpp.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quell {

// Whether this run puts a new file in place by one rename.  The build
// decides first: a DOS build has no one-step save at all (the CMake source
// lists leave save_one_step.cpp out); every other build asks the platform
// in force (tests put a two-step one in place).
inline bool PlacesInOneStep() {
#ifdef QUELL_DOS
  return false;
#else
  return Os().ReplacesInOneStep();
#endif
}

// Where a rename can't replace a file, a new file is written under a first
// temporary name beside its file, takes a second one once it is whole and
// committed, and takes the file's name only after the original is gone.
// Both names come from the file's name up to its first dot, upper-cased:
// "DOOR.~QA" and "DOOR.~QB" for DOOR.SYS (8.3 names, the same for every run:
// such a host runs one program at a time).  Each one not wanted is left null.
void TwoStepNames(const std::string& directory, std::string_view name, std::string* unfinished,
                  std::string* complete);

// What a run cut short left in a host directory (the names of store/
// drop_files.h there): a new file under its first name was never finished
// and goes; one under its second name is whole, and takes the place of its
// file when the original is gone already (the cut came between the two),
// else goes.  Only for a host that runs one program at a time, before a run
// looks at a file there.  A failing drive fails the run.
void SettleTwoStepSaves(const std::string& host_directory);

// The same for one file: false after a failing drive (the run's failure).
// The names are made in `unfinished` and `complete`.
bool SettleTwoStepSave(const std::string& host_directory, std::string_view name, std::string& unfinished,
                       std::string& complete);

}  // namespace quell
