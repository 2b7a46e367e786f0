#include "edits/apply.h"

#include "console/failure.h"
#include "control/run_values.h"
#include "edits/backup_record.h"
#include "store/channels.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "store/text.h"

namespace quell {
namespace {

// The alias goes in only when it is wanted, the conference allows it and the
// alias line (slot 36 as the table now stands) holds more than blanks.
bool AliasAllowed() {
  const RunValues& run = Run();
  return run.want_alias && (!run.conference_list_given || run.conference_matched) &&
         !TrimRight(Line(36)).empty();
}

}  // namespace

void ApplyEdits() {
  RunValues& run = Run();
  BackupRecord record;
  record.drop_directory = run.drop_directory;
  record.graphics = Line(20);
  record.alias = Line(36);
  record.name = Line(10);

  if (run.want_graphics_fix) {
    if (UpperCase(Line(20)) == "RIP") {
      SetLine(20, "GR");
      run.graphics_changed = true;
    } else {
      run.want_graphics_fix = false;  // also keeps USERINFO.DAT as it is
    }
  }
  if (AliasAllowed()) {
    SetLine(10, Line(36));
    run.alias_applied = true;
  }
  SaveDropFile(kDoorSys);

  LoadDropFile(kUserInfoDat);
  if (!FileMissing()) {
    record.user_graphics = Line(4);
    if (run.want_graphics_fix && UpperCase(Line(4)) == "R") SetLine(4, "Y");
    if (AliasAllowed()) SetLine(1, Line(15));
    SaveDropFile(kUserInfoDat);
  }
  CloseAllFiles();

  // The first record is kept for good: later runs never touch it.
  const std::string backup_path = run.drop_directory + kBackupName;
  if (!FileExists(backup_path)) WriteBackupRecord(backup_path, record);

  run.exit_code = (run.alias_applied ? 2 : 0) + (run.graphics_changed ? 1 : 0);
  EndProcess(run.exit_code);
}

}  // namespace quell
