#include "edits/backup_record.h"

#include "store/channels.h"

namespace quell {

void WriteBackupRecord(const std::string& path, const BackupRecord& record) {
  OpenForWriting(path, kDropChannel);
  for (const std::string* value :
       {&record.drop_directory, &record.alias, &record.name, &record.graphics, &record.user_graphics})
    WriteTextLine(kDropChannel, *value);
  CloseAllFiles();
}

}  // namespace quell
