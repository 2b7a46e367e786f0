#include "edits/backup_record.h"

#include "console/failure.h"
#include "store/channels.h"
#include "store/paths.h"
#include "store/text.h"

namespace quell {

bool WriteBackupRecord(const ResolvedPath& found, const BackupRecord& record) {
  // The open reuses the lookup that found the name, unless it was a pattern.
  if (found.wildcard) OpenForWriting(std::string(std::string_view(found.spelled)), kDropChannel);
  else OpenForWriting(found, kDropChannel);
  for (int n = 1; n <= kRecordLines; ++n) WriteTextLine(kDropChannel, record.Value(n));
  if (!record.more.empty()) WriteTextBytes(kDropChannel, record.more);
  // Only this channel: the drop files held meanwhile still wait for it.  A
  // record that failed to reach the disk must not count as made (a 53 past
  // the open ends the run like any other code).
  return PlaceFile(HoldFile(kDropChannel));
}

namespace {

// Values as a door kit may leave them: blanks at the end and the case of
// letters don't count (TrimRight and UpperCase of each, compared in place).
bool SameValue(std::string_view a, std::string_view b) {
  std::size_t n = a.size(), m = b.size();
  while (n > 0 && a[n - 1] == ' ') --n;
  while (m > 0 && b[m - 1] == ' ') --m;
  if (n != m) return false;
  if (std::string_view(a.data(), n) == std::string_view(b.data(), n)) return true;  // the usual answer, at once
  for (std::size_t i = 0; i < n; ++i)
    if (UpperCaseByte(static_cast<unsigned char>(a[i])) != UpperCaseByte(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

int ReadRecordLines(const ResolvedPath& found, std::string& bytes, LineSpan* spans, int most, int needed) {
  // An open that failed with 53 ends at the first read (52); any failure
  // after it ends the run, so the record never counts as read when it wasn't.
  OpenForReading(found, kDropChannel);
  const int n = AtEndOfFile(kDropChannel) ? 0 : ReadTextLines(kDropChannel, bytes, spans, most);
  if (n < needed) {
    std::string past_end;
    ReadTextLine(kDropChannel, past_end);
  }
  CloseFile(kDropChannel);
  return n;
}

bool RecordFitsCaller(const ResolvedPath& found, const BackupRecord& now, int door_lines) {
  constexpr int kJudged = kRecordName;  // the lines that tell whose record it is
  std::string bytes;
  LineSpan spans[kJudged];
  const int n = ReadRecordLines(found, bytes, spans, kJudged, 0);
  if (n < kJudged || door_lines < kDoorAlias) return true;
  auto line = [&](int number) {
    const LineSpan& span = spans[number - 1];
    return std::string_view(bytes.data() + span.offset, span.size);
  };
  return RecordIsCallers(line(kRecordAlias), line(kRecordName), now.alias, now.name);
}

bool RecordIsCallers(std::string_view record_alias, std::string_view record_name, std::string_view alias_now,
                     std::string_view name_now) {
  // The caller's alias, and the name as the BBS wrote it or as an earlier
  // run of this session left it (the alias).
  return SameValue(record_alias, alias_now) && (SameValue(name_now, record_name) || SameValue(name_now, record_alias));
}

void CheckRecordReadable(const std::string& path) {
  EndRunOnNotFound(true);
  OpenForReading(path, kDropChannel);
  CloseFile(kDropChannel);
  EndRunOnNotFound(false);
}

}  // namespace quell
