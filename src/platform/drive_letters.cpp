// Where a path begins on a host of drive letters (Windows, DOS).
#include <algorithm>

#include "platform/host_paths.h"
#include "platform/platform.h"

namespace quell {
namespace {

bool OnDrive(const std::string& host, char drive) {
  return host.size() >= 3 && host[0] == '/' && (host[1] & 0xDF) == drive && host[2] == ':' &&
         (host.size() == 3 || host[3] == '/');
}

}  // namespace

ErrorCode DriveLetterPaths::Start(char drive, bool rooted, PathStart& start) const {
  std::string& full = start.full;
  if (drive == 0) {
    // The current directory's drive: ".." stops at its root, and a leading
    // separator starts there.
    if (ErrorCode code = Os().CurrentDirectory(full)) return code;
    start.floor = std::min(full.size(), full.find('/', 1));
    if (rooted) full.resize(start.floor);
    return 0;
  }
  std::string root(3, '/');
  root[1] = drive;
  root[2] = ':';
  EntryInfo info;
  if (ErrorCode code = Os().Probe(root, info)) return code;
  if (info.kind != EntryKind::Directory) return kDeviceUnavailable;
  start.floor = 3;
  if (!rooted) {
    // "X:NAME" goes on from the drive's own current directory.  A host that
    // keeps one only for the current drive has it for that drive alone.
    ErrorCode code = Os().DriveDirectory(drive, full);
    if (!code && !OnDrive(full, drive)) code = Os().CurrentDirectory(full);
    if (code) return code;
    if (OnDrive(full, drive)) return 0;
  }
  full.swap(root);
  return 0;
}

}  // namespace quell
