#include "edits/undo.h"

#include "console/diagnostics.h"
#include "console/failure.h"
#include "control/run_values.h"
#include "edits/backup_record.h"
#include "edits/drop_lines.h"
#include "store/channels.h"
#include "store/dir_lock.h"
#include "store/drop_names.h"
#include "store/line_table.h"
#include "store/paths.h"

namespace quell {
namespace {

// Reads the first `lines` lines of the record in directory.  Ends the run
// when there is no record.
BackupRecord ReadRecord(const std::string& directory, int lines) {
  const std::string path = directory + kBackupName;
  if (!FileExists(path)) {
    ShowFatal("Unable to find QUELL.DAT file.");
    CloseAllFiles();
    EndProcess(0);
  }
  BackupRecord record;
  OpenForReading(path, kDropChannel);
  for (int n = 1; n <= lines; ++n) ReadTextLine(kDropChannel, record.Value(n));
  CloseFile(kDropChannel);
  return record;
}

// Reads the record and moves the run to the drop directory it names: the
// files are put back where the record was made.  Both directories are
// locked, in that order, for the rest of the run.
BackupRecord TakeRecord(int lines) {
  LockDropDirectory(Run().drop_directory);
  CheckDropNames(Run().drop_directory, /*follows_record=*/true);
  BackupRecord record = ReadRecord(Run().drop_directory, lines);
  Run().drop_directory = record.drop_directory;
  LockDropDirectory(Run().drop_directory);
  return record;
}

// Loads a drop file; false when it isn't there.
bool Load(int kind) {
  ClearFileMissing();
  LoadDropFile(Run().drop_directory, kind);
  return !FileMissing();
}

void Save(int kind) { SaveDropFile(Run().drop_directory, kind); }

}  // namespace

void UndoAll() {
  const BackupRecord record = TakeRecord(kRecordLines);
  if (!Load(kDoorSys)) {  // nothing put back, the record stays
    ReportNoDropFile(Run().drop_directory, "DOOR.SYS");
    EndProcess(0);
  }
  SetLine(kDoorName, record.name);
  SetLine(kDoorGraphics, record.graphics);
  Save(kDoorSys);
  if (Load(kUserInfoDat)) {
    SetLine(kUserName, record.name);  // the record holds DOOR.SYS's name for both files
    SetLine(kUserGraphics, record.user_graphics);
    Save(kUserInfoDat);
  }
  DeleteFile(Run().drop_directory + kBackupName);
  EndProcess(0);
}

void UndoAlias() {
  const BackupRecord record = TakeRecord(kRecordName);
  if (Load(kDoorSys)) {
    SetLine(kDoorName, record.name);
    Save(kDoorSys);
  }
  if (Load(kUserInfoDat)) {
    SetLine(kUserName, record.name);
    Save(kUserInfoDat);
  }
  EndProcess(0);
}

void UndoGraphics() {
  const BackupRecord record = TakeRecord(kRecordLines);
  if (Load(kDoorSys)) {
    SetLine(kDoorGraphics, record.graphics);
    Save(kDoorSys);
  }
  if (Load(kUserInfoDat)) {
    SetLine(kUserGraphics, record.user_graphics);
    Save(kUserInfoDat);
  }
  EndProcess(0);
}

}  // namespace quell
