#include "edits/backup_record.h"

#include "store/channels.h"

namespace quell {

std::string& BackupRecord::Value(int n) {
  switch (n) {
    case kRecordDirectory:
      return drop_directory;
    case kRecordAlias:
      return alias;
    case kRecordName:
      return name;
    case kRecordGraphics:
      return graphics;
    default:
      return user_graphics;
  }
}

void WriteBackupRecord(const std::string& path, const BackupRecord& record) {
  OpenForWriting(path, kDropChannel);
  for (int n = 1; n <= kRecordLines; ++n) WriteTextLine(kDropChannel, record.Value(n));
  // Only this channel: the drop files held meanwhile still wait for it.
  CloseFile(kDropChannel);
}

}  // namespace quell
