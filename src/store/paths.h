// DOS-style paths onto host paths.
//
// A path is an optional drive ("X:"), then names separated by backslash or
// slash.  Drive X is the host directory named by QUELL_DRIVE_X; without a
// drive, a leading separator is the host root and anything else starts at the
// current directory (and its host path stays relative to it).  Each name is
// matched against its directory ignoring the case of a..z: an exact match
// wins, otherwise the first match in byte order, where the last name takes
// only a plain file and the names before it only directories, as long as one
// matches.
#pragma once

#include <string>
#include <string_view>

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
  // this lookup.  It looks at the text that was resolved: an open with a
  // ResolvedPath whose text has gone or changed since must not happen.
  std::string_view spelled;
};

// Checks the path against the naming rules and maps it onto the host.  Fails
// with 64 (malformed), 68 (no such drive) or a hardware code.  Wildcards are
// accepted only when allow_wildcards is set: in the last name they make a
// pattern, in a directory's name they leave the directory missing, as a
// search finds no directory by a pattern.
ErrorCode ResolvePath(const std::string& path, bool allow_wildcards, ResolvedPath& out);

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
