#include "store/dir_lock.h"

#include <vector>

#include "console/failure.h"
#include "platform/platform.h"
#include "store/channels.h"
#include "store/paths.h"

namespace quell {
namespace {

constexpr int kRetryMilliseconds = 50;

// The files that quell writes into a drop directory.
constexpr const char* kWrittenNames[] = {"DOOR.SYS", "USERINFO.DAT", "QUELL.DAT"};

struct HeldLock {
  std::string host;  // the directory, as ResolvePath names it
  int handle;
};
std::vector<HeldLock> g_locks;

// The directory part of a DOS path that files are named under by plain
// concatenation, as a path of the directory itself: "C:\BBS\NODE1\" gives
// "C:\BBS\NODE1\.", "C:" gives "C:.", "" and a bare prefix give ".".
std::string DirectoryOf(const std::string& directory) {
  const std::size_t slash = directory.find_last_of("\\/");
  std::size_t end = slash == std::string::npos ? 0 : slash + 1;
  if (end == 0 && directory.size() >= 2 && directory[1] == ':') end = 2;
  return directory.substr(0, end) + ".";
}

// Temporary files of a run killed in this directory: under the lock no
// other run can be writing them.
void RemoveLeftovers(const std::string& host) {
  for (const char* name : kWrittenNames) {
    const std::string temp = LockedTempName(host, name);
    EntryInfo info;
    if (ErrorCode code = Os().Probe(temp, info)) return Fail(code);
    // Whatever file stands there (Windows may call it hidden); a failure
    // leaves it to the create, which then takes another name.
    if (info.kind == EntryKind::Regular || info.kind == EntryKind::Other) Os().Remove(temp);
  }
}

}  // namespace

void LockDropDirectory(const std::string& directory) {
  ResolvedPath dir;
  const ErrorCode resolved = ResolvePath(DirectoryOf(directory), /*allow_wildcards=*/false, dir);
  // A failing drive ends the run here; a path that breaks the rules is left
  // to the loads, which report it as they always have.
  if (IsDeviceFailure(resolved)) return Fail(resolved);
  if (resolved != 0 || dir.directory_missing || dir.info.kind != EntryKind::Directory) return;
  if (HoldsLockOn(dir.host)) return;
  for (int waited = 0;; waited += kRetryMilliseconds) {
    LockState state = LockState::Unsupported;
    int handle = -1;
    if (ErrorCode code = Os().TryLockDirectory(dir.host, state, handle)) return Fail(code);
    if (state == LockState::Unsupported) return;
    if (state == LockState::Taken) {
      g_locks.push_back({dir.host, handle});
      break;
    }
    // Another run is at work here: "Permission denied" once it takes too long.
    if (waited >= kLockWaitMilliseconds) return Fail(kPermissionDenied);
    Os().Pause(kRetryMilliseconds);
  }
  RemoveLeftovers(dir.host);
}

bool HoldsLockOn(const std::string& host_directory) {
  for (const HeldLock& lock : g_locks)
    if (lock.host == host_directory) return true;
  return false;
}

void UnlockDropDirectories() {
  // Latest first, the reverse of the order they were taken in.
  while (!g_locks.empty()) {
    Os().UnlockDirectory(g_locks.back().handle);
    g_locks.pop_back();
  }
}

}  // namespace quell
