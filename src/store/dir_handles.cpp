#include "store/dir_handles.h"

#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/failure.h"
#include "base/failure_codes.h"
#include "base/file_notes.h"
#include "store/for_people.h"
#include "store/paths.h"

namespace quell {
namespace {

// A directory opened once.
struct Opened {
  std::string host;     // as the store names its files: JoinHost(host, name)
  std::string spelled;  // as the run spells it, for messages ("" for a link's target)
  int handle = -1;      // -1: a host without directory handles
  // The drive failed as the directory was opened: every call on its files
  // fails so, as the first path call there would.
  ErrorCode failure = 0;
  // A privileged run (root, or another user than the owner) follows only
  // its own user's and root's links there.
  bool guarded = false;
  // And takes no file with several hard links from there: someone other
  // than the run's own user could have added the second name.
  bool links_refused = false;
};

// The drop directory, the undo's second one and the targets of allowed
// links: a handful.  Made on first use and kept to the end of the run.
constexpr int kMostDirectories = 12;
Opened* g_opened = nullptr;
int g_opened_count = 0;

// What the run read, by name (upper-cased), as it was opened.
struct ReadFile {
  std::string name;
  EntryInfo info;
};
constexpr int kMostRead = 16;
ReadFile* g_read = nullptr;
int g_read_count = 0;

// A link that leads to a link, and so on: at most this many are followed.
constexpr int kMostLinks = 8;

// A host path's directory and last name, as JoinHost puts them together.
void Split(const std::string& host, std::string& dir, std::string& name) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) {
    dir.assign(1, '.');
    name = host;
    return;
  }
  dir = slash == 0 ? std::string(1, '/') : host.substr(0, slash);
  name = host.substr(slash + 1);
}

const Opened* Find(std::string_view dir) {
  for (int i = 0; i < g_opened_count; ++i)
    if (g_opened[i].host == dir) return &g_opened[i];
  return nullptr;
}

// The directory opened once that holds host, and the name in it; null
// where host lies elsewhere.  Nothing is copied on the way: the store
// asks this for every call on a file.
const Opened* DirectoryOf(const std::string& host, std::string& name) {
  const std::size_t slash = host.rfind('/');
  std::string_view dir;
  if (slash == std::string::npos) dir = ".";
  else if (slash == 0) dir = "/";
  else dir = std::string_view(host).substr(0, slash);
  const Opened* found = Find(dir);
  if (found) name.assign(host, slash == std::string::npos ? 0 : slash + 1, std::string::npos);
  return found;
}

int Handle(const Opened* dir) { return dir ? dir->handle : -1; }

bool Trusted(std::uint32_t owner) {
  const std::uint32_t me = Os().EffectiveUser();
  return owner == me || owner == 0;
}

std::string Where(const Opened& dir) { return DirectoryForPeople(dir.spelled, dir.host); }

ErrorCode Refused(std::string what) {
  ExplainNextFailure(std::move(what));
  return kPermissionDenied;
}

std::string Upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// The last name of a host path, upper-cased: the key of what was read.
std::string NameKey(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  return Upper(std::string_view(host).substr(slash == std::string::npos ? 0 : slash + 1));
}

const ReadFile* ReadAs(const std::string& key) {
  for (int i = 0; i < g_read_count; ++i)
    if (g_read[i].name == key) return &g_read[i];
  return nullptr;
}

// A name replaced or removed by the run: what was read under it is gone.
void Forget(const std::string& host) {
  if (g_read_count == 0) return;
  const std::string key = NameKey(host);
  for (int i = 0; i < g_read_count; ++i)
    if (g_read[i].name == key) {
      g_read[i] = std::move(g_read[--g_read_count]);
      return;
    }
}

// Opens host for reading or rewriting, following allowed links once each.
// `resolved` is the file opened in the end.
ErrorCode OpenFollowing(const std::string& host, OpenFor how, int& handle, EntryInfo& opened, std::string& resolved) {
  resolved = host;
  for (int depth = 0; depth <= kMostLinks; ++depth) {
    std::string name;
    const Opened* dir = DirectoryOf(resolved, name);
    std::string link;
    if (dir && dir->failure) return dir->failure;
    if (ErrorCode code = Os().OpenAt(Handle(dir), name, resolved, how, 0, handle, opened, link)) return code;
    if (handle >= 0 || !opened.symlink) {
      if (opened.kind != EntryKind::Regular) {  // a directory, a FIFO or a device took the name
        if (handle >= 0) Os().Close(handle);
        handle = -1;
        return kPathFileAccessError;
      }
      if (dir && dir->links_refused && opened.links > 1) {
        Os().Close(handle);
        handle = -1;
        return Refused(name + " in " + Where(*dir) + " has " + std::to_string(opened.links) +
                       " hard links: not used");
      }
      return 0;
    }
    if (!dir) return kPathFileAccessError;  // a host whose path calls report links (none today)
    if (dir->guarded && !Trusted(opened.link_owner)) {
      std::string owner = Os().UserName(opened.link_owner);
      if (owner.empty()) owner = std::to_string(opened.link_owner);
      return Refused(name + " in " + Where(*dir) + " is a symbolic link owned by " + owner + ": not followed");
    }
    // The link read once; the file it leads to is opened through its own
    // directory, opened once in turn.
    const std::string target = !link.empty() && link[0] == '/' ? link : JoinHost(dir->host, link);
    std::string target_dir, target_name;
    Split(target, target_dir, target_name);
    std::string real;
    if (ErrorCode code = Os().RealPath(target_dir, real)) return code;
    OpenDirectoryOnce(real, std::string());
    resolved = JoinHost(real, target_name);
  }
  return kPathFileAccessError;  // a loop of links
}

// Where host's link led at its first open, by host.
struct Followed {
  std::string link;
  std::string target;
};
constexpr int kMostFollowed = 16;
Followed* g_followed = nullptr;
int g_followed_count = 0;

void NoteFollowed(const std::string& host, const std::string& target) {
  if (host == target) return;
  if (!g_followed) g_followed = new Followed[kMostFollowed];  // kept to the end of the run
  for (int i = 0; i < g_followed_count; ++i)
    if (g_followed[i].link == host) {
      g_followed[i].target = target;
      return;
    }
  if (g_followed_count < kMostFollowed) g_followed[g_followed_count++] = {host, target};
}

}  // namespace

void OpenDirectoryOnce(const std::string& host, const std::string& spelled) {
  if (Find(host)) return;
  if (!g_opened) g_opened = new Opened[kMostDirectories];  // kept to the end of the run
  if (g_opened_count == kMostDirectories) return;  // no run opens more: its files take the path calls
  int handle = -1;
  EntryInfo info;
  const ErrorCode code = Os().OpenDirectory(host, handle, info);
  if (code != 0 || info.kind != EntryKind::Directory) {
    if (handle >= 0) Os().CloseDirectory(handle);
    if (!IsDeviceFailure(code)) return;  // not there or not open to this run: the path calls find out
    Opened& failed = g_opened[g_opened_count++];
    failed.host = host;
    failed.failure = code;
    return;
  }
  Opened& dir = g_opened[g_opened_count++];
  dir.host = host;
  dir.spelled = spelled;
  dir.handle = handle;
  const std::uint32_t me = Os().EffectiveUser();
  dir.guarded = me != kNoOwners && (me == 0 || me != info.uid);
  dir.links_refused = dir.guarded && (me != info.uid || (info.mode & 022) != 0);
}

void CloseDirectories() {
  for (int i = 0; i < g_opened_count; ++i) {
    if (g_opened[i].handle >= 0) Os().CloseDirectory(g_opened[i].handle);
    g_opened[i] = Opened{};
  }
  g_opened_count = 0;
  for (int i = 0; i < g_read_count; ++i) g_read[i] = ReadFile{};
  g_read_count = 0;
  for (int i = 0; i < g_followed_count; ++i) g_followed[i] = Followed{};
  g_followed_count = 0;
}

ErrorCode ProbeFile(const std::string& host, EntryInfo& info) {
  std::string name;
  const Opened* dir = DirectoryOf(host, name);
  if (!dir) return Os().Probe(host, info);
  if (dir->failure) return dir->failure;
  return Os().ProbeAt(dir->handle, name, host, info);
}

ErrorCode OpenFileRead(const std::string& host, int& handle, EntryInfo& opened) {
  std::string resolved;
  const ErrorCode code = OpenFollowing(host, OpenFor::Read, handle, opened, resolved);
  if (!code) NoteFollowed(host, resolved);
  return code;
}

ErrorCode OpenToLook(const std::string& host, int& handle) {
  EntryInfo opened;
  std::string resolved;
  const ErrorCode code = OpenFollowing(host, OpenFor::Read, handle, opened, resolved);
  if (code == kPermissionDenied) TheNotedFailure().next_told.clear();
  return code;
}

ErrorCode OpenFileRewrite(const std::string& host, int& handle, EntryInfo& opened) {
  std::string resolved;
  if (ErrorCode code = OpenFollowing(host, OpenFor::Rewrite, handle, opened, resolved)) return code;
  // The file rewritten is the one that was read, or none is.
  const EntryInfo* read = OpenedForReading(host);
  if (read && read->inode != 0 && (read->inode != opened.inode || read->device != opened.device)) {
    Os().Close(handle);
    handle = -1;
    std::string name;
    const Opened* dir = DirectoryOf(host, name);
    return Refused(name + (dir ? " in " + Where(*dir) : std::string()) +
                   " was replaced while the run was at work: not rewritten");
  }
  return 0;
}

ErrorCode CreateFile(const std::string& host, std::uint32_t mode, int& handle) {
  std::string name, link;
  const Opened* dir = DirectoryOf(host, name);
  EntryInfo opened;
  if (dir && dir->failure) return dir->failure;
  return Os().OpenAt(Handle(dir), name, host, OpenFor::CreateNew, mode, handle, opened, link);
}

ErrorCode LinkTarget(const std::string& host, bool link, std::string& target) {
  target = host;
  std::string name;
  if (!DirectoryOf(host, name)) {
    // Outside the directories opened once: resolved by its path, as ever.
    if (link && Os().RealPath(host, target) != 0) target = host;
    return 0;
  }
  for (int i = 0; i < g_followed_count; ++i)
    if (g_followed[i].link == host) {
      target = g_followed[i].target;
      return 0;
    }
  if (!link) return 0;
  int handle = -1;
  EntryInfo opened;
  if (ErrorCode code = OpenFollowing(host, OpenFor::Read, handle, opened, target)) return code;
  Os().Close(handle);
  NoteFollowed(host, target);
  return 0;
}

ErrorCode RemoveFile(const std::string& host) {
  Forget(host);
  std::string name;
  const Opened* dir = DirectoryOf(host, name);
  if (!dir) return Os().Remove(host);
  if (dir->failure) return dir->failure;
  return Os().RemoveAt(dir->handle, name, host);
}

namespace {

// Whether `from` lies in dir, and its name there.
bool NameIn(const Opened& dir, const std::string& from, std::string& name) {
  std::string other;
  if (DirectoryOf(from, other) != &dir) return false;
  name = std::move(other);
  return true;
}

}  // namespace

ErrorCode RenameFile(const std::string& from, const std::string& to) {
  Forget(to);
  std::string from_name, to_name;
  const Opened* dir = DirectoryOf(to, to_name);
  if (!dir || !NameIn(*dir, from, from_name)) return Os().Rename(from, to);
  if (dir->failure) return dir->failure;
  return Os().RenameAt(dir->handle, from_name, to_name, from, to);
}

ErrorCode PlaceNewFile(const std::string& from, const std::string& to, bool& placed) {
  Forget(to);
  std::string from_name, to_name;
  const Opened* dir = DirectoryOf(to, to_name);
  if (!dir || !NameIn(*dir, from, from_name)) return Os().PlaceNew(from, to, placed);
  if (dir->failure) return dir->failure;
  return Os().PlaceNewAt(dir->handle, from_name, to_name, from, to, placed);
}

ErrorCode SyncDirectoryOf(const std::string& host) {
  const Opened* dir = Find(host);
  if (!dir) return Os().SyncDirectory(host);
  if (dir->failure) return dir->failure;
  return Os().SyncDirectoryAt(dir->handle, host);
}

ErrorCode LockDirectory(const std::string& host, LockState& state, int& handle) {
  const Opened* dir = Find(host);
  if (dir && dir->failure) return dir->failure;
  if (!dir || dir->handle < 0) return Os().TryLockDirectory(host, state, handle);
  return Os().TryLockDirectoryAt(dir->handle, host, state, handle);
}

bool CheckOneNamePerFile(const std::string& host, const EntryInfo& opened) {
  std::string name;
  const Opened* dir = DirectoryOf(host, name);
  if (!dir || opened.inode == 0) return true;  // not a drop directory's, or a host that tells no identity
  const std::string key = Upper(name);
  ReadFile* same = nullptr;
  for (int i = 0; i < g_read_count; ++i) {
    ReadFile& seen = g_read[i];
    if (seen.name == key) {
      same = &seen;
      continue;
    }
    if (seen.info.inode != opened.inode || seen.info.device != opened.device) continue;
    ExplainNextFailure(seen.name + " and " + key + " in " + Where(*dir) + " are one file: neither is edited");
    return false;
  }
  if (same) {
    same->info = opened;
    return true;
  }
  if (!g_read) g_read = new ReadFile[kMostRead];  // kept to the end of the run
  if (g_read_count < kMostRead) g_read[g_read_count++] = {key, opened};
  return true;
}

void CheckOneNameOf(const std::string& host) {
  int handle = -1;
  EntryInfo opened;
  if (OpenFileRead(host, handle, opened) != 0) {
    ExplainNextFailure(std::string());  // a refused link's line: the guards of links tell it
    return;
  }
  Os().Close(handle);
  if (!CheckOneNamePerFile(host, opened)) Fail(kPermissionDenied).Stop();
}

const EntryInfo* OpenedForReading(const std::string& host) {
  if (g_read_count == 0) return nullptr;
  const ReadFile* read = ReadAs(NameKey(host));
  return read ? &read->info : nullptr;
}

}  // namespace quell
