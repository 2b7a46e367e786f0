// QUELL.DAT: the values from before the first edit, five lines of CR LF text
// with nothing else, each line one whole value.
#pragma once

#include <string>

#include "edits/drop_lines.h"

namespace quell {

inline constexpr const char* kBackupName = "QUELL.DAT";

struct BackupRecord {
  std::string drop_directory;  // kRecordDirectory
  std::string alias;           // kRecordAlias: DOOR.SYS line 36
  std::string name;            // kRecordName: DOOR.SYS line 10
  std::string graphics;        // kRecordGraphics: DOOR.SYS line 20
  std::string user_graphics;   // kRecordUserGraphics: USERINFO.DAT line 4, empty without it

  // The value of record line n, 1..kRecordLines.
  std::string& Value(int n);
  const std::string& Value(int n) const { return const_cast<BackupRecord*>(this)->Value(n); }
};

// Writes the record at path; it appears whole, and never in place of a
// record that appeared meanwhile (the first one stays).
void WriteBackupRecord(const std::string& path, const BackupRecord& record);

}  // namespace quell
