// The drop file being edited, held whole as numbered lines.
//
// The table is never cleared: loading a file of n lines overwrites slots 1..n
// and leaves the slots above as the previous load left them.  A save writes
// slots 1..LineCount(), each followed by the line end its slot was loaded
// with: an LF where the line ended at a lone LF, CR LF otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/drop_directory.h"
#include "store/drop_files.h"
#include "store/line_ends.h"

namespace quell {

inline constexpr int kLineSlots = 60;

enum DropFileKind : int { kDoorSys = 1, kUserInfoDat = 2 };

// Slot n, 1..60.  The view holds until the table next changes.
std::string_view Line(int n);
// The slot keeps its line end: the text is written back with it.
void SetLine(int n, std::string_view text);
int LineCount();
// The end slot n's line goes back with (a lone CR's is CR LF).
LineEnd LineEndOf(int n);
// While on, a load clears no leftovers of a run cut short: --check loads
// through the same path and must leave the node as it found it.
void LoadsOnlyLook(bool on);
bool FileMissing();
void ClearFileMissing();

// The most bytes a drop file may hold, NUL bytes counted: 60 lines of
// 32,768 (the longest line and its CR LF).  No larger file fits the line
// rules, so one is refused from its size before any of it is read.
inline constexpr std::uint64_t kMostDropFileBytes = std::uint64_t{kLineSlots} * 32768;
// The size guard of a load, asked of the file open on `handle` (the open
// file's own size, not a second look at its path): 0, kOutOfStringSpace
// for a file of more than kMostDropFileBytes, or the failure of asking.
// `size` gets the size told.  --check asks the same.
ErrorCode DropFileSizeGuard(int handle, std::uint64_t& size);
// The words of that refusal: "is N bytes, more than 1,966,080 (60 lines of
// 32,768)" (not built for DOS, whose check names the code alone).
std::string TooLargeText(std::uint64_t size);

// Loads DOOR.SYS (kind 1), an extra file (store/extra_names.h) or
// USERINFO.DAT (any other kind) of the drop directory.  A file that isn't
// there sets FileMissing; one larger than kMostDropFileBytes fails with
// kOutOfStringSpace before any of it is read, one of more than 60 lines
// with kTooManyLines before anything is stored.
void LoadDropFile(const DropDirectory& directory, int kind);
// Whether the extra file of `kind` is in the drop directory, looked up as
// its load looks: what a run cut short left of it cleared first (but where
// the loads only look).  For ExtraList::AddThere.
bool ExtraFileThere(int kind, const DropDirectory& directory);

struct ResolvedPath;
// Told of each drop file that a load found, before it is opened (control/
// hands in the report of other spellings of its name beside it; not built
// for DOS, which writes no log).
using DropFileFound = void (*)(const std::string& directory, const ResolvedPath& found);
void OnDropFileFound(DropFileFound hook);
void SaveDropFile(const DropDirectory& directory, int kind);
// Writes the file as SaveDropFile does but puts nothing in place yet: the
// number of the held file for PlaceFile (src/store/channels.h), 0 when the
// save failed and the run went on.
int PrepareDropFile(const DropDirectory& directory, int kind);

// The same for a directory spelled as a DOS path ending in a backslash, or
// empty, that was not looked up: each file is looked up whole.
void LoadDropFile(const std::string& directory, int kind);
void SaveDropFile(const std::string& directory, int kind);

// Back to an empty table (for tests that run the logic in-process).
void ResetLineTable();

}  // namespace quell
