#include "edits/backup_record.h"

#include "console/failure.h"
#include "edits/extra_files.h"
#include "store/channels.h"
#include "store/extra_names.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "store/text.h"

namespace quell {

bool WriteBackupRecord(const ResolvedPath& found, const BackupRecord& record, bool whole) {
  // The open reuses the lookup that found the name, unless it was a pattern.
  if (found.wildcard) OpenForWriting(std::string(std::string_view(found.spelled)), kDropChannel);
  else OpenForWriting(found, kDropChannel);
  if (!whole) {
    for (int n = 1; n <= kRecordLines; ++n) WriteTextLine(kDropChannel, record.Value(n));
    if (record.door32) WriteTextBytes(kDropChannel, kDoor32ModeLine);
  }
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

Whose WhoseRecord(int record_lines, std::string_view record_alias, std::string_view record_name,
                  std::string_view mode_line, const CallerNow& now) {
  if (record_lines >= kRecordName && RecordFromDoor32(record_lines, mode_line) != now.door32) return Whose::kAnothers;
  if (record_lines < kRecordName || !(now.has_name || now.has_user_name)) return Whose::kUntold;
  const std::string_view name = now.has_name ? now.name : now.user_name;
  // The name as the BBS wrote it, or as an earlier run of the session left
  // it: the alias, where the record holds one that could have gone in.
  const bool named = SameValue(name, record_name) ||
                     (record_alias.find_first_not_of(' ') != std::string_view::npos && SameValue(name, record_alias));
  return named && (!now.has_alias || SameValue(record_alias, now.alias)) ? Whose::kCallers : Whose::kAnothers;
}

void TakeFoundRecord(const ResolvedPath& found, const CallerNow& now, const ExtraList& listed, bool door_line,
                     FoundRecord& out, std::string& bytes) {
  // Three lines and the mode line tell whose it is; the sections matter
  // only to a run that may add one, and only in a record that is kept.
  const bool sections = listed.count || door_line;
  const int most = sections ? kMostRecordLines : kRecordMode;
  LineSpan spans[kMostRecordLines] = {};  // a line not read is empty
  const int n = ReadRecordLines(found, bytes, spans, most, 0);
  auto line = [&](int number) {
    const LineSpan& span = spans[number - 1];
    return std::string_view(bytes.data() + span.offset, span.size);
  };
  out.whose = n < kRecordName ? Whose::kUntold
                              : WhoseRecord(n, line(kRecordAlias), line(kRecordName), line(kRecordMode), now);
  unsigned named = 0;
  for (int number = kRecordLines + 1; number <= n && number <= most; ++number) {
    const int kind = SectionKindNamed(line(number));
    if (kind == kDoorSys) named |= kRecordedDoorSys;
    named |= ListedBit(listed, kind);
  }
  out.recorded = KeptSections(out.whose, n, named);
}

unsigned ListedBit(const ExtraList& listed, int kind) {
  unsigned bits = 0;
  for (int i = 0; i < listed.count; ++i)
    if (kind && listed.kinds[i] == kind) bits |= 1u << i;
  return bits;
}

unsigned KeptSections(Whose whose, int record_lines, unsigned named) {
  if (whose == Whose::kAnothers) return 0;
  return record_lines < kRecordLines || record_lines > kMostRecordLines ? ~0u : named;
}

void CheckRecordReadable(const std::string& path) {
  EndRunOnNotFound(true);
  OpenForReading(path, kDropChannel);
  CloseFile(kDropChannel);
  EndRunOnNotFound(false);
}

}  // namespace quell
