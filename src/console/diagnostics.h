// One line on standard error for a sysop's log when a run ends in a failure
// or ends early with nothing done: the file (as spelled in QUELL.CFG or by
// default, and where it is on the host), what was being done to it, and the
// host's own reason with the failure code, e.g.
//
//   quell: cannot rewrite /srv/bbs/node1/DOOR.SYS: Read-only file system (code 70)
//
// Only when standard error is neither a terminal (the screen belongs to the
// console output) nor the null device.  Standard output, the screen and the
// exit status never change.
//
// The store notes each file operation as it starts and Fail takes a
// snapshot of the note and of the host's error (base/file_notes.h); the
// trap's end and FailUntrapped write the line from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/failure_codes.h"
#include "base/file_notes.h"
#include "platform/platform.h"
#include "store/drop_directory.h"
#include "store/for_people.h"

namespace quell {

// Writes the line for the failure noted last (for `code`), once.
void ReportFailure(ErrorCode code);

// The orderly ends worth a line: no DOOR.SYS in the drop directory ...
void ReportNoDropFile(const DropDirectory& directory, std::string_view name);
// ... a file put in place whose modification time the host refused to set
// back (host name, the code, HostErrorsKept() from before the call): the
// new content stands and the run goes on (not built for DOS) ...
void ReportTimeNotKept(const std::string& host, ErrorCode code, unsigned long kept_before);
#if defined(QUELL_DOS)
// No standard error to say them on: not even the calls are made, so the
// code segment pays nothing for them.
inline void ReportNoRecord(const DropDirectory&) {}
inline void ReportNoConfig(const std::string&) {}
inline void ReportRecordElsewhere(const std::string&, const std::string&) {}
inline void ReportNotPutBack(const DropDirectory&, int, int, int, int) {}
inline void ReportUnrecordableLine(const DropDirectory&, int, int, std::size_t) {}
#else
// ... no backup record for an undo, in the directory it was looked for in ...
void ReportNoRecord(const DropDirectory& directory);
// ... no QUELL.CFG where QUELL (or the current directory) points, and why:
// no such directory, no such file, a directory by that name ...
void ReportNoConfig(const std::string& config_path);
// ... a record whose line 1 sends the undo to another directory than the
// one it was found in (nothing is said when both are the same) ...
void ReportRecordElsewhere(const std::string& found_in, const std::string& recorded);
// ... the lines of a drop file that the undo could not put back, because
// the file ends before them (0: no line), so QUELL.DAT stays ...
void ReportNotPutBack(const DropDirectory& directory, int kind, int line_count, int lost, int also_lost);
// The words for the failure to come of an apply that refuses a listed
// file: its line `line`, of `size` bytes, is too long to be recorded whole
// (with its "n:") in a line of QUELL.DAT that an undo could read back.
void ReportUnrecordableLine(const DropDirectory& directory, int kind, int line, std::size_t size);
#endif
// Its words after the file's name, which --check gives too: "line 3 is too
// long for QUELL.DAT (...)" (not built for DOS, whose check names the code alone).
std::string UnrecordableLineText(int line, std::size_t size);
// ... and a backup record found beside the drop files (`record`: its host
// path) that was not the caller's and was written anew.
void ReportReplacedRecord(const DropDirectory& directory, const std::string& record);

struct ResolvedPath;
// ... and a drop file found in the drop directory (a DOS path) whose name
// stands there in another letter case too: the run edits the one it found,
// and a door that reads the other sees no change.
#ifdef QUELL_DOS
inline void ReportOtherSpellings(const std::string&, const ResolvedPath&) {}  // one spelling per name
#else
void ReportOtherSpellings(const std::string& directory, const ResolvedPath& found);
#endif

}  // namespace quell
