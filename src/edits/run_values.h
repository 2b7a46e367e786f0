// The values that live for the whole run, and their one instance.  Only
// control/ asks for the instance (Run); it hands it to the edits, which take
// it as a parameter.
#pragma once

#include <string>

#include "store/drop_directory.h"
#include "store/extra_names.h"

namespace quell {

struct RunValues {
  std::string command_tail;      // trimmed and upper-cased
  std::string config_path;       // where QUELL.CFG is looked for
  bool config_found = false;
  std::string drop_directory;    // empty, or ending in a backslash
  DropDirectory drop;            // drop_directory, looked up once where the run first looks into it
  bool switches_given = false;
  bool want_graphics_fix = false;
  bool want_alias = false;
  bool mask_password = false;    // QUELL.CFG's P, with switches too
  bool conference_list_given = false;
  bool conference_matched = false;
  ExtraList extra_files;  // the extra drop files QUELL.CFG lists
  bool door32_source = false;  // no DOOR.SYS: the listed DOOR32.SYS stands in for it
  bool graphics_changed = false;
  bool alias_applied = false;
  int exit_code = 0;
};

RunValues& Run();
// Whether QUELL.CFG lists DOOR32.SYS, by its name or by the entry of every
// file: the one question of whether it may stand in for a missing DOOR.SYS.
bool Door32SysListed(const RunValues& run);
void ResetRunValues();

}  // namespace quell
