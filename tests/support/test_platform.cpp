/*
 * Stands between the editor's logic and the real host so that tests can steer what the logic sees.
 * A file call typically passes through Check, which deals with the power cut, the test's hook, the
 * count and the planned failures, and then goes to host_ with its path put through Mapped. Files
 * opened here stay in handles_ under the path the caller gave, so that later calls on a handle can
 * be matched by path and a cut can close them. Exit and Cut leave by exception, and RunToEnd
 * catches the first of these. The rest gives a test its own directory and brings run-wide state
 * back to the start.
 */
#include "test_platform.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "console/failure.h"
#include "control/main_flow.h"
#include "edits/run_values.h"
#include "store/channels.h"
#include "store/line_table.h"

namespace quell::testing {

// The counts are indexed by the value of Call without a range check, so the 32 slots must stay at
// least as many as its values (19 now).
TestPlatform::TestPlatform() : host_(HostPlatform()), counts_(32, 0) {
  SetPlatform(this);
  InstallFailureHooks();  // as main does
}
TestPlatform::~TestPlatform() { SetPlatform(nullptr); }

void TestPlatform::FailCall(Call call, ErrorCode code, int nth, std::string path_part) {
  // nth becomes the fault's countdown, which Check lowers at matching calls. An nth of 0 or less
  // never fires.
  faults_.push_back({call, code, nth, std::move(path_part)});
}

// Includes calls that were made to fail, but not the call a cut came at nor those refused while
// the power is off.
int TestPlatform::CallCount(Call call) const { return counts_[static_cast<std::size_t>(call)]; }

// Asking has a side effect, so it must happen once per call: with CutPowerAt(2) the first changing
// call takes the countdown from 2 to 1, the second to 0 and gets true. A new value of Call counts
// as changing the disk unless it is added to the list of cases.
bool TestPlatform::CutsNow(Call call) {
  switch (call) {
    case Call::Probe:
    case Call::List:
    case Call::OpenRead:
    case Call::Read:
    case Call::Lock:
    case Call::FileSize:
      return false;
    default:
      return cut_countdown_ > 0 && --cut_countdown_ == 0;
  }
}

void TestPlatform::Cut() {
  // Closed at the host directly, since this class's own Close would count the call and could fail
  // it. Directory and lock handles are not kept in handles_, so they stay open.
  for (const auto& entry : handles_) host_.Close(entry.first);
  handles_.clear();
  // Set before the throw, so that cleanup run while the stack unwinds already finds the power off.
  powered_off_ = true;
  throw PowerCut{};
}

// The order matters: a call refused for lack of power, or stopped by the cut, reaches neither the
// hook, the count nor the faults. Callers that have asked CutsNow themselves pass cut_checked, or
// the call would move the countdown twice.
ErrorCode TestPlatform::Check(Call call, const std::string& path, bool cut_checked) {
  if (powered_off_) return kDeviceIoError;
  if (!cut_checked && CutsNow(call)) Cut();
  if (before_call) before_call(call, path);
  ++counts_[static_cast<std::size_t>(call)];
  for (Fault& f : faults_) {
    if (f.call != call || f.remaining <= 0) continue;
    // Matched against the path as the caller spelled it, before Mapped changes it.
    if (!f.path_part.empty() && path.find(f.path_part) == std::string::npos) continue;
    // The fault that fires ends the loop, so later ones don't see this call. Two faults on Write,
    // both with nth 1, therefore fail the first write with the first code and the second write
    // with the second.
    if (--f.remaining == 0) return f.code;
  }
  return 0;
}

std::string TestPlatform::PathOf(int handle) const {
  for (const auto& [h, p] : handles_)
    if (h == handle) return p;
  // A handle not opened through this class has no path, so only faults without a path_part can
  // match it.
  return "";
}

bool TestPlatform::GetEnv(const std::string& name, std::string& value) {
  for (const auto& [n, v] : environment)
    if (n == name) {
      value = v;
      return true;
    }
  return false;
}

std::string TestPlatform::Mapped(const std::string& path) const {
  // With drives holding 'C' and "/tmp/t/c", "/C:/BBS" becomes "/tmp/t/c/BBS" and "/C:" becomes
  // "/tmp/t/c". "/C:X" is no drive path, and a letter not in drives leaves the path unchanged by
  // the next test.
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':' && (path.size() == 3 || path[3] == '/'))
    for (const auto& [letter, dir] : drives)
      if (letter == path[1]) return dir + path.substr(3);
  if (current_directory.empty() || path.empty() || path[0] == '/') return path;
  return path == "." ? current_directory : current_directory + "/" + path;
}

ErrorCode TestPlatform::CurrentDirectory(std::string& path) {
  if (current_directory.empty()) return host_.CurrentDirectory(path);
  path = current_directory;
  return 0;
}

ErrorCode TestPlatform::DriveDirectory(char drive, std::string& path) {
  for (const auto& [letter, dir] : drive_directories)
    if (letter == drive) {
      path = dir;
      return 0;
    }
  return host_.DriveDirectory(drive, path);
}

// Throwing keeps the promise not to return, but unlike a real exit it unwinds the stack and runs
// destructors on the way.
void TestPlatform::Exit(int status) { throw ProcessEnded{status}; }

void TestPlatform::MarkProbed(const std::string& path, EntryInfo& info) const {
  if (info.kind != EntryKind::Regular) return;
  auto holds = [&](const std::string& part) { return !part.empty() && path.find(part) != std::string::npos; };
  // Marks are only added: what the host found true stays true.
  info.mount_root = info.mount_root || holds(mount_root_part);
  info.append_only = info.append_only || holds(append_only_part);
}
ErrorCode TestPlatform::Probe(const std::string& path, EntryInfo& info) {
  if (ErrorCode c = Check(Call::Probe, path)) return c;
  const ErrorCode code = host_.Probe(Mapped(path), info);
  if (!code) MarkProbed(path, info);
  return code;
}
ErrorCode TestPlatform::OpenDirectory(const std::string& path, int& handle, EntryInfo& info) {
  // Not a call a test fails: the lookup of the directory before it is.
  handle = -1;
  if (powered_off_) return kDeviceIoError;
  return host_.OpenDirectory(Mapped(path), handle, info);
}
ErrorCode TestPlatform::ProbeAt(int dir, const std::string& name, const std::string& path, EntryInfo& info) {
  // A negative dir means there is no directory handle. The path call then does the whole job with
  // its own Check, so this must come before the Check below or the call would count twice.
  if (dir < 0) return Probe(path, info);
  if (ErrorCode c = Check(Call::Probe, path)) return c;
  const ErrorCode code = host_.ProbeAt(dir, name, Mapped(path), info);
  if (!code) MarkProbed(path, info);
  return code;
}
ErrorCode TestPlatform::OpenAt(int dir, const std::string& name, const std::string& path, OpenFor how,
                               std::uint32_t mode, int& handle, EntryInfo& opened, std::string& link) {
  if (dir < 0) return Platform::OpenAt(dir, name, path, how, mode, handle, opened, link);
  const Call call = how == OpenFor::Read ? Call::OpenRead : how == OpenFor::CreateNew ? Call::Create : Call::OpenWrite;
  if (ErrorCode c = Check(call, path)) return c;
  const ErrorCode code = host_.OpenAt(dir, name, Mapped(path), how, mode, handle, opened, link);
  // Success can come without a handle, and then there is nothing to record.
  if (!code && handle >= 0) handles_.emplace_back(handle, path);
  return code;
}
ErrorCode TestPlatform::RenameAt(int dir, const std::string& from_name, const std::string& to_name,
                                 const std::string& from, const std::string& to) {
  if (dir < 0) return Rename(from, to);
  if (ErrorCode c = Check(Call::Rename, to)) return c;
  EntryInfo there;
  // Asks the host directly, so that this look is not counted, or failed, as a Probe of the code
  // under test.
  if (!one_step_replace && host_.ProbeAt(dir, to_name, Mapped(to), there) == 0 && there.kind != EntryKind::Missing)
    return kPathFileAccessError;
  return host_.RenameAt(dir, from_name, to_name, Mapped(from), Mapped(to));
}
ErrorCode TestPlatform::PlaceNewAt(int dir, const std::string& from_name, const std::string& to_name,
                                   const std::string& from, const std::string& to, bool& placed) {
  if (dir < 0) return PlaceNew(from, to, placed);
  if (ErrorCode c = Check(Call::PlaceNew, to)) return c;
  return host_.PlaceNewAt(dir, from_name, to_name, Mapped(from), Mapped(to), placed);
}
ErrorCode TestPlatform::RemoveAt(int dir, const std::string& name, const std::string& path) {
  if (dir < 0) return Remove(path);
  if (ErrorCode c = Check(Call::Remove, path)) return c;
  return host_.RemoveAt(dir, name, Mapped(path));
}
ErrorCode TestPlatform::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  if (ErrorCode c = Check(Call::List, path)) return c;
  return host_.ListDirectory(Mapped(path), names);
}
ErrorCode TestPlatform::RealPath(const std::string& path, std::string& real) { return host_.RealPath(Mapped(path), real); }
ErrorCode TestPlatform::OpenRead(const std::string& path, int& handle) {
  if (ErrorCode c = Check(Call::OpenRead, path)) return c;
  ErrorCode code = host_.OpenRead(Mapped(path), handle);
  if (!code) handles_.emplace_back(handle, path);
  return code;
}
ErrorCode TestPlatform::OpenWrite(const std::string& path, WriteOpen how, std::uint32_t mode, int& handle) {
  // Creating is a kind of its own: a fault set on OpenWrite doesn't touch an open with CreateNew.
  if (ErrorCode c = Check(how == WriteOpen::CreateNew ? Call::Create : Call::OpenWrite, path)) return c;
  ErrorCode code = host_.OpenWrite(Mapped(path), how, mode, handle);
  if (!code) handles_.emplace_back(handle, path);
  return code;
}
ErrorCode TestPlatform::Read(int handle, void* buffer, std::size_t size, std::size_t& got) {
  if (ErrorCode c = Check(Call::Read, PathOf(handle))) return c;
  return host_.Read(handle, buffer, size, got);
}
ErrorCode TestPlatform::Write(int handle, const void* data, std::size_t size) {
  // The power is tested first so that a refused write doesn't move the countdown. The half must be
  // written before Cut, which closes the handle: of 9 bytes, 4 are passed on.
  if (!powered_off_ && CutsNow(Call::Write)) {
    host_.Write(handle, data, size / 2);
    Cut();
  }
  if (ErrorCode c = Check(Call::Write, PathOf(handle), /*cut_checked=*/true)) return c;
  return host_.Write(handle, data, size);
}
ErrorCode TestPlatform::FileSize(int handle, std::uint64_t& size) {
  if (ErrorCode c = Check(Call::FileSize, PathOf(handle))) return c;
  return host_.FileSize(handle, size);
}
ErrorCode TestPlatform::Truncate(int handle, std::size_t length) {
  if (ErrorCode c = Check(Call::Truncate, PathOf(handle))) return c;
  return host_.Truncate(handle, length);
}
ErrorCode TestPlatform::Reserve(int handle, std::size_t size, bool& reserved) {
  reserved = false;
  if (ErrorCode c = Check(Call::Reserve, PathOf(handle))) return c;
  // Lack of support is an answer, not an error: code 0 with reserved left false.
  if (reserve_unsupported) return 0;
  return host_.Reserve(handle, size, reserved);
}
ErrorCode TestPlatform::Sync(int handle) {
  if (ErrorCode c = Check(Call::Sync, PathOf(handle))) return c;
  return host_.Sync(handle);
}
ErrorCode TestPlatform::SetModifiedTime(int handle, const FileTime& time) {
  if (ErrorCode c = Check(Call::SetTime, PathOf(handle))) return c;
  return host_.SetModifiedTime(handle, time);
}
ErrorCode TestPlatform::CopyOwnership(int handle, const std::string& path, const EntryInfo& from) {
  if (ErrorCode c = Check(Call::Chown, PathOf(handle))) return c;
  return host_.CopyOwnership(handle, Mapped(path), from);
}
ErrorCode TestPlatform::Close(int handle) {
  // Comes before the entry is erased, so that Cut still finds this handle and closes it.
  if (!powered_off_ && CutsNow(Call::Close)) Cut();
  // Taken before the erase, after which a fault could no longer match by path. The entry has to go
  // because the host may give the same number to the next file, and PathOf returns the first
  // match.
  const std::string path = PathOf(handle);
  handles_.erase(std::remove_if(handles_.begin(), handles_.end(), [&](const auto& e) { return e.first == handle; }),
                 handles_.end());
  ErrorCode injected = Check(Call::Close, path, /*cut_checked=*/true);
  if (powered_off_) return injected;  // closed at the cut already
  ErrorCode code = host_.Close(handle);  // the descriptor goes either way
  // A planned failure hides the host's code, yet the file has really been closed.
  return injected ? injected : code;
}
ErrorCode TestPlatform::Rename(const std::string& from, const std::string& to) {
  if (ErrorCode c = Check(Call::Rename, to)) return c;
  EntryInfo there;
  if (!one_step_replace && host_.Probe(Mapped(to), there) == 0 && there.kind != EntryKind::Missing)
    return kPathFileAccessError;
  return host_.Rename(Mapped(from), Mapped(to));
}
ErrorCode TestPlatform::Remove(const std::string& path) {
  if (ErrorCode c = Check(Call::Remove, path)) return c;
  return host_.Remove(Mapped(path));
}
ErrorCode TestPlatform::PlaceNew(const std::string& from, const std::string& to, bool& placed) {
  if (ErrorCode c = Check(Call::PlaceNew, to)) return c;
  return host_.PlaceNew(Mapped(from), Mapped(to), placed);
}
bool TestPlatform::LockByTest(LockState& state, int& handle) {
  handle = -1;
  // Tested before lock_busy, whose count is then left as it was. With lock_busy at 2, two tries
  // get Busy and the third goes to the host.
  if (locks_unsupported) {
    state = LockState::Unsupported;
    return true;
  }
  if (lock_busy > 0) {
    --lock_busy;
    state = LockState::Busy;
    return true;
  }
  return false;
}
ErrorCode TestPlatform::TryLockDirectory(const std::string& path, LockState& state, int& handle) {
  if (ErrorCode c = Check(Call::Lock, path)) return c;
  // Asked only after Check, so a try that is made to fail doesn't use up one of the busy answers.
  if (LockByTest(state, handle)) return 0;
  const ErrorCode code = host_.TryLockDirectory(Mapped(path), state, handle);
  if (!code && state == LockState::Taken) locked.push_back(path);
  return code;
}
ErrorCode TestPlatform::TryLockDirectoryAt(int dir, const std::string& path, LockState& state, int& handle) {
  if (dir < 0) return TryLockDirectory(path, state, handle);
  if (ErrorCode c = Check(Call::Lock, path)) return c;
  if (LockByTest(state, handle)) return 0;
  const ErrorCode code = host_.TryLockDirectoryAt(dir, Mapped(path), state, handle);
  if (!code && state == LockState::Taken) locked.push_back(path);
  return code;
}
ErrorCode TestPlatform::SyncDirectoryAt(int dir, const std::string& path) {
  if (dir < 0) return SyncDirectory(path);
  if (ErrorCode c = Check(Call::SyncDir, path)) return c;
  return host_.SyncDirectoryAt(dir, Mapped(path));
}
ErrorCode TestPlatform::SyncDirectory(const std::string& path) {
  if (ErrorCode c = Check(Call::SyncDir, path)) return c;
  return host_.SyncDirectory(Mapped(path));
}
ErrorCode TestPlatform::WriteStdout(const std::string& bytes) {
  stdout_bytes += bytes;
  return 0;
}
ErrorCode TestPlatform::ReadStdinByte(unsigned char& byte) {
  // Once the prepared input is used up the answer is code 62, and byte is left alone.
  if (stdin_bytes.empty()) return 62;
  byte = static_cast<unsigned char>(stdin_bytes[0]);
  stdin_bytes.erase(0, 1);
  return 0;
}

// Only ProcessEnded is caught: a PowerCut, or any other exception, goes on to the caller.
int RunToEnd(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ProcessEnded& end) {
    return end.status;
  }
  return -1;  // the run came back without ending the process
}

TempDir::TempDir() {
  // Made, never found: a name taken already is passed over.  (No mkdtemp:
  // the Windows tests use this too.)
  std::random_device seed;
  for (;;) {
    const auto path = std::filesystem::temp_directory_path() / ("quell-test-" + std::to_string(seed()));
    std::error_code ec;
    if (std::filesystem::create_directory(path, ec)) {
      path_ = path.string();
      return;
    }
    // A directory that exists already gives false without an error, and the loop tries another
    // number. A real error would come back each time, so it stops the run instead of looping
    // forever.
    if (ec) std::abort();
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only leftovers removable first.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes, unsigned mode) const {
  const std::string full = path_ + "/" + name;
  // The name may hold directories, as in "c/BBS/NODE1/DOOR.SYS", and those not there yet are made.
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  {
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Set last, with the stream closed by its block: a mode without write permission must not get in
  // the way of writing the bytes.
  std::filesystem::permissions(full, static_cast<std::filesystem::perms>(mode));
  return full;
}

// A file that can't be opened reads as an empty string, just like an empty file; Exists tells the
// two apart.
std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempDir::Exists(const std::string& name) const {
  std::error_code ec;
  // Looks at the entry itself and doesn't follow links, so a link whose target is gone still
  // exists.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ + "/" + name, ec));
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
  // The order in which a directory is walked is unspecified, so tests can compare the list only
  // once it is sorted.
  std::sort(names.begin(), names.end());
  return names;
}

void ResetEditorState() {
  // A run that ended inside a failure handler leaves its state behind; the
  // files it left open are closed as in a fresh run.
  ResetFailureState();
  // Closing may itself end the process, which is caught here only because a TestPlatform is
  // installed and its Exit throws. Any failure state this leaves is cleared by the second reset.
  RunToEnd([] { CloseAllFiles(); });
  ResetFailureState();
  ResetRunValues();
  ResetLineTable();
}

}  // namespace quell::testing
