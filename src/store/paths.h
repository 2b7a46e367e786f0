// DOS-style paths onto host paths.
//
// A path is an optional drive ("X:"), then names separated by backslash or
// slash.  Where its names begin, how a directory keeps a name and how long a
// host path may be are the host's own (platform/host_paths.h: drives mapped
// by QUELL_DRIVE_X on Linux, Windows' and DOS's own drives).  Each name is
// matched against its directory ignoring the case of a..z: an exact match
// wins, otherwise the first match in byte order, where the last name takes
// only a plain file and the names before it only directories, as long as one
// matches.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace quell {

struct ResolvedPath {
  // The host path, with the names as found: absolute, or relative to the
  // current directory without "." or ".." ("." for that directory itself).
  std::string host;
  std::string directory;  // host directory that holds the last name ("." for the current one)
  std::string name;       // the last name: as found, or as spelled when missing
  bool directory_missing = false;  // a directory of the path isn't there
  bool wildcard = false;           // the last name holds "*" or "?"
  EntryInfo info;                  // the entry at host (kind Missing if none)
  // The path as it was given, for the failure report of an open made with
  // this lookup.  It looks at the text that was resolved, or at a copy of
  // it kept here when that text was a temporary: an open with a
  // ResolvedPath whose caller's text has gone or changed since must not happen.
  class Spelling {
   public:
    Spelling() = default;
    // A copy views a kept text of its own, never the original's.
    Spelling(const Spelling& other) { *this = other; }
    Spelling& operator=(const Spelling& other) {
      if (this == &other) return *this;
      kept_ = other.kept_ ? std::make_unique<std::string>(*other.kept_) : nullptr;
      view_ = kept_ ? std::string_view(*kept_) : other.view_;
      return *this;
    }
    // A move takes the kept text along where it lies.
    Spelling(Spelling&&) = default;
    Spelling& operator=(Spelling&&) = default;
    // Views text that outlives the lookup.
    Spelling& operator=(std::string_view text) {
      kept_.reset();
      view_ = text;
      return *this;
    }
    // Keeps text that would not outlive the lookup.
    void Keep(std::string&& text) {
      kept_ = std::make_unique<std::string>(std::move(text));
      view_ = *kept_;
    }
    operator std::string_view() const { return view_; }

   private:
    std::string_view view_;
    std::unique_ptr<std::string> kept_;  // null while the caller's text is viewed
  } spelled;
};

// Checks the path against the naming rules and maps it onto the host.  Fails
// with 64 (malformed), 68 (no such drive) or a hardware code.  Wildcards are
// accepted only when allow_wildcards is set: in the last name they make a
// pattern, in a directory's name they leave the directory missing, as a
// search finds no directory by a pattern.
ErrorCode ResolvePath(const std::string& path, bool allow_wildcards, ResolvedPath& out);
// The same for a path made for the call (directory + name, say): its text
// is kept in out, so that out.spelled still names it afterwards.
ErrorCode ResolvePath(std::string&& path, bool allow_wildcards, ResolvedPath& out);

// The lookup of path, whose last name is name and whose directories are
// the host directory given (resolved already, and a directory when it was),
// without going over those directories again: out and code as ResolvePath
// would give them.  False, with out to be thrown away, where only the
// lookup of the whole path can tell (a pattern, the directory listing nothing).
#ifndef QUELL_DOS  // not needed there: see FindDropFile
bool ResolveInDirectory(const std::string& directory, std::string_view name, std::string_view path,
                        ResolvedPath& out, ErrorCode& code);
#endif

// The host path of name in directory ("/" the root, "." the current one).
std::string JoinHost(const std::string& directory, std::string_view name);

// "*" matches any run of characters and "?" any one, ignoring a..z case.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// Lists the plain files of the resolved directory that match its last name.
ErrorCode MatchingPlainFiles(const ResolvedPath& path, std::string* first_match,
                             std::vector<std::string>* all_matches);

// True when a plain file matches the path; a bad path or drive fails.
bool FileExists(const std::string& path);
// The same, handing back the resolved path for the open that follows.
bool FileExists(const std::string& path, ResolvedPath& resolved);

}  // namespace quell
