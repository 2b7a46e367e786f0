#include "edits/undo.h"

#include <algorithm>
#include <vector>

#include "console/diagnostics.h"
#include "console/failure.h"
#include "control/run_values.h"
#include "edits/backup_record.h"
#include "edits/drop_lines.h"
#include "edits/extra_files.h"
#include "store/channels.h"
#include "store/dir_lock.h"
#include "store/drop_names.h"
#include "store/line_table.h"
#include "store/paths.h"

namespace quell {
namespace {

// The most lines of a record that an undo reads: five, and the extra
// files' lines of a run that lists as many as it may.
constexpr int kMostRecordLines = 64;

// Reads the record in directory, at least `needed` lines of it.  Ends the
// run when there is no record.
BackupRecord ReadRecord(const std::string& directory, int needed) {
  const std::string path = directory + kBackupName;
  ResolvedPath found;
  if (!FileExists(path, found)) {
    ShowFatal("Unable to find QUELL.DAT file.");
    ReportNoRecord(directory);
    CloseAllFiles();
    EndProcess(0);
  }
  std::string bytes;
  LineSpan spans[kMostRecordLines];
  const int n = std::min(ReadRecordLines(found, bytes, spans, kMostRecordLines, needed), kMostRecordLines);
  BackupRecord record;
  for (int i = 0; i < n; ++i) {
    const LineSpan& span = spans[i];
    if (span.size == kLineNotRead) continue;  // a failed read leaves the value empty
    const std::string text(bytes, span.offset, span.size);
    if (i < kRecordLines) record.Value(i + 1) = text;
    else record.more.push_back(text);
  }
  return record;
}

// Reads the record and moves the run to the drop directory it names: the
// files are put back where the record was made.  Both directories are
// locked, in that order, for the rest of the run.
BackupRecord TakeRecord(int needed) {
  LockDropDirectory(Run().drop_directory);
  CheckDropNames(Run().drop_directory, /*follows_record=*/true);
  BackupRecord record = ReadRecord(Run().drop_directory, needed);
  ReportRecordElsewhere(Run().drop_directory, record.drop_directory);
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

// Puts a recorded value into line n of the file just loaded.  A line past
// the end of the file doesn't reach it with the save: then, for a value that
// isn't empty, the record holds the only copy, and the result is n (else 0).
int Put(int n, const std::string& value) {
  SetLine(n, value);
  return n > LineCount() && !value.empty() ? n : 0;
}

// Saves the file just loaded; false, with a line for the log, when it lacks
// a line that a value was put into (`lost`, `also_lost`: the lines, or 0).
bool Saved(int kind, int lost, int also_lost = 0) {
  SaveDropFile(Run().drop_directory, kind);
  if (!(lost | also_lost)) return true;
  ReportNotPutBack(Run().drop_directory, kind, LineCount(), lost, also_lost);
  return false;
}

enum class Command : unsigned char { kAll, kAlias, kGraphics };

// A line that an undo puts back: which line of which file, from which
// record line, and whether /UR (else /UA) puts it back.  The extra files'
// lines come from the record's own sections.
struct PutRow {
  int kind;
  int line;
  int record_line;
  bool graphics;
};
constexpr PutRow kPutRows[] = {
    {kDoorSys, kDoorName, kRecordName, false},
    {kDoorSys, kDoorGraphics, kRecordGraphics, true},
    {kUserInfoDat, kUserName, kRecordName, false},  // the record holds DOOR.SYS's name for both files
    {kUserInfoDat, kUserGraphics, kRecordUserGraphics, true},
};

struct PutBack {
  int kind;
  int line;
  const std::string* value;
};

// Puts back what the command covers, file by file in the record's order,
// DOOR.SYS first.  "/U" ends with nothing put back when DOOR.SYS is
// missing, and removes the record once every value is back.
[[noreturn]] void Undo(Command command) {
  const BackupRecord record = TakeRecord(command == Command::kAlias ? kRecordName : kRecordLines);
  const auto covers = [command](bool graphics) {
    return command == Command::kAll || graphics == (command == Command::kGraphics);
  };
  std::vector<PutBack> puts;
  for (const PutRow& row : kPutRows)
    if (covers(row.graphics)) puts.push_back({row.kind, row.line, &record.Value(row.record_line)});
  const std::vector<RecordedLine> extra = ReadExtraSections(record.more);
  for (const RecordedLine& line : extra)
    if (covers(line.graphics)) puts.push_back({line.kind, line.line, &line.text});

  bool all_back = true;
  for (std::size_t first = 0; first < puts.size();) {
    const int kind = puts[first].kind;
    std::size_t end = first;
    while (end < puts.size() && puts[end].kind == kind) ++end;
    if (!Load(kind)) {
      if (kind == kDoorSys && command == Command::kAll) {  // nothing put back, the record stays
        ReportNoDropFile(Run().drop_directory, "DOOR.SYS");
        EndProcess(0);
      }
      first = end;
      continue;
    }
    int lost = 0, also_lost = 0;
    for (std::size_t i = first; i < end; ++i)
      if (const int n = Put(puts[i].line, *puts[i].value)) (lost ? also_lost : lost) = n;
    if (!Saved(kind, lost, also_lost)) all_back = false;
    first = end;
  }
  // A value that found no line lives on only in the record.
  if (command == Command::kAll && all_back) DeleteFile(Run().drop_directory + kBackupName);
  EndProcess(0);
}

}  // namespace

void UndoAll() { Undo(Command::kAll); }
void UndoAlias() { Undo(Command::kAlias); }
void UndoGraphics() { Undo(Command::kGraphics); }

}  // namespace quell
