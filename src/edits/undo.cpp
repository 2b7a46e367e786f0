#include "edits/undo.h"

#include "console/diagnostics.h"
#include "console/failure.h"
#include "edits/backup_record.h"
#include "edits/drop_lines.h"
#include "edits/run_values.h"
#include "store/channels.h"
#include "store/dir_lock.h"
#include "store/drop_names.h"
#include "store/line_table.h"
#include "store/paths.h"

namespace quell {
namespace {

// Reads the first `lines` lines of the record in directory.  Ends the run
// when there is no record.
BackupRecord ReadRecord(const DropDirectory& directory, int lines) {
  const std::string path = DropFilePath(directory, kBackupName);
  ResolvedPath found;
  if (!FindDropFile(directory, kBackupName, path, found)) {
    ShowFatal("Unable to find QUELL.DAT file.");
    ReportNoRecord(directory);
    CloseAllFiles();
    EndProcess(0);
  }
  BackupRecord record;
  // The open reuses the lookup that found the record, unless it was a pattern.
  if (found.wildcard) OpenForReading(path, kDropChannel);
  else OpenForReading(found, kDropChannel);
  for (int n = 1; n <= lines; ++n) ReadTextLine(kDropChannel, record.Value(n));
  CloseFile(kDropChannel);
  return record;
}

// Reads the record and moves the run to the drop directory it names: the
// files are put back where the record was made.  Both directories are
// locked, in that order, for the rest of the run.
BackupRecord TakeRecord(RunValues& run, int lines) {
  ResolveDropDirectory(run.drop_directory, run.drop);
  LockDropDirectory(run.drop);
  CheckDropNames(run.drop_directory, /*follows_record=*/true);
  BackupRecord record = ReadRecord(run.drop, lines);
  ReportRecordElsewhere(run.drop_directory, record.drop_directory);
  run.drop_directory = record.drop_directory;
  ResolveDropDirectory(run.drop_directory, run.drop);
  LockDropDirectory(run.drop);
  return record;
}

// Loads a drop file; false when it isn't there.
bool Load(const RunValues& run, int kind) {
  ClearFileMissing();
  LoadDropFile(run.drop, kind);
  return !FileMissing();
}

// Puts a recorded value into line n of the file just loaded.  A line past
// the end of the file doesn't reach it with the save: then, for a value that
// isn't empty, the record holds the only copy, and the result is n (else 0).
int Put(int n, const std::string& value) {
  SetLine(n, value);
  return n > LineCount() && !value.empty() ? n : 0;
}

// Saves the file just loaded; false, with a line for the log, when it lacks
// a line that a value was put into (`lost`, `also_lost`: the lines, or 0).
bool Saved(const RunValues& run, int kind, int lost, int also_lost = 0) {
  SaveDropFile(run.drop, kind);
  if (!(lost | also_lost)) return true;
  ReportNotPutBack(run.drop, kind, LineCount(), lost, also_lost);
  return false;
}

}  // namespace

void UndoAll(RunValues& run) {
  const BackupRecord record = TakeRecord(run, kRecordLines);
  if (!Load(run, kDoorSys)) {  // nothing put back, the record stays
    ReportNoDropFile(run.drop, DropFileName(kDoorSys));
    EndProcess(0);
  }
  const int name_lost = Put(kDoorName, record.name);
  bool all_back = Saved(run, kDoorSys, name_lost, Put(kDoorGraphics, record.graphics));
  if (Load(run, kUserInfoDat)) {
    const int user_name_lost = Put(kUserName, record.name);  // the record holds DOOR.SYS's name for both files
    if (!Saved(run, kUserInfoDat, user_name_lost, Put(kUserGraphics, record.user_graphics))) all_back = false;
  }
  // A value that found no line lives on only in the record.
  if (all_back) DeleteFile(DropFilePath(run.drop, kBackupName));
  EndProcess(0);
}

void UndoAlias(RunValues& run) {
  const BackupRecord record = TakeRecord(run, kRecordName);
  if (Load(run, kDoorSys)) Saved(run, kDoorSys, Put(kDoorName, record.name));
  if (Load(run, kUserInfoDat)) Saved(run, kUserInfoDat, Put(kUserName, record.name));
  EndProcess(0);
}

void UndoGraphics(RunValues& run) {
  const BackupRecord record = TakeRecord(run, kRecordLines);
  if (Load(run, kDoorSys)) Saved(run, kDoorSys, Put(kDoorGraphics, record.graphics));
  if (Load(run, kUserInfoDat)) Saved(run, kUserInfoDat, Put(kUserGraphics, record.user_graphics));
  EndProcess(0);
}

}  // namespace quell
