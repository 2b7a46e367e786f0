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
// The store notes each file operation as it starts (cheaply: nothing is
// formatted unless a failure comes); Fail takes a snapshot of the note and of
// the host's reason; ErrorTrap and FailUntrapped write the line.
#pragma once

#include <string>
#include <string_view>

#include "console/failure_codes.h"
#include "platform/platform.h"

namespace quell {

enum class FileOp : unsigned char {
  None,
  LookUp,   // a directory search (FileExists)
  OpenRead,
  Write,    // an open for writing whose path is not resolved yet
  Rewrite,  // an open for writing of a file that is there
  Create,   // an open for writing of a file that is not
  Replace,  // a finished new file put in place of the original
  Read,     // on a channel: its file is the one it was opened on
  Put,      // on a channel
  Close,    // on a channel
  Delete,
  Input,    // standard input
};

class FileNote;

namespace diagnostics_detail {
// What the store is doing now: an operation on a path while `path` is set,
// else the channel used last.
struct Doing {
  FileOp op = FileOp::None;
  int channel = 0;
  const FileNote* path = nullptr;
};
extern Doing g_doing;
void NoteChannelOpen(const FileNote& note);
}  // namespace diagnostics_detail

// Notes a file operation on a path for as long as the object lives; made at
// the top of the operation, whose arguments the views look at.  An open
// names a channel: the channel's later reads, writes and close then name
// the same file (the note keeps its own copy of both paths).
class FileNote {
 public:
  FileNote(FileOp op, std::string_view dos_path, std::string_view host_path = {}, int channel = 0,
           unsigned long kept_before = HostErrorsKept())
      : op_(op),
        channel_(channel),
        dos_(dos_path),
        host_(host_path),
        kept_(kept_before),
        before_(diagnostics_detail::g_doing) {
    diagnostics_detail::g_doing = {op, channel, this};
    if (channel) diagnostics_detail::NoteChannelOpen(*this);
  }
  ~FileNote() { diagnostics_detail::g_doing = before_; }
  FileNote(const FileNote&) = delete;
  FileNote& operator=(const FileNote&) = delete;

  FileOp op() const { return op_; }
  int channel() const { return channel_; }
  std::string_view dos() const { return dos_; }
  std::string_view host() const { return host_; }
  // Host errors kept before the operation began: not its own.
  unsigned long kept_before() const { return kept_; }

 private:
  FileOp op_;
  int channel_;
  std::string_view dos_;
  std::string_view host_;
  unsigned long kept_;
  diagnostics_detail::Doing before_;
};

// A read, write or close on a channel: a few stores, as it comes once a line.
inline void NoteChannelUse(FileOp op, int channel) { diagnostics_detail::g_doing = {op, channel, nullptr}; }

// Fails with the failure of putting a finished file in place, named by
// that file (rewritten in place, created, or replacing the original); the
// host's reason is among those kept after `kept_before`.
void FailPlacing(ErrorCode code, bool in_place, bool created, const std::string& host, unsigned long kept_before);

// Called by Fail: keeps what was being done and the host's reason for the
// failure, before anything else can change them.  A code 52 that follows a
// code 53 the trap let pass keeps the 53: the failed open is the cause.
void NoteFailure(ErrorCode code);
// Writes the line for the failure noted last (for `code`), once.
void ReportFailure(ErrorCode code);
// A failure that the caller tells in its own words, made just before it
// calls Fail: the line is then "quell: " + what + " (code N)".
void ExplainNextFailure(std::string what);
// A directory as the run was given it and where it is on the host, ended
// by the host's separator: "/srv/bbs/node1/", or "C:\BBS\NODE1\ (/srv/bbs/node1/)".
std::string DirectoryForPeople(const std::string& dos_directory, const std::string& host_directory);

// The orderly ends worth a line: no DOOR.SYS in the drop directory ...
void ReportNoDropFile(const std::string& directory, std::string_view name);
#if defined(QUELL_DOS)
// No standard error to say them on: not even the calls are made, so the
// code segment pays nothing for them.
inline void ReportNoRecord(const std::string&) {}
inline void ReportNoConfig(const std::string&) {}
inline void ReportRecordElsewhere(const std::string&, const std::string&) {}
inline void ReportNotPutBack(const std::string&, int, int, int, int) {}
#else
// ... no backup record for an undo, in the directory it was looked for in ...
void ReportNoRecord(const std::string& directory);
// ... no QUELL.CFG where QUELL (or the current directory) points, and why:
// no such directory, no such file, a directory by that name ...
void ReportNoConfig(const std::string& config_path);
// ... a record whose line 1 sends the undo to another directory than the
// one it was found in (nothing is said when both are the same) ...
void ReportRecordElsewhere(const std::string& found_in, const std::string& recorded);
// ... the lines of a drop file that the undo could not put back, because
// the file ends before them (0: no line), so QUELL.DAT stays ...
void ReportNotPutBack(const std::string& directory, int kind, int line_count, int lost, int also_lost);
#endif
// ... and a backup record found beside the drop files (`record`: its host
// path) that was not the caller's and was written anew.
void ReportReplacedRecord(const std::string& directory, const std::string& record);

struct ResolvedPath;
// ... and a drop file found in the drop directory (a DOS path) whose name
// stands there in another letter case too: the run edits the one it found,
// and a door that reads the other sees no change.
#ifdef QUELL_DOS
inline void ReportOtherSpellings(const std::string&, const ResolvedPath&) {}  // one spelling per name
#else
void ReportOtherSpellings(const std::string& directory, const ResolvedPath& found);
#endif

// Back to a fresh start (for tests that run the logic in-process).
void ResetDiagnostics();

}  // namespace quell
