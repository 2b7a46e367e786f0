// QUELL.CFG: lines 1 to 3 are ignored, line 4 names the drop directory, and
// every later line may be an option ("R", "A") or a conference number.
#pragma once

namespace quell {

// Opens the configuration file on channel 2, reads lines 1..4 and sets the
// drop directory; the file stays open at line 5.
void OpenConfig();
// Reads the rest: options (only without switches), the extra drop files
// and the conference list, compared with DOOR.SYS line 24 in the line table
// (with listed_files_only, the extra drop files alone).  Closes the file.
void ReadConfigOptions(bool listed_files_only = false);

}  // namespace quell
