// The extra drop files (store/extra_names.h): what the editor changes in
// each, and their part of the record.
//
// After the record's five lines, each extra file present at an apply of the
// caller's session has a section: a line with its name, then a line
// "n:text" for each line n that the edits may change and the file has,
// holding that line's text as that apply loaded it.  A file gets its section
// at the first apply that finds it; the sections before stay as they are.  A
// value line always starts with a digit, so none can be taken for a name;
// anything else there is passed over.
//
// DOOR.SYS has a section of its own, "DOOR.SYS" and "13:text", only where
// an apply gave line 13 the alias (a copy of line 10, as WWIV writes it):
// a record without it reads as before, and an older build passes it over.
// USERINFO.DAT has one, "USERINFO.DAT" and "1:text", where its line 1 as
// loaded wasn't the record's name (line 3): the undo puts that line back
// there in place of the name.  Both come before the listed files'
// sections, so that an older build never takes their lines for a listed
// file's.
#pragma once

#include <string>
#include <string_view>

#include "store/drop_directory.h"
#include "store/extra_names.h"

namespace quell {

// What the run does to the extra files it lists.
struct ExtraEdits {
  bool alias = false;     // the alias applies to DOOR.SYS
  bool graphics = false;  // the graphics option is on
  std::string_view alias_text;  // DOOR.SYS line 36 as loaded
  bool password = false;        // QUELL.CFG's P
};

// Loads each listed file that is there, appends its section to `record`
// (the record's text after its five lines) unless its bit in `recorded`
// (by its place in `listed`) says the record has one, makes its edits and
// writes it whole, held for PlaceFile: the numbers held go to held[0..],
// their count is the result.  A file whose section would hold a line that
// no record line could (UnrecordableLine) fails with kIllegalFunctionCall
// before it is written.
int PrepareExtraFiles(const DropDirectory& directory, const ExtraList& listed, const ExtraEdits& edits,
                      unsigned recorded, std::string& record, int* held);

// Appends the section of DOOR.SYS (kind kDoorSys: line 13) or of
// USERINFO.DAT (line 1) to `record`: the name, then the line as loaded
// (`text`).  A text that no record line could hold fails with
// kIllegalFunctionCall, as a listed file's line does.
void RecordOwnLine(const DropDirectory& directory, int kind, std::string_view text, std::string& record);

// The bytes before a recorded line's text in its record line: "n:".
inline constexpr std::size_t RecordedPrefix(int line) { return line >= 10 ? 3 : 2; }

// What a run cut short left of the listed files in directory goes, or
// takes its file's place (store/channels.h, ClearLeftovers).
void SettleListedFiles(const std::string& directory, const ExtraList& listed);

// For a look that changes nothing: the lines the edits of a file of `kind`
// read or write (at most kMostExtraLinesRead, to lines[0..], their count
// the result); and each line an edit of such a file may write, in the
// order of their lines (to views[0..], at most kMostExtraChanges, their
// count the result), `edited` where an apply with `edits` writes `value`
// there, in a file of `count` lines that `at` gives (each value lives as
// long as the lines and the alias).
inline constexpr int kMostExtraLinesRead = 4, kMostExtraChanges = 3;
using ExtraLineAt = std::string_view (*)(const void* lines, int number);
struct ExtraView {
  int line;
  bool graphics;  // a graphics line, else a name line
  bool edited;
  std::string_view value;
};
int ExtraLinesRead(int kind, int* lines);
int PreviewExtraEdits(int kind, const ExtraEdits& edits, int count, ExtraLineAt at, const void* lines,
                      ExtraView* views);

// The kind a record line names a section of: kDoorSys or kUserInfoDat
// for their own, an extra kind, or 0.
int SectionKindNamed(std::string_view record_line);
// The one rule of the apply and --check for a file of `kind` and `count`
// lines (`at` gives them) whose section a record is to gain: the first line
// it would record that no record line could hold with its "n:" before it
// (kMaxLineLength), 0 when each fits.
int UnrecordableLine(int kind, int count, ExtraLineAt at, const void* lines);

// The caller's password, which QUELL.CFG's P masks.  Its text goes nowhere
// but out of the file: no record line holds it and no undo puts it back (no
// BBS reads it back from a text drop file).
inline constexpr std::string_view kPasswordMask = "PASSWORD";  // Renegade's placeholder
// The line of a file of `kind` and `count` lines that holds the password
// (DOOR.SYS line 14 in its 31-line and 52-line layouts), 0 where it has none.
int PasswordLine(int kind, int count);
// The password line that P replaces in the table's file of `kind` (loaded):
// there, not blank, not kPasswordMask already; 0 where there is none.
int PasswordToMask(int kind);
// Replaces that line, if there is one, by kPasswordMask.
void MaskPassword(int kind);

enum class ExtraLine : unsigned char { kNone, kAlias, kGraphics };
// What a record line after the five is: the name of an extra file (its kind
// to `kind`), a recorded line of the file named last (`kind` as it was, its
// number to `line` and its text to `text`) or neither (kNone).
ExtraLine ReadExtraLine(std::string_view record_line, int& kind, int& line, std::string_view& text);

}  // namespace quell
