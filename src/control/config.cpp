#include "control/config.h"


#include "edits/run_values.h"
#include "edits/drop_lines.h"
#include "store/channels.h"
#include "store/drop_names.h"
#include "store/line_table.h"
#include "store/text.h"

namespace quell {

void OpenConfig() {
  RunValues& run = Run();
  OpenForReading(run.config_path, kConfigChannel);
  NoteConfigFile(kConfigChannel);  // whose it is decides where its line 4 may lead
  std::string line;
  for (int n = 1; n <= 4; ++n) {
    line.clear();
    ReadTextLine(kConfigChannel, line);
  }
  // Exactly one backslash ends the directory; an empty line 4 is the root.
  if (!line.empty() && line.back() == '\\') run.drop_directory = line;
  else run.drop_directory = TrimRight(line) + "\\";
}

void ReadConfigOptions(bool listed_files_only, ConfigLineSeen seen) {
  RunValues& run = Run();
  for (int number = 5; !AtEndOfFile(kConfigChannel); ++number) {
    std::string line;
    if (!ReadTextLine(kConfigChannel, line)) break;
    // Upper-cased where it lies and trimmed as a view: an option line may
    // be as long as a line can be, and is never copied.
    for (char& c : line) c = static_cast<char>(UpperCaseByte(static_cast<unsigned char>(c)));
    std::string_view entry = line;
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    // The extra drop files count with switches too, as the conference list does.
    ConfigEntry what = ConfigEntry::kIgnored;
    if (run.extra_files.Add(entry)) what = ConfigEntry::kListedFile;
    if (!listed_files_only) {
      if (!run.switches_given) {
        if (entry == "R") run.want_graphics_fix = true;
        if (entry == "A") run.want_alias = true;
      }
      if (entry == "R" || entry == "A") what = ConfigEntry::kOption;
      // P counts with switches too: they say nothing of the password.
      if (entry.size() == 1 && entry[0] == 'P') run.mask_password = true, what = ConfigEntry::kOption;
      if (!entry.empty() && entry[0] >= '0' && entry[0] <= '9') {
        run.conference_list_given = true;
        if (TrimRight(Line(kDoorConference)) == entry) run.conference_matched = true;
        what = ConfigEntry::kConference;
      }
    }
    if (seen) seen(number, entry, what);
  }
  CloseFile(kConfigChannel);
}

}  // namespace quell
