// The saves: the open of a file for writing, which decides at run time how
// its new content goes in place (a new file beside it, or the original
// rewritten in place where no new file may replace it), the end of the
// writing, the files held for a later PlaceFile, and the placing by the way
// the build and the host have (save_one_step.cpp, save_two_steps.cpp,
// save_in_place.cpp).
#include <string>
#include <utility>

#include "base/file_notes.h"
#include "base/failure.h"
#include "platform/platform.h"
#include "store/channel_state.h"
#include "store/channels.h"
#include "store/dir_handles.h"
#include "store/paths.h"
#include "store/save_two_steps.h"

namespace quell::store_detail {
namespace {

int g_held_count = 0;
#ifndef QUELL_DOS
TimeNotKept g_time_hook = nullptr;
bool g_time_told = false;  // this run said so once: the same file system refuses them all
#endif

}  // namespace

void KeepTime(int handle, const FileTime& time, const std::string& host) {
  if (!time.Known()) return;
#ifdef QUELL_DOS
  (void)host;
  Os().SetModifiedTime(handle, time);  // no log to tell a refusal in
#else
  const unsigned long kept = HostErrorsKept();
  const ErrorCode code = Os().SetModifiedTime(handle, time);
  if (code && g_time_hook && !g_time_told) {
    g_time_told = true;
    g_time_hook(host, code, kept);
  }
#endif
}

FixedName CreateUnderFixedName(Channel& ch, std::uint32_t mode, int& handle, ErrorCode& code) {
  // Two names for one file (a link from DOOR.SYS to USERINFO.DAT, say):
  // the new file held for the first is no leftover.
  const int attempts = HeldTemp(ch.temp) ? 0 : 2;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    code = CreateFile(ch.temp, mode, handle);
    if (code == 0) return FixedName::kMade;
    EntryInfo info;
    if (ProbeFile(ch.temp, info) != 0 || info.kind == EntryKind::Missing) {
      ch.temp.clear();
      return FixedName::kFailed;
    }
    if (info.kind == EntryKind::Directory || RemoveFile(ch.temp) != 0) break;
  }
  return FixedName::kTaken;
}

namespace {

// Creates the new file beside the original, under the name in ch.temp, as
// the host places files.  Returns its code on failure (ch.temp is empty then).
ErrorCode CreateTemp(Channel& ch, const std::string& directory, const std::string& name, std::uint32_t mode,
                     int& handle) {
  if (!PlacesInOneStep()) return CreateTwoStepTemp(ch, directory, name, mode, handle);
  return CreateOneStepTemp(ch, directory, name, mode, handle);
}

void SplitHost(const std::string& host, std::string& dir, std::string& name) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) {  // in the current directory
    dir = ".";
    name = host;
    return;
  }
  dir = slash == 0 ? "/" : host.substr(0, slash);
  name = host.substr(slash + 1);
}

}  // namespace
}  // namespace quell::store_detail

namespace quell {
using namespace store_detail;

void OpenForWriting(const std::string& path, int channel) {
  const FileNote note(FileOp::Write, path);
  if (!ClaimForOpen(channel)) return;  // the channel's failures come before the path's
  ResolvedPath resolved;
  if (ErrorCode code = ResolvePath(path, /*allow_wildcards=*/false, resolved)) return Fail(code).Stop();
  OpenForWriting(resolved, channel);
}

void OpenForWriting(const ResolvedPath& resolved, int channel) {
  const FileNote note(resolved.info.kind == EntryKind::Missing ? FileOp::Create : FileOp::Rewrite,
                      resolved.spelled, resolved.host, channel);
  Channel* ch = ClaimForOpen(channel);
  if (!ch) return;
  if (resolved.directory_missing) return Fail(kPathNotFound).Stop();
  if (OpenOnOtherChannel(resolved.host, ch, /*writers_only=*/false)) return Fail(kFileAlreadyOpen).Stop();

  const EntryInfo& info = resolved.info;
  if (info.kind == EntryKind::Missing) {
    // A new file is built under a temporary name and appears whole at close.
    int handle = -1;
    if (ErrorCode code = CreateTemp(*ch, resolved.directory, resolved.name, 0666, handle)) {
      ch->temp.clear();
      return Fail(code).Stop();
    }
    ch->mode = Mode::Writing;
    ch->name = resolved.host;
    ch->handle = handle;
    ch->target = resolved.host;
    ch->directory = resolved.directory;
    ch->create_new = true;
    return;
  }
  if (info.kind != EntryKind::Regular) return Fail(kPathFileAccessError).Stop();  // a directory or a device
  // No write bit at all is the read-only attribute: refused for every user,
  // also where a rename could replace the file.
  if ((info.mode & 0222) == 0) return Fail(kPathFileAccessError).Stop();

  // An append-only or immutable file can be neither replaced nor cut: it
  // fails here, before anything is put in place.
  if (info.append_only) return Fail(kPathFileAccessError).Stop();

  // Ask the system whether we may change the original before anything is
  // written: the rename would replace it regardless.
  if (ErrorCode code = Os().CheckWritable(resolved.host)) return Fail(code).Stop();

  // The new file goes beside the real file, also when the name is a link:
  // the one the run's first open of it was led to.
  std::string target = resolved.host;
  if (ErrorCode code = LinkTarget(resolved.host, info.symlink, target)) return Fail(code).Stop();
#ifdef QUELL_DOS
  const EntryInfo& keep = info;
#else
  // The owner and rights to keep are those of the file that was read.
  const EntryInfo* read = OpenedForReading(resolved.host);
  EntryInfo keep = info;
  if (read && read->inode != 0) {
    keep.uid = read->uid;
    keep.gid = read->gid;
    keep.mode = read->mode;
  }
#endif
  std::string dir, name;
  SplitHost(target, dir, name);

  int handle = -1;
  // A rename would split hard links, and can't go over a mount point.
  bool in_place = info.links > 1 || info.mount_root;
  if (!in_place) {
    ErrorCode code = CreateTemp(*ch, dir, name, 0600, handle);
    if (code == kPathFileAccessError) {
      in_place = true;  // the directory doesn't let us add a file
    } else if (code) {
      ch->temp.clear();
      return Fail(code).Stop();
    } else if (const ErrorCode owned = Os().CopyOwnership(handle, target, keep)) {
      Os().Close(handle);
      RemoveFile(ch->temp);
      ch->temp.clear();
      // Refused: the file would change hands or lose access rights, so the
      // original itself is rewritten instead.  Anything else is a failure
      // of the disk.
      if (owned != kPathFileAccessError) return Fail(owned).Stop();
      in_place = true;
    }
  }
  if (in_place) {
    int original = -1;
    ch->temp.clear();
#ifdef QUELL_DOS
    if (ErrorCode code = Os().OpenWrite(resolved.host, WriteOpen::Existing, 0, original)) return Fail(code).Stop();
#else
    EntryInfo opened;
    if (ErrorCode code = OpenFileRewrite(resolved.host, original, opened)) return Fail(code).Stop();
#endif
    // Opened now, so that a file that can't be written fails before
    // anything else is put in place.
    ch->handle = original;
    ch->in_place = true;
  } else {
    ch->handle = handle;
    ch->target = std::move(target);
    ch->directory = std::move(dir);
  }
  ch->mode = Mode::Writing;
  ch->name = resolved.host;
  ch->keep_time = info.modified;
}

}  // namespace quell

namespace quell::store_detail {
namespace {

// Ends the writing on a channel without putting anything in place: a new
// file gets the rest of the buffer and is synced and closed; an in-place
// rewrite keeps its content in memory and the original open.  The channel
// is free afterwards.  False after a failure (reported; the new file is gone).
bool Finish(Channel& ch, Prepared& out) {
  if (ch.broken) {  // the failure was reported already
    Abandon(ch);
    return false;
  }
  ErrorCode code = 0;
  if (ch.in_place) {
    code = FinishInPlace(ch, out);
    if (code) {
      Abandon(ch);
      Fail(code).Stop();
      return false;
    }
    return true;
  }
  // Whatever fails from here on, the channel ends up closed.
  if (ch.count > 0) code = WriteOut(ch, ch.buffer, ch.count);
  ch.count = 0;
  // Before the rename: the file appears under its name with its old time.
  if (!code) KeepTime(ch.handle, ch.keep_time, ch.target);
  if (!code) code = Os().Sync(ch.handle);
  const ErrorCode close_code = Os().Close(ch.handle);
  ch.handle = -1;
  if (!code) code = close_code;
  if (code) {
    Abandon(ch);
    Fail(code).Stop();
    return false;
  }
  out.temp = std::move(ch.temp);
  out.target = std::move(ch.target);
  out.directory = std::move(ch.directory);
  out.create_new = ch.create_new;
  out.handle = -1;
  out.content.clear();
  Reset(ch);
  return true;
}

// Puts a finished file in place; the failure code, or 0.  `placed` is false
// when a file that appeared since a create's open kept the name.
ErrorCode Place(Prepared& p, bool& placed) {
  placed = true;
  if (p.temp.empty()) return PlaceInPlace(p);
  if (!PlacesInOneStep()) return PlaceInTwoSteps(p, placed);
  return PlaceInOneStep(p, placed);
}

}  // namespace

bool HeldTemp(const std::string& temp) {
  for (int i = 0; i < g_held_count; ++i)
    if (g_state.held[static_cast<std::size_t>(i)].held && g_state.held[static_cast<std::size_t>(i)].temp == temp)
      return true;
  return false;
}

void DropHeldFiles() {
#ifndef QUELL_DOS
  g_time_told = false;  // the run ends
#endif
  for (int i = 0; i < g_held_count; ++i) {
    Prepared& p = g_state.held[static_cast<std::size_t>(i)];
    if (!p.held) continue;
    p.held = false;
    if (p.handle >= 0) Os().Close(p.handle);
    p.handle = -1;
    if (!p.temp.empty()) RemoveFile(p.temp);
  }
  g_held_count = 0;
}

void CloseWriting(Channel& ch) {
  Prepared p;
  if (!Finish(ch, p)) return;
  bool placed;
  if (const ErrorCode code = Place(p, placed)) Fail(code).Stop();  // named by the channel's file
}

}  // namespace quell::store_detail

namespace quell {
using namespace store_detail;

#ifndef QUELL_DOS
void OnTimeNotKept(TimeNotKept hook) { g_time_hook = hook; }
#endif

int HoldFile(int channel) {
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Writing) {
    CloseFile(channel);
    return 0;
  }
  if (g_held_count == kMostHeld) {  // no caller holds more: a slip, not a state of the disk
    CloseFile(channel);
    return 0;
  }
  Prepared& p = g_state.held[static_cast<std::size_t>(g_held_count)];
  if (!Finish(*ch, p)) return 0;
  p.held = true;
  return ++g_held_count;
}

bool PlaceFile(int held) {
  if (held < 1 || held > g_held_count) return false;
  Prepared& p = g_state.held[static_cast<std::size_t>(held - 1)];
  if (!p.held) return false;
  p.held = false;
  // Long after the file was written: the failure is named by the file here.
  const unsigned long kept = HostErrorsKept();
  bool placed = false;
  if (const ErrorCode code = Place(p, placed)) {
    FailPlacing(code, p.temp.empty(), p.create_new, p.target, kept).Stop();
    return false;
  }
  return placed;
}

}  // namespace quell
