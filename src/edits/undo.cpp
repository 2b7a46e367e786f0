#include "edits/undo.h"

#include <algorithm>
#include <string_view>

#include "console/diagnostics.h"
#include "console/failure.h"
#include "edits/backup_record.h"
#include "edits/drop_lines.h"
#include "edits/extra_files.h"
#include "edits/run_values.h"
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

// The record as an undo reads it: every line in bytes, where spans say.
struct RecordLines {
  std::string bytes;
  LineSpan spans[kMostRecordLines] = {};
  int count = 0;
  bool more = false;     // more lines than were read follow
  DropDirectory found_in;  // the directory it was read from
  // Line n (1-based); empty where its read failed.
  std::string_view Line(int n) const {
    const LineSpan& span = spans[n - 1];
    return span.size == kLineNotRead ? std::string_view() : std::string_view(bytes.data() + span.offset, span.size);
  }
};

// Reads the record in directory, at least `needed` lines of it and at most
// `most`.  Ends the run when there is no record.
void ReadRecord(const DropDirectory& directory, int needed, int most, RecordLines& record) {
  const std::string path = DropFilePath(directory, kBackupName);
  ResolvedPath found;
  if (!FindDropFile(directory, kBackupName, path, found)) {
    ShowFatal("Unable to find QUELL.DAT file.");
    ReportNoRecord(directory);
    CloseAllFiles();
    EndProcess(0);
  }
  record.bytes.clear();
  const int n = ReadRecordLines(found, record.bytes, record.spans, most, needed);
  record.count = std::min(n, most);
  record.more = n > most;
  record.found_in = directory;
}

// Reads the record and moves the run to the drop directory it names: the
// files are put back where the record was made.  Both directories are
// locked, in that order, for the rest of the run.
void TakeRecord(RunValues& run, int needed, RecordLines& record) {
  ResolveDropDirectory(run.drop_directory, run.drop);
  LockDropDirectory(run.drop);
  SettleListedFiles(run.drop_directory, run.extra_files);
  CheckDropNames(run.drop_directory, /*follows_record=*/true);
  ReadRecord(run.drop, needed, kRecordMode, record);  // the mode line too
  std::string recorded(record.count >= kRecordDirectory ? record.Line(kRecordDirectory) : std::string_view());
  ReportRecordElsewhere(run.drop_directory, recorded);
  run.drop_directory = std::move(recorded);
  ResolveDropDirectory(run.drop_directory, run.drop);
  LockDropDirectory(run.drop);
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
int Put(int n, std::string_view value) {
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

enum class Command : unsigned char { kAll, kAlias, kGraphics };

// A line that an undo puts back: which line of which file, from which
// record line, and whether /UR (else /UA) puts it back.  The extra files'
// lines come from the record's own lines after its five.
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

// The file that values are being put into: loaded with its first value,
// saved when the next file begins.
class FilePuts {
 public:
  explicit FilePuts(const RunValues& run) : run_(run) {}
  // The file that the values from here on go to; the one before is saved.
  void Begin(int kind) {
    if (kind == kind_) return;
    End();
    kind_ = kind;
  }
  // False when the file isn't there (then its values are passed over).
  bool Put(int line, std::string_view value) {
    if (!loaded_) {
      if (!there_) return false;
      there_ = loaded_ = Load(run_, kind_);
      if (!there_) return false;
    }
    if (const int n = quell::Put(line, value)) (lost_ ? also_lost_ : lost_) = n;
    return true;
  }
  void End() {
    if (loaded_ && !Saved(run_, kind_, lost_, also_lost_)) all_back_ = false;
    loaded_ = false;
    there_ = true;
    lost_ = also_lost_ = 0;
  }
  bool AllBack() const { return all_back_; }

 private:
  const RunValues& run_;
  int kind_ = 0;
  bool loaded_ = false, there_ = true, all_back_ = true;
  int lost_ = 0, also_lost_ = 0;
};

// Puts back what the command covers, file by file, DOOR.SYS first.  "/U"
// ends with nothing put back when DOOR.SYS is missing, and removes the
// record once every value is back.
[[noreturn]] void Undo(RunValues& run, Command command) {
  RecordLines record;
  TakeRecord(run, command == Command::kAlias ? kRecordName : kRecordLines, record);
  const auto covers = [command](bool graphics) {
    return command == Command::kAll || graphics == (command == Command::kGraphics);
  };
  // A record made from DOOR32.SYS holds nothing of a DOOR.SYS: its values
  // go to the files that are there, DOOR32.SYS's from its section.
  const bool door32 = RecordFromDoor32(record.count, record.Line(kRecordMode));
  bool source_missing = false;
  FilePuts puts(run);
  for (const PutRow& row : kPutRows) {
    if (!covers(row.graphics) || (door32 && row.kind == kDoorSys)) continue;
    puts.Begin(row.kind);
    const std::string_view value = row.record_line <= record.count ? record.Line(row.record_line) : std::string_view();
    if (!puts.Put(row.line, value) && row.kind == kDoorSys && command == Command::kAll) {
      ReportNoDropFile(run.drop, DropFileName(kDoorSys));  // nothing put back, the record stays
      EndProcess(0);
    }
  }
  // The lines after the five, read only now: whatever they hold, DOOR.SYS
  // and USERINFO.DAT are back as a record of five lines gives them back.
  puts.End();
  const int needed = command == Command::kAlias ? kRecordName : kRecordLines;
  if (record.more) {
    const DropDirectory found_in = std::move(record.found_in);
    ReadRecord(found_in, needed, kMostRecordLines, record);
  }
  int kind = 0;
  for (int n = kRecordLines + 1; n <= record.count; ++n) {
    int line = 0;
    std::string_view text;
    const ExtraLine what = ReadExtraLine(record.Line(n), kind, line, text);
    puts.Begin(kind);
    if (what != ExtraLine::kNone && covers(what == ExtraLine::kGraphics) && !puts.Put(line, text) &&
        kind == kFirstExtraKind)
      source_missing = door32;
  }
  puts.End();
  // A value that found no line lives on only in the record, as do those
  // of a source that is gone.
  if (command == Command::kAll && puts.AllBack() && !source_missing)
    DeleteFile(DropFilePath(run.drop, kBackupName));
  EndProcess(0);
}

}  // namespace

void UndoAll(RunValues& run) { Undo(run, Command::kAll); }
void UndoAlias(RunValues& run) { Undo(run, Command::kAlias); }
void UndoGraphics(RunValues& run) { Undo(run, Command::kGraphics); }

}  // namespace quell
