#include "edits/backup_record.h"

#include "console/diagnostics.h"
#include "console/failure.h"
#include "store/channels.h"
#include "store/paths.h"
#include "store/text.h"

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

bool WriteBackupRecord(const std::string& path, const BackupRecord& record) {
  OpenForWriting(path, kDropChannel);
  for (int n = 1; n <= kRecordLines; ++n) WriteTextLine(kDropChannel, record.Value(n));
  // Only this channel: the drop files held meanwhile still wait for it.  A
  // record that failed to reach the disk must not count as made.
  EndRunOnNotFound(true);
  const bool placed = PlaceFile(HoldFile(kDropChannel));
  EndRunOnNotFound(false);
  return placed;
}

namespace {

// Values as a door kit may leave them: blanks at the end and the case of
// letters don't count.
bool SameValue(std::string_view a, std::string_view b) { return UpperCase(TrimRight(a)) == UpperCase(TrimRight(b)); }

}  // namespace

bool RecordFitsCaller(const ResolvedPath& found, const BackupRecord& now, int door_lines) {
  OpenForReading(found, kDropChannel);
  // An open that failed with 53 ends at the first read (52); from here on
  // a failure must not let the record count as read.
  EndRunOnNotFound(true);
  constexpr int kJudged = kRecordName;  // the lines that tell whose record it is
  std::string lines[kJudged];
  int n = 0;
  while (n < kJudged && !AtEndOfFile(kDropChannel)) ReadTextLine(kDropChannel, lines[n++]);
  CloseFile(kDropChannel);
  EndRunOnNotFound(false);
  if (n < kJudged || door_lines < kDoorAlias) return true;
  const std::string& alias = lines[kRecordAlias - 1];
  // The caller's alias, and the name as the BBS wrote it or as an earlier
  // run of this session left it (the alias).
  return SameValue(alias, now.alias) &&
         (SameValue(now.name, lines[kRecordName - 1]) || SameValue(now.name, alias));
}

void CheckRecordReadable(const std::string& path) {
  const FileNote note(FileOp::OpenRead, path);
  ResolvedPath resolved;
  ErrorCode code = ResolvePath(path, /*allow_wildcards=*/false, resolved);
  int handle = -1;
  if (!code && (resolved.directory_missing || resolved.info.kind != EntryKind::Regular))
    code = kPathFileAccessError;
  if (!code && (code = Os().OpenRead(resolved.host, handle)) && !IsDeviceFailure(code))
    code = kPathFileAccessError;
  if (code) return Fail(code);
  Os().Close(handle);
}

}  // namespace quell
