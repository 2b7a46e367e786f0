#include "store/drop_directory.h"

#include <string>

#include "base/failure.h"
#include "base/file_notes.h"
#include "platform/platform.h"
#include "store/dir_handles.h"
#include "store/paths.h"

namespace quell {
namespace {

// The length of the directory part of a DOS path that files are named
// under by plain concatenation: up to its last separator, or its drive.
std::size_t DirectoryPart(const std::string& directory) {
  const std::size_t slash = directory.find_last_of("\\/");
  if (slash != std::string::npos) return slash + 1;
  return directory.size() >= 2 && directory[1] == ':' ? 2 : 0;
}

}  // namespace

void ResolveDropDirectory(const std::string& spelled, DropDirectory& out) {
  out.spelled = spelled;
  out.host.clear();
  out.failure = 0;
  out.missing = true;
  const std::size_t end = DirectoryPart(spelled);
  out.whole = end == spelled.size();
#if !defined(_WIN32) && !defined(QUELL_DOS)
  if (end == 0) {
    // The current directory, which a POSIX host names ".": nothing to look up.
    out.host.assign(1, '.');
    out.missing = false;
    OpenDirectoryOnce(out.host, spelled);
    return;
  }
#endif
  // The directory itself: "C:\BBS\NODE1\" as "C:\BBS\NODE1\.", "C:" as "C:.".
  std::string path(spelled, 0, end);
  path += '.';
  ResolvedPath dir;
  out.failure = ResolvePath(path, /*allow_wildcards=*/false, dir);
  if (out.failure != 0 || dir.directory_missing || dir.info.kind != EntryKind::Directory) return;
  out.host = std::move(dir.host);
  out.missing = false;
  OpenDirectoryOnce(out.host, spelled);  // its files are opened relative to it from now on
}

DropDirectory UnresolvedDropDirectory(const std::string& spelled) {
  DropDirectory out;
  out.spelled = spelled;
  return out;
}

std::string DropFilePath(const DropDirectory& directory, std::string_view name) {
  std::string path;
  path.reserve(directory.spelled.size() + name.size());
  path.append(directory.spelled).append(name);
  return path;
}

bool FindDropFile(const DropDirectory& directory, std::string_view name, const std::string& path,
                  ResolvedPath& found) {
#ifdef QUELL_DOS
  // DOS looks a whole path up with one call as well: the lookup of the
  // path itself costs the disk nothing more, and the code segment less.
  (void)directory;
  (void)name;
  return FileExists(path, found);
#else
  if (!directory.whole || directory.missing) return FileExists(path, found);
  const FileNote note(FileOp::LookUp, path);
  ErrorCode code = 0;
  if (!ResolveInDirectory(directory.host, name, path, found, code)) return FileExists(path, found);
  if (code != 0) {
    Fail(code).Stop();
    return false;
  }
  return found.info.kind == EntryKind::Regular;
#endif
}

}  // namespace quell
