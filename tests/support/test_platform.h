// A platform for tests that run the editor's logic in-process: it passes
// every call to the real host, records console output, turns the end of the
// process into an exception, and fails chosen calls with chosen codes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quell::testing {

struct ProcessEnded {
  int status;
};

// Thrown where a power cut stops the run (TestPlatform::CutPowerAt).
struct PowerCut {};

// The calls that can be made to fail.
enum class Call { Probe, List, OpenRead, OpenWrite, Create, Read, Write, Truncate, Sync, Chown, Close, Rename, Remove, SyncDir,
                  Lock, PlaceNew, Reserve, FileSize, SetTime };

class TestPlatform : public Platform {
 public:
  TestPlatform();   // installs itself with SetPlatform
  ~TestPlatform() override;  // restores the real platform

  // Fails the nth call (1-based, counted from now) of this kind whose path
  // contains `path_part` (handle calls match on the path they were opened
  // with) with `code`.
  void FailCall(Call call, ErrorCode code, int nth = 1, std::string path_part = "");
  int CallCount(Call call) const;  // calls made of this kind so far

  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;
  // Stands in for the current directory (the host's when empty): host paths
  // relative to it are passed on relative to this one.
  std::string current_directory;
  // The rules of paths in force (the host's when null): DosPaths() or
  // Win32Paths() let a Linux test map paths as those hosts do, with host
  // paths "/X:/NAME" onto the directories of `drives`.
  const HostPaths* host_paths = nullptr;
  std::vector<std::pair<char, std::string>> drives;  // 'C' and the directory that is "/C:"
  // Each drive's current directory ("/D:/WORK"), for DriveDirectory.
  std::vector<std::pair<char, std::string>> drive_directories;
  std::string stdout_bytes;
  std::string stdin_bytes;
  bool stdin_terminal = false;
  bool stdout_terminal = false;
  int terminal_rows = 25;  // 0: the size cannot be told
  // Directory locks: the next `lock_busy` tries find the lock taken; with
  // `locks_unsupported` the file system keeps none.  Otherwise the host's.
  int lock_busy = 0;
  bool locks_unsupported = false;
  std::vector<std::string> locked;  // every directory locked, in order
  int pauses = 0;                   // calls of Pause
  // With one_step_replace false, the host renames onto no existing name (as
  // DOS): such a rename fails with 75, and the store places new files the
  // way such a host needs.
  bool one_step_replace = true;
  // With reserve_unsupported, the file system can't make room for a file
  // before it is written (as where fallocate gives EOPNOTSUPP).
  bool reserve_unsupported = false;
  // Probe finds a regular file whose path holds this text to be a mount
  // point, or append-only (nothing when empty).
  std::string mount_root_part;
  std::string append_only_part;
  // A power cut at the nth call from now that changes the disk (a create or
  // an open for writing, a write, truncate, sync, close, rename, removal,
  // directory sync, or placing): the call doesn't happen (a write gets the
  // first half of its bytes to the disk), every file the run had open is
  // closed, PowerCut is thrown, and every later call fails with 57 without
  // touching the disk until PowerOn.
  void CutPowerAt(int nth) { cut_countdown_ = nth; }
  void PowerOn() { powered_off_ = false; }
  bool PoweredOff() const { return powered_off_; }
  // Called before every call that can be failed, with its path (for a
  // test that changes the disk at one moment of a run).
  std::function<void(Call, const std::string&)> before_call;
  // Files have owners (the host's user and user names) only with this set:
  // otherwise the run sees a host without owners, and checks none.
  bool owners = false;
  std::uint32_t EffectiveUser() override { return owners ? host_.EffectiveUser() : kNoOwners; }
  std::string UserName(std::uint32_t uid) override { return owners ? host_.UserName(uid) : std::string(); }
  // Standard error as a log (a file or a pipe): its lines, each ended by LF.
  bool stderr_log = false;
  std::string stderr_bytes;

  const std::vector<std::string>& Arguments() override { return arguments; }
  bool GetEnv(const std::string& name, std::string& value) override;
  ErrorCode CurrentDirectory(std::string& path) override;
  ErrorCode DriveDirectory(char drive, std::string& path) override;
  const HostPaths& Paths() override { return host_paths ? *host_paths : host_.Paths(); }
  [[noreturn]] void Exit(int status) override;
  ErrorCode Probe(const std::string& path, EntryInfo& info) override;
  ErrorCode ListDirectory(const std::string& path, std::vector<std::string>& names) override;
  ErrorCode RealPath(const std::string& path, std::string& real) override;
  ErrorCode OpenRead(const std::string& path, int& handle) override;
  ErrorCode OpenWrite(const std::string& path, WriteOpen how, std::uint32_t mode, int& handle) override;
  ErrorCode Read(int handle, void* buffer, std::size_t size, std::size_t& got) override;
  ErrorCode FileSize(int handle, std::uint64_t& size) override;
  ErrorCode Write(int handle, const void* data, std::size_t size) override;
  ErrorCode Truncate(int handle, std::size_t length) override;
  ErrorCode Reserve(int handle, std::size_t size, bool& reserved) override;
  ErrorCode Sync(int handle) override;
  // A refused SetTime (a code of FailCall) leaves the file's time as the
  // host made it, as a file system that keeps no times would.
  ErrorCode SetModifiedTime(int handle, const FileTime& time) override;
  ErrorCode CopyOwnership(int handle, const std::string& path, const EntryInfo& from) override;
  ErrorCode Close(int handle) override;
  ErrorCode Rename(const std::string& from, const std::string& to) override;
  ErrorCode Remove(const std::string& path) override;
  bool ReplacesInOneStep() override { return one_step_replace; }
  ErrorCode PlaceNew(const std::string& from, const std::string& to, bool& placed) override;
  ErrorCode TryLockDirectory(const std::string& path, LockState& state, int& handle) override;
  void UnlockDirectory(int handle) override { host_.UnlockDirectory(handle); }
  ErrorCode SyncDirectory(const std::string& path) override;
  ErrorCode FreeSpace(const std::string& directory, std::uint64_t& bytes, std::uint64_t& block, bool& known) override {
    return host_.FreeSpace(Mapped(directory), bytes, block, known);
  }
  // The calls relative to a directory opened once: the host's, counted and
  // failed as the path calls of the same kind are, by the file's whole path.
  ErrorCode OpenDirectory(const std::string& path, int& handle, EntryInfo& info) override;
  void CloseDirectory(int handle) override { host_.CloseDirectory(handle); }
  ErrorCode ProbeAt(int dir, const std::string& name, const std::string& path, EntryInfo& info) override;
  ErrorCode OpenAt(int dir, const std::string& name, const std::string& path, OpenFor how, std::uint32_t mode,
                   int& handle, EntryInfo& opened, std::string& link) override;
  ErrorCode RenameAt(int dir, const std::string& from_name, const std::string& to_name, const std::string& from,
                     const std::string& to) override;
  ErrorCode PlaceNewAt(int dir, const std::string& from_name, const std::string& to_name, const std::string& from,
                       const std::string& to, bool& placed) override;
  ErrorCode RemoveAt(int dir, const std::string& name, const std::string& path) override;
  ErrorCode TryLockDirectoryAt(int dir, const std::string& path, LockState& state, int& handle) override;
  ErrorCode SyncDirectoryAt(int dir, const std::string& path) override;
  long ProcessId() override { return host_.ProcessId(); }
  bool StdinIsTerminal() override { return stdin_terminal; }
  bool StdoutIsTerminal() override { return stdout_terminal; }
  ErrorCode WriteStdout(const std::string& bytes) override;
  int TerminalRows() override { return terminal_rows; }
  ErrorCode ReadStdinByte(unsigned char& byte) override;
  ErrorCode WaitKey(bool, bool) override { return 0; }
  void Pause(int) override { ++pauses; }
  bool StderrTakesDiagnostics() override { return stderr_log; }
  void WriteStderrLine(std::string_view line) override {
    stderr_bytes.append(line);
    stderr_bytes += '\n';
  }

 protected:
  // Host paths relative to the current directory reach the host relative to
  // the one that stands in for it; those on a drive of `drives`, below its
  // directory.
  std::string Mapped(const std::string& path) const;
  Platform& host_;

 private:
  struct Fault {
    Call call;
    ErrorCode code;
    int remaining;
    std::string path_part;
  };
  ErrorCode Check(Call call, const std::string& path, bool cut_checked = false);
  // Counts a call that changes the disk toward the power cut; true when the
  // cut comes at this one.
  bool CutsNow(Call call);
  [[noreturn]] void Cut();
  int cut_countdown_ = 0;
  bool powered_off_ = false;
  std::string PathOf(int handle) const;
  void MarkProbed(const std::string& path, EntryInfo& info) const;
  // The lock's answer where the test decides it; false to ask the host.
  bool LockByTest(LockState& state, int& handle);

  std::vector<Fault> faults_;
  std::vector<int> counts_;
  std::vector<std::pair<int, std::string>> handles_;
};

// Runs fn, which must end the process; returns the exit status.
int RunToEnd(const std::function<void()>& fn);

// A fresh directory under the system's temporary directory, removed at exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes, unsigned mode = 0644) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  std::vector<std::string> Names() const;  // every entry, sorted

 private:
  std::string path_;
};

// Every run-wide value back to a fresh start.
void ResetEditorState();

}  // namespace quell::testing
