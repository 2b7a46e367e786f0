#include "store/dir_lock.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/file_notes.h"
#include "platform/platform.h"
#include "store/dir_handles.h"
#include "store/drop_directory.h"
#include "store/drop_files.h"
#include "store/for_people.h"
#include "store/paths.h"
#include "store/save_two_steps.h"
#include "store/temp_names.h"

namespace quell {
namespace {

constexpr int kRetryMilliseconds = 50;

// The temporary names (LockedTempName) of the files that quell writes
// into a drop directory: ".quell-" and each file's stem.
struct TempName {
  char text[16];
  std::size_t size;
  constexpr std::string_view View() const { return {text, size}; }
};
// The files every run looks at; a listed drop file's leftover goes when a
// run first looks for it (ClearLeftovers).
constexpr std::size_t CountLookedAt() {
  std::size_t n = 0;
  for (const DropFileRow& row : kDropFiles) n += row.runs != 0;
  return n;
}
constexpr std::array<TempName, CountLookedAt()> MakeTempNames() {
  std::array<TempName, CountLookedAt()> names{};
  constexpr std::string_view kPrefix = ".quell-";
  std::size_t i = 0;
  for (const DropFileRow& row : kDropFiles) {
    if (!row.runs) continue;
    TempName& out = names[i++];
    out.size = 0;
    for (char c : kPrefix) out.text[out.size++] = c;
    for (char c : row.stem) out.text[out.size++] = c;
  }
  return names;
}
constexpr auto kTempNames = MakeTempNames();

// A lock held, with the directory's host name.  The name is kept in the
// lock itself: a run holds one or two, and nothing has to be made or torn
// down for them.  A longer name is not kept, and HoldsLockOn never finds
// it: files there then get names of the run's own, which is always safe.
struct HeldLock {
  static constexpr std::size_t kKept = 256;
  char host[kKept];
  std::size_t size;  // kKept or more: not kept
  int handle;
  bool Names(const std::string& directory) const {
    if (size >= kKept || directory.size() != size) return false;
    return size == 1 ? directory[0] == host[0] : std::memcmp(directory.data(), host, size) == 0;
  }
};
// The drop directory and, for an undo, the one its record names.
constexpr int kMostLocks = 2;
HeldLock g_locks[kMostLocks];
int g_lock_count = 0;

// Temporary files of a run killed in this directory: under the lock no
// other run can be writing them.  Usually there is none, and the removal
// only finds that out.
void RemoveLeftovers(const std::string& host) {
  std::string temp;
  // "." names the current directory and "/" the root; a one-letter
  // directory ("A") is a name like any other.
  if (host == "/") temp.assign(1, '/');
  else if (host != ".") temp.assign(host).push_back('/');
  const std::size_t prefix = temp.size();
  for (const TempName& temp_name : kTempNames) {
    const std::string_view name = temp_name.View();
    if (prefix == 0) {
      temp.assign(name);
    } else {
      temp.resize(prefix);
      temp.append(name);
    }
    // A failing drive ends the run; anything else that stops the removal
    // (a directory of that name, say) leaves it to the create, which then
    // takes a name of the run's own.
    const ErrorCode code = RemoveFile(temp);
    if (code != kFileNotFound && IsDeviceFailure(code)) {
      const FileNote note(FileOp::Delete, temp, temp);
      return Fail(code).Stop();
    }
  }
}

}  // namespace

void LockDropDirectory(const DropDirectory& drop) {
  const std::string& directory = drop.spelled;
  // A failing medium ends the run here.  A path that breaks the rules or
  // names a drive that isn't there is left to the loads, which report it
  // as they always have, with the file they look for.
  const ErrorCode resolved = drop.failure;
  if (IsDeviceFailure(resolved) && resolved != kDeviceUnavailable) {
    const FileNote note(FileOp::LookUp, directory);
    return Fail(resolved).Stop();
  }
  if (drop.missing) return;
  const std::string& host = drop.host;
  if (HoldsLockOn(host)) return;
  for (int waited = 0;; waited += kRetryMilliseconds) {
    LockState state = LockState::Unsupported;
    int handle = -1;
    if (ErrorCode code = LockDirectory(host, state, handle)) {
      const FileNote note(FileOp::LookUp, directory, host);
      return Fail(code).Stop();
    }
    if (state == LockState::Unsupported) {
      // A host that places new files in two steps runs one program at a
      // time: what stands there is a run's that was cut short.
      if (!PlacesInOneStep()) SettleTwoStepSaves(host);
      return;
    }
    if (state == LockState::Taken) {
      if (g_lock_count == kMostLocks) {  // no run asks for more
        Os().UnlockDirectory(handle);
        return;
      }
      HeldLock& lock = g_locks[g_lock_count++];
      lock.size = host.size();
      if (lock.size < HeldLock::kKept) std::memcpy(lock.host, host.data(), lock.size);
      lock.handle = handle;
      break;
    }
    // Another run is at work here: "Permission denied" once it takes too long.
    if (waited >= kLockWaitMilliseconds) {
      ExplainNextFailure(DirectoryForPeople(directory, host) + " is locked by another run (waited " +
                         std::to_string(kLockWaitMilliseconds / 1000) + " s)");
      return Fail(kPermissionDenied).Stop();
    }
    Os().Pause(kRetryMilliseconds);
  }
  // Under the lock no other run can be writing temporary files here: any
  // that stand there are a killed run's.
  if (PlacesInOneStep()) RemoveLeftovers(host);
  else SettleTwoStepSaves(host);
}

bool HoldsLockOn(const std::string& host_directory) {
  for (int i = 0; i < g_lock_count; ++i)
    if (g_locks[i].Names(host_directory)) return true;
  return false;
}

bool ClearLeftovers(const std::string& host, std::string_view name) {
  std::string first, second;
  if (!PlacesInOneStep()) return SettleTwoStepSave(host, name, first, second);
  if (!HoldsLockOn(host)) return false;  // the run's own temporary names there
  LockedTempName(host, name, first);
  const ErrorCode code = RemoveFile(first);
  if (code != kFileNotFound && IsDeviceFailure(code)) {
    const FileNote note(FileOp::Delete, first, first);
    Fail(code).Stop();
  }
  return false;
}

void UnlockDropDirectories() {
  // Latest first, the reverse of the order they were taken in.
  while (g_lock_count > 0) Os().UnlockDirectory(g_locks[--g_lock_count].handle);
}

}  // namespace quell
