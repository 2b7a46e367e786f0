// QUELL.DAT: the values from before the first edit, five lines of CR LF text,
// each line one whole value; after them, only when the run edits extra drop
// files, their original lines (edits/extra_files.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "edits/drop_lines.h"
#include "store/drop_files.h"
#include "store/extra_names.h"

namespace quell {

struct ResolvedPath;

inline constexpr const char* kBackupName = RecordFile().name.data();  // the table's names end in a NUL

struct BackupRecord {
  std::string drop_directory;  // kRecordDirectory
  std::string alias;           // kRecordAlias: DOOR.SYS line 36
  std::string name;            // kRecordName: DOOR.SYS line 10
  std::string graphics;        // kRecordGraphics: DOOR.SYS line 20
  std::string user_graphics;   // kRecordUserGraphics: USERINFO.DAT line 4, empty without it
  std::string more;  // the lines after kRecordLines, each with its CR LF
  bool door32 = false;  // made from DOOR32.SYS: its mode line follows the five

  // The value of record line n, 1..kRecordLines.
  std::string& Value(int n) { return this->*Line(n); }
  const std::string& Value(int n) const { return this->*Line(n); }

  // The member that holds record line n.
  static constexpr std::string BackupRecord::*Line(int n) {
    switch (n) {
      case kRecordDirectory:
        return &BackupRecord::drop_directory;
      case kRecordAlias:
        return &BackupRecord::alias;
      case kRecordName:
        return &BackupRecord::name;
      case kRecordGraphics:
        return &BackupRecord::graphics;
      default:
        return &BackupRecord::user_graphics;
    }
  }
};

// Writes the record at the path found, in place of the one there or as a new file;
// it appears whole, and a new one never in place of a file that appeared
// meanwhile (the first one stays).  With `whole`, record.more is all of it
// (a kept record as read, and the sections it gains), not what follows the
// five values.  Any failure once the record is written
// ends the run, code 53 too.  True when this record now stands at path,
// false when the name was taken first (CheckRecordReadable says by what).
bool WriteBackupRecord(const ResolvedPath& found, const BackupRecord& record, bool whole = false);

struct LineSpan;
// The one reader of a record: opens the one at `found`, reads at most
// `most` lines of it into bytes (spans tell where each is) and closes it;
// the count of lines read, or most + 1 when there are more.  A record of
// fewer than `needed` lines fails as the read of a line past its end does.
int ReadRecordLines(const ResolvedPath& found, std::string& bytes, LineSpan* spans, int most, int needed);

// Who is on now, as the drop files this apply loaded tell it: what a record
// found beside them is judged by.  The apply fills it from DOOR.SYS and
// USERINFO.DAT; a node whose caller's name comes from another file fills
// the same fields from that file's lines.
struct CallerNow {
  bool has_alias = false;  // the file has its alias line (DOOR.SYS line 36; then its name line too) ...
  std::string_view alias;  // ... as loaded
  bool has_name = false;   // the file has its name line (DOOR.SYS line 10) ...
  std::string_view name;   // ... as loaded
  bool has_user_name = false;  // USERINFO.DAT is there, with its line 1 ...
  std::string_view user_name;  // ... as loaded
  bool door32 = false;  // the lines are DOOR32.SYS's (7 the alias, 6 the name)
};

enum class Whose : unsigned char { kUntold, kCallers, kAnothers };

// The one rule of whose a record is, for the apply and for --check, from
// its count of lines and its alias (line 2) and name (line 3), blanks at
// the end and letter case aside.  With the alias line, the record's alias
// must be the caller's and the name line its name or its alias (an earlier
// run of the session put the alias there); without it, the name line
// alone decides, and without that USERINFO.DAT line 1 (the record's name
// is put back there too).  Untold, and kept, for a record of fewer than
// three lines or when none of these lines is there.  A record made from
// the other source (by its line kRecordMode, `mode_line`) is another caller's:
// its values belong in other files.
Whose WhoseRecord(int record_lines, std::string_view record_alias, std::string_view record_name,
                  std::string_view mode_line, const CallerNow& now);

// Whether record line kRecordMode says the record was made from DOOR32.SYS.
inline bool RecordFromDoor32(int record_lines, std::string_view mode_line) {
  return record_lines >= kRecordMode && mode_line == kDoor32ModeLine.substr(0, kDoor32ModeLine.size() - 2);
}

// The most lines of a record that a run reads: five, and the sections of a
// run that lists as many extra files as it may.
inline constexpr int kMostRecordLines = 64;

struct ExtraList;
// The bit of a listed file of `kind` by its place in `listed` (0 for a kind
// not listed, and for 0), as KeptSections takes the files a record names.
unsigned ListedBit(const ExtraList& listed, int kind);

// The one rule of the apply and --check for which listed files' sections
// a record found beside the drop files keeps as they are (bits by place in
// the run's list; the others it gains): none in a record written anew
// (another caller's), every one in a record that takes no more (fewer than
// five lines, or more than kMostRecordLines), else those it names
// (`named`).  A run that finds no record keeps none.
unsigned KeptSections(Whose whose, int record_lines, unsigned named);

// A record found by an apply, as the apply takes it.
struct FoundRecord {
  Whose whose = Whose::kUntold;
  // The listed files (bits by their place in the run's list) whose sections
  // it keeps (KeptSections), and kRecordedDoorSys for DOOR.SYS's own: those
  // add none.  None where no record was found.
  unsigned recorded = 0;
};
inline constexpr unsigned kRecordedDoorSys = 1u << kMostExtraFiles;  // past the listed files' bits

// Reads the record found at `found` into `bytes` (its lines, each with its
// end) and judges it for the caller `now`; where it is kept and the run
// lists extra files (`listed`) or records DOOR.SYS's line 13 (`door_line`),
// reads it whole to tell which of them it has sections for.  A record of
// fewer than five lines, or of more than a run reads, takes no more.  A
// failure while it is read ends the run, also a code 53 after the open.
void TakeFoundRecord(const ResolvedPath& found, const CallerNow& now, const ExtraList& listed, bool door_line,
                     FoundRecord& out, std::string& bytes);

// Ends the run unless what bears the record's name (in any letter case) is
// a plain file that opens for reading: code 75 for anything else there (a
// link that leads nowhere, a directory), the open's own code otherwise.
void CheckRecordReadable(const std::string& path);

}  // namespace quell
