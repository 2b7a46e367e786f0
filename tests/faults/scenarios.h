// The runs that the injection and crash tests repeat under faults: each is
// a node directory before the run, the arguments, and the directory after a
// clean run, which is what every faulty run is measured against.
#pragma once

#include <string>
#include <vector>

#include "rig.h"

namespace rig {

struct Scenario {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> env;  // added to the environment
  bool untrapped = false;  // an undo command: failures end with the report
  DirState before, after;  // the node directory before and after a clean run
  int clean_status = 0;
  // The files that the run changes, in the order it changes them (the
  // apply mode: QUELL.DAT, the extra files, USERINFO.DAT, DOOR.SYS).
  std::vector<std::string> order;
};

// Runs the binary once on `before` to learn the state after a clean run.
Scenario MakeScenario(const std::string& name, std::vector<std::string> args, const DirState& before,
                      bool untrapped, int clean_status, std::vector<std::string> env = {});

// "ApplyFresh", "ApplyRecordKept" (this caller's record), "ApplyRecordReplaced"
// (another caller's), "ApplyWithConfig" (no switches: the
// options come from QUELL.CFG, which lists three extra drop files),
// "ApplyRecordGains" (that run's node with CHAIN.TXT written after an apply
// that found none: the kept record gains its section), "UndoWithConfig"
// (the undo of ApplyWithConfig), "UndoAll", "UndoAlias", "UndoGraphics".
const Scenario& GetScenario(const std::string& name);

// The failures a run may show: every file in `after` or `before` holds its
// old or its new content (absent counts as a content), nothing else is in
// the directory, and the changed files form a leading part of `order`.
// Temporary files are reported apart, since a killed run may leave one.
struct StateCheck {
  std::vector<std::string> problems;
  std::vector<std::string> temporaries;
  bool all_new = false;
  bool all_old = false;
};
StateCheck CheckState(const Scenario& s, const DirState& seen);

}  // namespace rig
