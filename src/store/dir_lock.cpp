#include "store/dir_lock.h"

#include <array>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "platform/platform.h"
#include "store/channels.h"
#include "store/paths.h"

namespace quell {
namespace {

constexpr int kRetryMilliseconds = 50;

// The temporary names (LockedTempName) of the files that quell writes
// into a drop directory.
constexpr std::string_view kTempNames[] = {".DOOR.SYS.quell", ".USERINFO.DAT.quell", ".QUELL.DAT.quell"};

struct HeldLock {
  std::string host;  // the directory, as ResolvePath names it
  int handle = -1;
};
// The drop directory and, for an undo, the one its record names.
constexpr int kMostLocks = 2;
#if !defined(__clang__)  // clang 14 can't make it at compile time
constinit
#endif
    std::array<HeldLock, kMostLocks> g_locks;
int g_lock_count = 0;

// The directory part of a DOS path that files are named under by plain
// concatenation, as a path of the directory itself: "C:\BBS\NODE1\" gives
// "C:\BBS\NODE1\.", "C:" gives "C:.", "" and a bare prefix give ".".
std::string DirectoryOf(const std::string& directory) {
  const std::size_t slash = directory.find_last_of("\\/");
  std::size_t end = slash == std::string::npos ? 0 : slash + 1;
  if (end == 0 && directory.size() >= 2 && directory[1] == ':') end = 2;
  std::string path;
  path.reserve(end + 1);
  path.append(directory, 0, end).push_back('.');
  return path;
}

// Temporary files of a run killed in this directory: under the lock no
// other run can be writing them.  Usually there is none, and the removal
// only finds that out.
void RemoveLeftovers(const std::string& host) {
  std::string temp;
  if (host.size() != 1 || host[0] != '.') temp.assign(host).append(host == "/" ? "" : "/");
  const std::size_t prefix = temp.size();
  for (std::string_view name : kTempNames) {
    temp.resize(prefix);
    temp.append(name);
    // A failing drive ends the run; anything else that stops the removal
    // (a directory of that name, say) leaves it to the create, which then
    // takes a name of the run's own.
    const ErrorCode code = Os().Remove(temp);
    if (IsDeviceFailure(code)) return Fail(code);
  }
}

}  // namespace

void LockDropDirectory(const std::string& directory) {
  ResolvedPath dir;
  const std::string path = DirectoryOf(directory);
#ifndef _WIN32
  if (path.size() == 1) {
    // The current directory, which a POSIX host names "." (Windows host
    // paths are always whole): nothing to look up.
    dir.host.assign(1, '.');
  } else
#endif
  {
    const ErrorCode resolved = ResolvePath(path, /*allow_wildcards=*/false, dir);
    // A failing drive ends the run here; a path that breaks the rules is
    // left to the loads, which report it as they always have.
    if (IsDeviceFailure(resolved)) return Fail(resolved);
    if (resolved != 0 || dir.directory_missing || dir.info.kind != EntryKind::Directory) return;
  }
  if (HoldsLockOn(dir.host)) return;
  for (int waited = 0;; waited += kRetryMilliseconds) {
    LockState state = LockState::Unsupported;
    int handle = -1;
    if (ErrorCode code = Os().TryLockDirectory(dir.host, state, handle)) return Fail(code);
    if (state == LockState::Unsupported) return;
    if (state == LockState::Taken) {
      if (g_lock_count == kMostLocks) {  // no run asks for more
        Os().UnlockDirectory(handle);
        return;
      }
      HeldLock& lock = g_locks[static_cast<std::size_t>(g_lock_count++)];
      lock.host = std::move(dir.host);
      lock.handle = handle;
      break;
    }
    // Another run is at work here: "Permission denied" once it takes too long.
    if (waited >= kLockWaitMilliseconds) return Fail(kPermissionDenied);
    Os().Pause(kRetryMilliseconds);
  }
  RemoveLeftovers(g_locks[static_cast<std::size_t>(g_lock_count - 1)].host);
}

bool HoldsLockOn(const std::string& host_directory) {
  for (int i = 0; i < g_lock_count; ++i)
    if (g_locks[static_cast<std::size_t>(i)].host == host_directory) return true;
  return false;
}

void UnlockDropDirectories() {
  // Latest first, the reverse of the order they were taken in.
  while (g_lock_count > 0) {
    HeldLock& lock = g_locks[static_cast<std::size_t>(--g_lock_count)];
    Os().UnlockDirectory(lock.handle);
    lock.host.clear();
  }
}

}  // namespace quell
