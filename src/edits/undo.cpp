#include "edits/undo.h"

#include "console/failure.h"
#include "control/run_values.h"
#include "edits/backup_record.h"
#include "store/channels.h"
#include "store/line_table.h"
#include "store/paths.h"

namespace quell {
namespace {

// Reads the record's first `lines` lines.  Line 1 becomes the drop
// directory from here on.  Ends the run when there is no record.
BackupRecord ReadRecord(int lines) {
  const std::string path = Run().drop_directory + kBackupName;
  if (!FileExists(path)) {
    ShowFatal("Unable to find QUELL.DAT file.");
    CloseAllFiles();
    EndProcess(0);
  }
  BackupRecord record;
  std::string* values[] = {&Run().drop_directory, &record.alias, &record.name, &record.graphics,
                           &record.user_graphics};
  OpenForReading(path, kDropChannel);
  for (int i = 0; i < lines; ++i) ReadTextLine(kDropChannel, *values[i]);
  CloseFile(kDropChannel);
  return record;
}

// Loads a drop file; false when it isn't there.
bool Load(int kind) {
  ClearFileMissing();
  LoadDropFile(kind);
  return !FileMissing();
}

}  // namespace

void UndoAll() {
  const BackupRecord record = ReadRecord(5);
  if (!Load(kDoorSys)) EndProcess(0);  // nothing put back, the record stays
  SetLine(10, record.name);
  SetLine(20, record.graphics);
  SaveDropFile(kDoorSys);
  if (Load(kUserInfoDat)) {
    SetLine(1, record.name);  // the record holds DOOR.SYS's name for both files
    SetLine(4, record.user_graphics);
    SaveDropFile(kUserInfoDat);
  }
  DeleteFile(Run().drop_directory + kBackupName);
  EndProcess(0);
}

void UndoAlias() {
  const BackupRecord record = ReadRecord(3);
  if (Load(kDoorSys)) {
    SetLine(10, record.name);
    SaveDropFile(kDoorSys);
  }
  if (Load(kUserInfoDat)) {
    SetLine(1, record.name);
    SaveDropFile(kUserInfoDat);
  }
  EndProcess(0);
}

void UndoGraphics() {
  const BackupRecord record = ReadRecord(5);
  if (Load(kDoorSys)) {
    SetLine(20, record.graphics);
    SaveDropFile(kDoorSys);
  }
  if (Load(kUserInfoDat)) {
    SetLine(4, record.user_graphics);
    SaveDropFile(kUserInfoDat);
  }
  EndProcess(0);
}

}  // namespace quell
