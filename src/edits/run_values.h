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
  bool graphics_changed = false;
  bool alias_applied = false;
  int exit_code = 0;
};

RunValues& Run();
void ResetRunValues();

}  // namespace quell
