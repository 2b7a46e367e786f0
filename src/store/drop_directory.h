// The drop directory of a run, looked up once.
//
// The run keeps the directory as QUELL.CFG or the record spells it (a DOS
// path, empty or ending in a backslash).  It is resolved where the run
// first looks into it, and every file of it (the drop files, the record)
// is then looked up by its name in that host directory, with the rules of
// a whole path: letter case ignored where the host keeps it, 8.3 names on
// DOS, the host's longest path checked for each file's full path.
#pragma once

#include <string>
#include <string_view>

#include "base/failure_codes.h"

namespace quell {

struct ResolvedPath;

struct DropDirectory {
  std::string spelled;  // as the run keeps it: for messages, and each file's DOS path
  // The host form of the directory that holds its files ("." the current
  // one); empty when it could not be resolved or isn't there.
  std::string host;
  ErrorCode failure = 0;  // why the lookup failed, reported by the use that meets it
  bool missing = true;    // no directory there (or not resolved yet)
  // Each file's name follows spelled directly: false when spelled ends in
  // something other than a separator or a drive ("C:\BBS" names files "C:\BBSDOOR.SYS").
  bool whole = false;
};

// Looks the directory up, without failing: what goes wrong is kept in
// failure for the lock and the loads, which report it as they always have.
void ResolveDropDirectory(const std::string& spelled, DropDirectory& out);
// A value that was never looked up: each file is looked up whole.
DropDirectory UnresolvedDropDirectory(const std::string& spelled);

// The DOS path of a file of the directory, as messages name it.
std::string DropFilePath(const DropDirectory& directory, std::string_view name);

// Whether a plain file of that name is there, as FileExists(path, found)
// tells it for path, DropFilePath(directory, name), which must outlive found.
bool FindDropFile(const DropDirectory& directory, std::string_view name, const std::string& path,
                  ResolvedPath& found);

}  // namespace quell
