// The directories a run works in, each opened once, and the store's calls
// on the files in them.
//
// A door may change its node directory while a run is at work there: swap
// a drop file for a link, plant a hard link.  So the drop directory (and
// the undo's second one, and the directory an allowed link leads to) is
// opened once, as a handle, and every open, create, rename and removal of
// a file in it goes relative to that handle, never through a final link.
// What is checked is the file that was opened, not what the name was at an
// earlier look.  A host path outside those directories takes the path
// calls, as before.  DOS, which has neither links nor owners, keeps the
// path calls.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quell {

#ifdef QUELL_DOS
inline void OpenDirectoryOnce(const std::string&, const std::string&) {}
inline void CloseDirectories() {}
inline ErrorCode ProbeFile(const std::string& host, EntryInfo& info) { return Os().Probe(host, info); }
inline ErrorCode RemoveFile(const std::string& host) { return Os().Remove(host); }
inline ErrorCode RenameFile(const std::string& from, const std::string& to) { return Os().Rename(from, to); }
inline ErrorCode SyncDirectoryOf(const std::string& host) { return Os().SyncDirectory(host); }
inline ErrorCode LockDirectory(const std::string& host, LockState& state, int& handle) {
  return Os().TryLockDirectory(host, state, handle);
}
inline ErrorCode CreateFile(const std::string& host, std::uint32_t mode, int& handle) {
  return Os().OpenWrite(host, WriteOpen::CreateNew, mode, handle);
}
inline ErrorCode PlaceNewFile(const std::string& from, const std::string& to, bool& placed) {
  return Os().PlaceNew(from, to, placed);
}
inline ErrorCode LinkTarget(const std::string& host, bool, std::string& target) {
  target = host;
  return 0;
}
inline ErrorCode OpenToLook(const std::string& host, int& handle) { return Os().OpenRead(host, handle); }
#else
// Opens the host directory once, for this run: later calls on its files go
// relative to it.  `spelled` names it in messages ("" for a directory a
// link leads to).  Nothing fails here: a directory that can't be opened is
// left to the calls on its files, which report it as they always have.
void OpenDirectoryOnce(const std::string& host, const std::string& spelled);
// Closes them all (the end of the run).
void CloseDirectories();

// Probe, relative to the directory that holds host where it was opened.
ErrorCode ProbeFile(const std::string& host, EntryInfo& info);
// Opens a file for reading or rewriting: a final link is followed only
// where it is allowed (a privileged run follows only its own user's and
// root's), once, and the file it leads to is opened through the same
// checks.  The file opened must be a plain file; in a privileged run one
// with more than one hard link is refused (code 70, with its line), unless
// only the run's own user may add names to its directory.  opened
// describes the file opened.
ErrorCode OpenFileRead(const std::string& host, int& handle, EntryInfo& opened);
ErrorCode OpenFileRewrite(const std::string& host, int& handle, EntryInfo& opened);
// Creates a new file that must not exist yet (no link followed).
ErrorCode CreateFile(const std::string& host, std::uint32_t mode, int& handle);
// The file that host names for a save: where the run's open of it was led
// by a final link, that file; else, where a look found a link (`link`), the
// file it leads to, resolved now through the same checks; else host.
ErrorCode LinkTarget(const std::string& host, bool link, std::string& target);
ErrorCode RemoveFile(const std::string& host);
// From and to in one directory.
ErrorCode RenameFile(const std::string& from, const std::string& to);
ErrorCode PlaceNewFile(const std::string& from, const std::string& to, bool& placed);
// The directory synced through its handle.
ErrorCode SyncDirectoryOf(const std::string& host);
// The lock of a directory, taken on its handle.
ErrorCode LockDirectory(const std::string& host, LockState& state, int& handle);

// Two names the run edits that are one file (the same device and inode):
// the second one to be opened is refused, as one of them would lose its
// edit.  False (the failure's line told) when host, a file of a drop
// directory just opened as `opened`, is another name of a file the run
// read before.
bool CheckOneNamePerFile(const std::string& host, const EntryInfo& opened);
// The same guard for a run that reads host its own way (--check): host is
// opened as a read opens it and checked so; a refusal fails with 70.  An
// open that fails is left to that run's own read to tell.
void CheckOneNameOf(const std::string& host);
// Opens a file only to look at it (--check), through the same checks as
// OpenFileRead: a link that a privileged run doesn't follow is not read.
// A refusal's words are dropped: the guards asked beside it tell them.
ErrorCode OpenToLook(const std::string& host, int& handle);
// The file that the run read at host, as it was opened: null when none was.
const EntryInfo* OpenedForReading(const std::string& host);
#endif

}  // namespace quell
