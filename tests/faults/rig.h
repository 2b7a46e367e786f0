// Shared pieces of the fault rig: scratch directories, running the real
// binary (optionally under strace, as another user or with tight limits),
// and snapshots of a node directory to compare before and after a run.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rig {

// The binary under test and the bundled example node.
std::string QuellBinary();
std::string ExampleFile(const std::string& name);

std::string ReadFile(const std::string& path);  // fails the test when unreadable
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);  // lstat: links, FIFOs and devices count

// A scratch directory removed, whole, when it goes out of scope.
class TempDir {
 public:
  explicit TempDir(const std::string& parent = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Everything in a directory, by name: the bytes of a regular file, or a tag
// such as "<directory>" or "<fifo>" for anything else.  Not recursive.
using DirState = std::map<std::string, std::string>;
DirState Snapshot(const std::string& dir);
// Writes regular files back (anything else in the state is left out).
void Restore(const std::string& dir, const DirState& state);
// Empties a directory without removing it.
void Clear(const std::string& dir);
// Names left over from a save in progress (".quell-NAME", ".NAME.quell-PID").
std::vector<std::string> TemporaryNames(const DirState& state);

struct Launch {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH
  std::string cwd;
  std::vector<std::string> env;   // the whole environment; Environment() by default
  std::string stdin_path = "/dev/null";
  int timeout_seconds = 60;
  std::optional<uid_t> uid;       // run as this user (needs root)
  std::optional<gid_t> gid;
  std::optional<rlim_t> max_files;      // RLIMIT_NOFILE
  std::optional<rlim_t> max_file_size;  // RLIMIT_FSIZE, with SIGXFSZ ignored
};

struct RunResult {
  int exit_code = -1;  // -1 when ended by a signal or the timeout
  int signal = 0;
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
  std::string Describe() const;
};

// The test's environment without QUELL and QUELL_DRIVE_*, so that a
// developer's own settings never leak into a run.
std::vector<std::string> Environment(const std::vector<std::string>& extra = {});

RunResult Run(const Launch& launch);
// The binary in dir with the given arguments.
RunResult RunQuell(const std::string& dir, const std::vector<std::string>& args,
                   int timeout_seconds = 60);

// Console output as the product writes it to a redirected standard output.
std::string Lines(const std::vector<std::string>& lines);
std::string BannerLine();
// What a trapped failure prints: the banner, the message, "Cannot continue.".
std::string TrappedOutput(const std::string& message);
inline const char* kUnexpected = "An unexpected FATAL error has occurred.";
// True when out is the untrapped-failure report for `text`, after the
// banner when the failure came after it.
bool IsUntrappedReport(const std::string& out, const std::string& text, bool after_banner = true);

// A usable strace, or the reason why there is none.
std::optional<std::string> StraceUnavailable();

// True when the binary was built with sanitizers (it prints their
// runtime's messages on standard error and makes system calls of its own).
bool SanitizedBinary();

}  // namespace rig
