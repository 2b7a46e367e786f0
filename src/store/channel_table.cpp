// The channel table: channels 1..255, each made on its first open, the
// opens for reading, the close of every channel and the end of the run.
#include <string>
#include <vector>

#include "base/file_notes.h"
#include "base/compiler.h"
#include "base/failure.h"
#include "platform/platform.h"
#include "store/channel_state.h"
#include "store/channels.h"
#include "store/dir_handles.h"
#include "store/dir_lock.h"
#include "store/paths.h"

namespace quell::store_detail {

int g_highest = 0;

QUELL_CONSTINIT OwnedState g_state;

// The channel's state, made on first use, for an open.
Channel* Make(int channel) {
  Channel*& slot = g_state.channels[static_cast<std::size_t>(channel)];
  if (!slot) {
    if (g_highest == 0) {
      slot = &g_state.first;
    } else {
      slot = new Channel();  // owned by g_state
    }
    if (channel > g_highest) g_highest = channel;
  }
  return slot;
}

void Reset(Channel& ch) {
  ch.mode = Mode::Closed;
  ch.name.clear();
  ch.handle = -1;
  ch.count = ch.pos = 0;
  ch.at_end = ch.physical_end = ch.broken = ch.create_new = ch.in_place = ch.reshaped = false;
  ch.keep_time = FileTime{};
  ch.temp.clear();
  ch.target.clear();
  ch.directory.clear();
  ch.pending.clear();
  std::string().swap(ch.room);  // a long line's room goes back to the heap
#ifndef QUELL_DOS
  ch.opened = EntryInfo{};
#endif
}

// Closes the handle and drops the new file, leaving the original untouched.
void Abandon(Channel& ch) {
  if (ch.handle >= 0) Os().Close(ch.handle);
  if (!ch.temp.empty()) RemoveFile(ch.temp);
  Reset(ch);
}

// Whether two host names are one file: a name relative to the current
// directory is compared with an absolute one as the absolute name it stands for.
bool SameHostName(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const bool a_absolute = !a.empty() && a[0] == '/';
  const bool b_absolute = !b.empty() && b[0] == '/';
  if (a_absolute == b_absolute) return false;
  const std::string& relative = a_absolute ? b : a;
  const std::string& absolute = a_absolute ? a : b;
  std::string cwd;
  if (Os().CurrentDirectory(cwd) != 0) return false;
  if (relative == ".") return absolute == cwd;
  return absolute == JoinHost(cwd, relative);
}

bool OpenOnOtherChannel(const std::string& name, const Channel* except, bool writers_only) {
  for (int n = 1; n <= g_highest; ++n) {
    const Channel* ch = g_state.channels[static_cast<std::size_t>(n)];
    if (ch && ch != except && ch->mode != Mode::Closed && (!writers_only || ch->mode == Mode::Writing) &&
        SameHostName(ch->name, name))
      return true;
  }
  return false;
}

// A closed channel's state for an open, made on first use; nullptr once the
// failure is reported (52: no such channel, 55: already open).
Channel* ClaimForOpen(int channel) {
  if (channel < 1 || channel > kChannels) {
    Fail(kBadFileNumber).Stop();
    return nullptr;
  }
  const Channel* ch = Lookup(channel);
  if (ch && ch->mode != Mode::Closed) {
    Fail(kFileAlreadyOpen).Stop();
    return nullptr;
  }
  return Make(channel);
}

}  // namespace quell::store_detail

namespace quell {
using namespace store_detail;

void OpenForReading(const std::string& path, int channel) {
  const FileNote note(FileOp::OpenRead, path);
  if (!ClaimForOpen(channel)) return;  // the channel's failures come before the path's
  ResolvedPath resolved;
  if (ErrorCode code = ResolvePath(path, /*allow_wildcards=*/false, resolved)) return Fail(code).Stop();
  OpenForReading(resolved, channel);
}

void OpenForReading(const ResolvedPath& resolved, int channel) {
  const FileNote note(FileOp::OpenRead, resolved.spelled, resolved.host, channel);
  Channel* ch = ClaimForOpen(channel);
  if (!ch) return;
  if (resolved.directory_missing) return Fail(kPathNotFound).Stop();
  // A link that leads nowhere, a directory or a device bears the name: no
  // file to read there.
  if (resolved.info.kind == EntryKind::Missing && !resolved.info.symlink) return Fail(kFileNotFound).Stop();
  if (resolved.info.kind != EntryKind::Regular) return Fail(kPathFileAccessError).Stop();
  if (OpenOnOtherChannel(resolved.host, ch, /*writers_only=*/true)) return Fail(kFileAlreadyOpen).Stop();
  int handle = -1;
#ifdef QUELL_DOS
  if (ErrorCode code = Os().OpenRead(resolved.host, handle)) return Fail(code).Stop();
#else
  EntryInfo opened;
  if (ErrorCode code = OpenFileRead(resolved.host, handle, opened)) return Fail(code).Stop();
  if (!CheckOneNamePerFile(resolved.host, opened)) {
    Os().Close(handle);
    return Fail(kPermissionDenied).Stop();
  }
#endif
  ch->mode = Mode::Reading;
  ch->name = resolved.host;
  ch->handle = handle;
#ifndef QUELL_DOS
  ch->opened = opened;
#endif
}

void CloseFile(int channel) {
  NoteChannelUse(FileOp::Close, channel);
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode == Mode::Closed) return;
  if (ch->mode == Mode::Reading) {
    const ErrorCode code = Os().Close(ch->handle);
    Reset(*ch);
    if (code) Fail(code).Stop();
    return;
  }
  CloseWriting(*ch);
}

int ReadingHandle(int channel) {
  const Channel* ch = Lookup(channel);
  return ch && ch->mode == Mode::Reading ? ch->handle : -1;
}

void BreakWritingChannels() {
  for (int channel = 1; channel <= g_highest; ++channel) {
    Channel* ch = Lookup(channel);
    if (ch && ch->mode == Mode::Writing) ch->broken = true;
  }
}

void CloseAllFiles() {
  for (int channel = 1; channel <= g_highest; ++channel) CloseFile(channel);
  // The end of the run: nothing held is put in place any more, and other
  // runs may have the drop directory.
  DropHeldFiles();
  UnlockDropDirectories();
  CloseDirectories();
}

bool HostFileOpen(const std::string& host_path) {
  return OpenOnOtherChannel(host_path, nullptr, /*writers_only=*/false);
}

void DeleteFile(const std::string& path) {
  const FileNote note(FileOp::Delete, path);
  ResolvedPath resolved;
  std::vector<std::string> matches;
  ErrorCode code = ResolvePath(path, /*allow_wildcards=*/true, resolved);
  if (!code) code = MatchingPlainFiles(resolved, nullptr, &matches);
  if (code) return Fail(code).Stop();
  if (matches.empty()) return Fail(kFileNotFound).Stop();
  for (const std::string& host : matches)
    if (HostFileOpen(host)) return Fail(kFileAlreadyOpen).Stop();
  for (const std::string& host : matches) {
    EntryInfo info;
    if ((code = ProbeFile(host, info))) return Fail(code).Stop();
    if (info.kind == EntryKind::Regular && (info.mode & 0222) == 0) return Fail(kPathFileAccessError).Stop();
    if ((code = RemoveFile(host))) return Fail(code).Stop();
  }
}

}  // namespace quell
