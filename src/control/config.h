// QUELL.CFG: lines 1 to 3 are ignored, line 4 names the drop directory, and
// every later line may be an option ("R", "A", "P") or a conference number.
#pragma once

#include <string_view>

namespace quell {

// What a line from line 5 on is to the run, as ReadConfigOptions takes it.
enum class ConfigEntry : unsigned char { kIgnored, kOption, kListedFile, kConference };
// Told of each line from line 5 on (its number, the entry trimmed and
// upper-cased, what it is): --check lists what the run takes from them.
using ConfigLineSeen = void (*)(int number, std::string_view entry, ConfigEntry what);

// Opens the configuration file on channel 2, reads lines 1..4 and sets the
// drop directory; the file stays open at line 5.
void OpenConfig();
// Reads the rest: options (R and A only without switches, P always), the extra drop files
// (the files QUELL.CFG's * takes are added later, ExtraList::AddThere)
// and the conference list, compared with DOOR.SYS line 24 in the line table
// (with listed_files_only, the extra drop files alone).  Closes the file.
void ReadConfigOptions(bool listed_files_only = false, ConfigLineSeen seen = nullptr);

}  // namespace quell
