#include "edits/extra_files.h"

#include "base/failure.h"
#include "console/diagnostics.h"
#include "edits/drop_lines.h"
#include "store/channels.h"
#include "store/dir_lock.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "store/text.h"

namespace quell {
namespace {

enum class How : unsigned char {
  kCopy,            // the text of line `from` of the same file
  kAlias,           // the alias
  kAliasFirstWord,  // the alias up to its first blank
  kEmpty,           // nothing
  kWhenIs,          // `to` where the line, upper-cased, is the one byte `match`
  kWhenFirstIs,     // `to` where its first byte, upper-cased, is `match`
};

struct EditRow {
  ExtraFormat format;
  unsigned char line;
  bool graphics;  // made by the graphics option, else by the alias
  How how;
  unsigned char from;  // kCopy: the line copied; else the byte matched
  const char* to;
};

// Each format's rows in the order of their lines, each line once.
constexpr EditRow kEditRows[] = {
    {kDoor32Sys, 6, false, How::kCopy, 7, nullptr},  // the real name takes the alias
    {kDoor32Sys, 10, true, How::kWhenIs, '3', "1"},  // RIP becomes ANSI
    {kChainTxt, 3, false, How::kCopy, 2, nullptr},
    {kCallInfoBbs, 1, false, How::kAlias, 0, nullptr},
    {kSfDoorsDat, 2, false, How::kAlias, 0, nullptr},
    {kSfDoorsDat, 4, false, How::kAliasFirstWord, 0, nullptr},  // the first name
    {kSfDoorsDat, 34, true, How::kWhenFirstIs, 'T', "FALSE"},
    {kTriBbsSys, 2, false, How::kCopy, 19, nullptr},
    {kTriBbsSys, 20, true, How::kWhenIs, 'Y', "N"},
    {kDorInfoDef, 7, false, How::kAlias, 0, nullptr},  // the first name, then
    {kDorInfoDef, 8, false, How::kEmpty, 0, nullptr},  // the last
};

bool Blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The value one row's edit writes in a file of `count` lines that `at`
// gives, or false where it is skipped: an edit whose line, or whose source,
// the file lacks, and a blank value to copy (the table's upper slots may
// hold another file's lines).
bool EditValue(const EditRow& row, std::string_view alias, int count, ExtraLineAt at, const void* lines,
               std::string_view& value) {
  if (row.line > count) return false;
  if (row.how == How::kCopy) {
    if (row.from > count) return false;
    value = at(lines, row.from);
  } else if (row.how == How::kAlias) {
    value = alias;
  } else if (row.how == How::kAliasFirstWord) {
    value = alias.substr(0, alias.find(' '));
  } else if (row.how == How::kEmpty) {
    value = {};
  } else {
    const std::string_view text = at(lines, row.line);
    if (text.empty() || (row.how == How::kWhenIs && text.size() != 1) ||
        UpperCaseByte(static_cast<unsigned char>(text[0])) != row.from)
      return false;
    value = row.to;
  }
  return !(row.how <= How::kAliasFirstWord && Blank(value));
}

std::string_view TableLine(const void*, int number) { return Line(number); }

// Makes one row's edit on the file just loaded.
void Edit(const EditRow& row, std::string_view alias) {
  std::string_view value;
  if (EditValue(row, alias, LineCount(), TableLine, nullptr, value)) SetLine(row.line, value);
}

void AppendLine(std::string& record, std::string_view text) {
  record.append(text);
  record.append("\r\n", 2);
}

// Appends the record line "n:text" for line n of the file of `kind`;
// false, after the failure, where no record line could hold it.  The undo
// reads a line back whole, or not at all: one it couldn't read would keep
// every value of the record from coming back.
bool RecordLine(const DropDirectory& directory, int kind, int n, std::string_view text, std::string& record) {
  if (text.size() + RecordedPrefix(n) > kMaxLineLength) {
    ReportUnrecordableLine(directory, kind, n, text.size());
    Fail(kIllegalFunctionCall).Stop();
    return false;
  }
  const char prefix[] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), ':'};
  record.append(prefix + (n < 10), RecordedPrefix(n));
  AppendLine(record, text);
  return true;
}

constexpr std::string_view kDoorSysName = DropFileName(kDoorSys);
constexpr std::string_view kUserInfoName = DropFileName(kUserInfoDat);

}  // namespace

int PasswordLine(int kind, int count) {
  int line = 0;
  if (kind == kDoorSys) {
    // Another length is another layout (IcyBoard's lacks a line): its line
    // 14 may be anything.
    if (count == 31 || count >= 52) line = kDoorPassword;
  } else if (kind == kFirstExtraKind + kCallInfoBbs) {
    line = 7;
  } else if (kind == kFirstExtraKind + kSfDoorsDat || kind == kFirstExtraKind + kTriBbsSys) {
    line = 3;
  }
  return line <= count ? line : 0;
}

int PasswordToMask(int kind) {
  const int line = PasswordLine(kind, LineCount());
  if (!line) return 0;
  const std::string_view text = Line(line);
  return Blank(text) || text == kPasswordMask ? 0 : line;
}

void MaskPassword(int kind) {
  if (const int line = PasswordToMask(kind)) SetLine(line, kPasswordMask);
}

void RecordOwnLine(const DropDirectory& directory, int kind, std::string_view text, std::string& record) {
  AppendLine(record, kind == kDoorSys ? kDoorSysName : kUserInfoName);
  RecordLine(directory, kind, kind == kDoorSys ? kDoorDataPhone : kUserName, text, record);
}

int UnrecordableLine(int kind, int count, ExtraLineAt at, const void* lines) {
  for (const EditRow& row : kEditRows)
    if (row.format == FormatOf(kind) && row.line <= count &&
        at(lines, row.line).size() + RecordedPrefix(row.line) > kMaxLineLength)
      return row.line;
  return 0;
}

int PrepareExtraFiles(const DropDirectory& directory, const ExtraList& listed, const ExtraEdits& edits,
                      unsigned recorded, std::string& record, int* held) {
  int count = 0;
  for (int i = 0; i < listed.count; ++i) {
    const int kind = listed.kinds[i];
    ClearFileMissing();
    LoadDropFile(directory, kind);
    if (FileMissing()) continue;  // as a missing USERINFO.DAT is
    const ExtraFormat format = FormatOf(kind);
    NameRoom room;
    const bool section = !(recorded >> i & 1u);
    if (section) {
      if (const int line = UnrecordableLine(kind, LineCount(), TableLine, nullptr)) {
        ReportUnrecordableLine(directory, kind, line, Line(line).size());
        Fail(kIllegalFunctionCall).Stop();
        return count;
      }
      AppendLine(record, DropFileName(kind, room));
    }
    for (const EditRow& row : kEditRows)
      if (section && row.format == format && row.line <= LineCount())
        RecordLine(directory, kind, row.line, Line(row.line), record);
    for (const EditRow& row : kEditRows)
      if (row.format == format && (row.graphics ? edits.graphics : edits.alias)) Edit(row, edits.alias_text);
    if (edits.password) MaskPassword(kind);
    if (const int file = PrepareDropFile(directory, kind)) held[count++] = file;
  }
  return count;
}

void SettleListedFiles(const std::string& directory, const ExtraList& listed) {
  // With QUELL.CFG's * any file of the table may be one a cut-short save
  // left half placed: each is settled before the record is trusted.
  for (int kind = kFirstExtraKind; kind <= kLastExtraKind; ++kind) {
    if (!listed.every && !listed.Has(kind)) continue;
    NameRoom room;
    ResolvedPath found;
    std::string path = directory;
    if (ResolvePath(path.append(DropFileName(kind, room)), /*allow_wildcards=*/false, found) == 0 &&
        !found.directory_missing)
      ClearLeftovers(found.directory, found.name);
  }
}

int ExtraLinesRead(int kind, int* lines) {
  int count = 0;
  for (const EditRow& row : kEditRows) {
    if (row.format != FormatOf(kind)) continue;
    lines[count++] = row.line;
    if (row.how == How::kCopy) lines[count++] = row.from;
  }
  return count;
}

int PreviewExtraEdits(int kind, const ExtraEdits& edits, int count, ExtraLineAt at, const void* lines,
                      ExtraView* views) {
  int made = 0;
  for (const EditRow& row : kEditRows) {
    if (row.format != FormatOf(kind)) continue;
    ExtraView& view = views[made++];
    view.line = row.line;
    view.graphics = row.graphics;
    view.edited = (row.graphics ? edits.graphics : edits.alias) &&
                  EditValue(row, edits.alias_text, count, at, lines, view.value);
  }
  return made;
}

int SectionKindNamed(std::string_view record_line) {
  return record_line == kDoorSysName ? kDoorSys : record_line == kUserInfoName ? kUserInfoDat : ExtraKindNamed(record_line);
}

ExtraLine ReadExtraLine(std::string_view record_line, int& kind, int& line, std::string_view& text) {
  if (const int named = SectionKindNamed(record_line)) {
    kind = named;
    return ExtraLine::kNone;
  }
  if (kind == 0) return ExtraLine::kNone;
  std::size_t colon = 0;
  int number = 0;
  while (colon < record_line.size() && colon < 3 && record_line[colon] >= '0' && record_line[colon] <= '9')
    number = number * 10 + (record_line[colon++] - '0');
  if (colon == 0 || colon >= record_line.size() || record_line[colon] != ':') return ExtraLine::kNone;
  ExtraLine what = ExtraLine::kNone;
  if (kind < kFirstExtraKind) {  // DOOR.SYS's or USERINFO.DAT's one line, put back with the alias
    if (number == (kind == kDoorSys ? kDoorDataPhone : kUserName)) what = ExtraLine::kAlias;
  } else {
    for (const EditRow& row : kEditRows)
      if (row.format == FormatOf(kind) && row.line == number)
        what = row.graphics ? ExtraLine::kGraphics : ExtraLine::kAlias;
  }
  if (what != ExtraLine::kNone) {
    line = number;
    text = record_line.substr(colon + 1);
  }
  return what;
}

}  // namespace quell
