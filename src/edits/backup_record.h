// QUELL.DAT: the values from before the first edit, five lines of CR LF text
// with nothing else, each line one whole value.
#pragma once

#include <string>

namespace quell {

inline constexpr const char* kBackupName = "QUELL.DAT";

struct BackupRecord {
  std::string drop_directory;  // line 1
  std::string alias;           // line 2: DOOR.SYS line 36
  std::string name;            // line 3: DOOR.SYS line 10
  std::string graphics;        // line 4: DOOR.SYS line 20
  std::string user_graphics;   // line 5: USERINFO.DAT line 4, empty without it
};

void WriteBackupRecord(const std::string& path, const BackupRecord& record);

}  // namespace quell
