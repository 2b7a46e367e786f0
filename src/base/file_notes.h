// What the store is doing to which file, noted as each operation starts
// (cheaply: nothing is formatted unless a failure comes), and the snapshot
// that a failure takes of it.  The report made from the snapshot, in words
// for a sysop's log, is console/diagnostics'.
#pragma once

#include <string>
#include <string_view>

#include "base/failure_codes.h"
#include "base/host_errors.h"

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

namespace notes_detail {
// What the store is doing now: an operation on a path while `path` is set,
// else the channel used last.
struct Doing {
  FileOp op = FileOp::None;
  int channel = 0;
  const FileNote* path = nullptr;
};
extern Doing g_doing;
void NoteChannelOpen(const FileNote& note);
}  // namespace notes_detail

// Notes a file operation on a path for as long as the object lives; made at
// the top of the operation, whose arguments the views look at.  An open
// names a channel: the channel's later reads, writes and close then name
// the same file (the note keeps its own copy of both paths).
class FileNote {
 public:
  FileNote(FileOp op, std::string_view dos_path, std::string_view host_path = {}, int channel = 0,
           unsigned long kept_before = HostErrorsKept())
      : op_(op), channel_(channel), dos_(dos_path), host_(host_path), kept_(kept_before), before_(notes_detail::g_doing) {
    notes_detail::g_doing = {op, channel, this};
    if (channel) notes_detail::NoteChannelOpen(*this);
  }
  ~FileNote() { notes_detail::g_doing = before_; }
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
  notes_detail::Doing before_;
};

// A read, write or close on a channel: a few stores, as it comes once a line.
inline void NoteChannelUse(FileOp op, int channel) { notes_detail::g_doing = {op, channel, nullptr}; }

// True while an open on a path is under way (read, write, rewrite, create).
bool NotingAnOpen();

// The failure noted last, as Fail found it.
struct NotedFailure {
  ErrorCode code = 0;
  FileOp op = FileOp::None;
  FileOp opened = FileOp::None;  // for an operation on a channel: how it was opened
  std::string dos;
  std::string host;
  bool has_host_error = false;  // the host gave the failure: its error number
  unsigned long host_error = 0;
  std::string told;       // the caller's own words for the whole failure
  std::string next_told;  // ... for the failure to come
  bool reported = false;
};
// Made by the first failure: a run without one never builds it.
NotedFailure& TheNotedFailure();

// Called by Fail: keeps what was being done and the host's error for the
// failure, before anything else can change them.  A code 52 that follows a
// code 53 the trap let pass keeps the 53: the failed open is the cause.
void NoteFailure(ErrorCode code);
// A failure that the caller tells in its own words, made just before it
// calls Fail: the line is then "quell: " + what + " (code N)".
void ExplainNextFailure(std::string what);

// Back to a fresh start (for tests that run the logic in-process).
void ResetFileNotes();

}  // namespace quell
