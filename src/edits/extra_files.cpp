#include "edits/extra_files.h"

#include <string_view>

#include "edits/drop_lines.h"
#include "store/channels.h"
#include "store/line_table.h"
#include "store/text.h"

namespace quell {
namespace {

enum class How : unsigned char {
  kCopy,            // the text of line `from` of the same file
  kAlias,           // the alias
  kAliasFirstWord,  // the alias up to its first blank
  kEmpty,           // nothing
  kWhenIs,          // `to` where the line, upper-cased, is `match`
  kWhenFirstIs,     // `to` where its first byte, upper-cased, is match[0]
};

struct EditRow {
  ExtraFormat format;
  unsigned char line;
  bool graphics;
  How how;
  unsigned char from;
  const char* match;
  const char* to;
};

// Each format's rows in the order of their lines, each line once.
constexpr EditRow kEditRows[] = {
    {kDoor32Sys, 6, false, How::kCopy, 7, nullptr, nullptr},  // the real name takes the alias
    {kDoor32Sys, 10, true, How::kWhenIs, 0, "3", "1"},        // RIP becomes ANSI
    {kChainTxt, 3, false, How::kCopy, 2, nullptr, nullptr},
    {kCallInfoBbs, 1, false, How::kAlias, 0, nullptr, nullptr},
    {kSfDoorsDat, 2, false, How::kAlias, 0, nullptr, nullptr},
    {kSfDoorsDat, 4, false, How::kAliasFirstWord, 0, nullptr, nullptr},  // the first name
    {kSfDoorsDat, 34, true, How::kWhenFirstIs, 0, "T", "FALSE"},
    {kTriBbsSys, 2, false, How::kCopy, 19, nullptr, nullptr},
    {kTriBbsSys, 20, true, How::kWhenIs, 0, "Y", "N"},
    {kDorInfoDef, 7, false, How::kAlias, 0, nullptr, nullptr},  // first name, then
    {kDorInfoDef, 8, false, How::kEmpty, 0, nullptr, nullptr},  // last name
};

// Makes one row's edit on the file just loaded; an edit whose line, or whose
// source, the file lacks is skipped, and so is a blank value to copy (the
// table's upper slots may hold another file's lines).
void Edit(const EditRow& row, const ExtraEdits& edits) {
  const int count = LineCount();
  if (row.line > count) return;
  std::string value;
  switch (row.how) {
    case How::kCopy:
      if (row.from > count) return;
      value = Line(row.from);
      break;
    case How::kAlias:
      value = edits.alias_text;
      break;
    case How::kAliasFirstWord:
      value = edits.alias_text.substr(0, edits.alias_text.find(' '));
      break;
    case How::kEmpty:
      break;
    case How::kWhenIs:
      if (UpperCase(Line(row.line)) != row.match) return;
      value = row.to;
      break;
    case How::kWhenFirstIs: {
      const std::string_view text = Line(row.line);
      if (text.empty() || UpperCaseByte(static_cast<unsigned char>(text[0])) != row.match[0]) return;
      value = row.to;
      break;
    }
  }
  if ((row.how == How::kCopy || row.how == How::kAlias || row.how == How::kAliasFirstWord) &&
      TrimRight(value).empty())
    return;
  SetLine(row.line, value);
}

const EditRow* RowFor(int kind, int line) {
  for (const EditRow& row : kEditRows)
    if (row.format == FormatOf(kind) && row.line == line) return &row;
  return nullptr;
}

}  // namespace

void PrepareExtraFiles(const std::string& directory, ExtraKindSet listed, const ExtraEdits& edits,
                       std::vector<std::string>& record, std::vector<int>& held) {
  for (int kind = kFirstExtraKind; kind <= kLastExtraKind; ++kind) {
    if (!(listed & ExtraKindBit(kind))) continue;
    ClearFileMissing();
    LoadDropFile(directory, kind);
    if (FileMissing()) continue;  // as a missing USERINFO.DAT is
    const ExtraFormat format = FormatOf(kind);
    record.push_back(DropFileName(kind));
    for (const EditRow& row : kEditRows)
      if (row.format == format && row.line <= LineCount())
        record.push_back(std::to_string(row.line) + ':' + std::string(Line(row.line)));
    for (const EditRow& row : kEditRows)
      if (row.format == format && (row.graphics ? edits.graphics : edits.alias)) Edit(row, edits);
    if (const int file = PrepareDropFile(directory, kind)) held.push_back(file);
  }
}

std::vector<RecordedLine> ReadExtraSections(const std::vector<std::string>& more) {
  std::vector<RecordedLine> lines;
  int kind = 0;
  for (const std::string& text : more) {
    if (const int named = ExtraKindNamed(text)) {
      kind = named;
      continue;
    }
    if (kind == 0) continue;
    std::size_t colon = 0;
    int line = 0;
    while (colon < text.size() && colon < 3 && text[colon] >= '0' && text[colon] <= '9')
      line = line * 10 + (text[colon++] - '0');
    if (colon == 0 || colon >= text.size() || text[colon] != ':') continue;
    const EditRow* row = RowFor(kind, line);
    if (!row) continue;
    lines.push_back({kind, line, row->graphics, text.substr(colon + 1)});
  }
  return lines;
}

}  // namespace quell
