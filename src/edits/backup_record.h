// QUELL.DAT: the values from before the first edit, five lines of CR LF text,
// each line one whole value; after them, only when the run edits extra drop
// files, their original lines (edits/extra_files.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "edits/drop_lines.h"
#include "store/drop_files.h"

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
// meanwhile (the first one stays).  Any failure once the record is written
// ends the run, code 53 too.  True when this record now stands at path,
// false when the name was taken first (CheckRecordReadable says by what).
bool WriteBackupRecord(const ResolvedPath& found, const BackupRecord& record);

struct LineSpan;
// The one reader of a record: opens the one at `found`, reads at most
// `most` lines of it into bytes (spans tell where each is) and closes it;
// the count of lines read, or most + 1 when there are more.  A record of
// fewer than `needed` lines fails as the read of a line past its end does.
int ReadRecordLines(const ResolvedPath& found, std::string& bytes, LineSpan* spans, int most, int needed);

// Whether the record found at `found` may stay for this run: it belongs to
// the caller whose DOOR.SYS values (as loaded) `now` holds, or it can't be
// told (a DOOR.SYS of `door_lines` < 36, a record of fewer than three
// lines).  Its first three lines are read: a failure ends the run, also
// a code 53 after the open.
bool RecordFitsCaller(const ResolvedPath& found, const BackupRecord& now, int door_lines);

// The rule RecordFitsCaller applies to the lines it reads: the record's
// alias (line 2) and name (line 3) against DOOR.SYS's alias and name now,
// blanks at the end and letter case aside.
bool RecordIsCallers(std::string_view record_alias, std::string_view record_name, std::string_view alias_now,
                     std::string_view name_now);

// Ends the run unless what bears the record's name (in any letter case) is
// a plain file that opens for reading: code 75 for anything else there (a
// link that leads nowhere, a directory), the open's own code otherwise.
void CheckRecordReadable(const std::string& path);

}  // namespace quell
