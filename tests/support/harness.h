// Runs the real quell binary (or any command) in a scratch directory tree
// with a controlled environment, standard input and standard output, and
// compares what it left: the exit status, the console output, every byte of
// every file.
//
// The binary may run under a launcher: the words of the environment variable
// QUELL_TEST_LAUNCHER (separated by blanks; unset or empty: none) go before
// it, so that `wine`, a qemu-user binary or a DOSBox runner script starts it
// with the same working directory, environment, standard input and output
// as a direct run would have.  QUELL_TEST_BINARY, when set, names the binary
// in place of the one this build made (a cross-built one, say).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace harness {

// --- the binary and its launcher ------------------------------------------------

std::string QuellBinary();
// The binary this build made, whatever QUELL_TEST_BINARY says.
std::string NativeBinary();
std::vector<std::string> Launcher();
// The launcher's words, the binary, then `args`: the argv of one run.
std::vector<std::string> QuellCommand(const std::vector<std::string>& args = {});

// --- files -----------------------------------------------------------------------

// Both throw std::runtime_error when the file cannot be read or written.
std::string ReadFile(const std::string& path);
// Makes the parent directories, replaces the file and gives it `mode`.
void WriteFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
bool Exists(const std::string& path);  // lstat: links, FIFOs and devices count
// Text cut after each LF, so that every piece keeps its own line end.
std::vector<std::string> PiecesWithEnds(const std::string& text);
// The text of line n (1-based) of a file, without its end; "" past the end.
std::string LineOf(const std::string& bytes, int n);
// The file with line n's text replaced, its line end kept.
std::string WithLine(const std::string& bytes, int n, const std::string& text);

// Bytes as a reader can tell them apart: CR, LF, tab and the unprintable
// ones spelled out.
std::string Escape(const std::string& bytes);
// Reports the first difference of two byte strings, with a little context.
void ExpectSameBytes(const std::string& what, const std::string& actual, const std::string& expected);

// A scratch directory under `parent` (default: TMPDIR, else /tmp), removed
// whole when it goes out of scope, also when a run left directories without
// write or search bits behind.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& parent = "");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// --- running -------------------------------------------------------------------

struct Launch {
  // argv[0] without a '/' is looked up in the PATH of `env`, else in the
  // test's own PATH.
  std::vector<std::string> argv;
  std::string cwd;                 // empty: the test's own
  // The whole environment ("NAME=value"); none: InheritedEnvironment().
  std::optional<std::vector<std::string>> env;
  std::string stdin_path = "/dev/null";
  bool merge_stderr = false;       // standard error into `out`, in order
  bool new_session = false;        // the leader of a session of its own
  int timeout_seconds = 60;        // then the process group is killed
  std::optional<uid_t> uid;        // run as this user (needs root)
  std::optional<gid_t> gid;
  std::optional<rlim_t> max_files;      // RLIMIT_NOFILE
  std::optional<rlim_t> max_file_size;  // RLIMIT_FSIZE, with SIGXFSZ ignored ...
  bool file_size_signal = false;        // ... or with its default action (it ends the process)
  std::optional<rlim_t> max_memory;     // RLIMIT_AS, in bytes
};

struct RunResult {
  int exit_code = -1;  // -1 when ended by a signal or the timeout
  int signal = 0;
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
  std::string Describe() const;
};

// The child is the leader of its own process group (`new_session`: of its
// own session), with the default signal dispositions, no blocked signals,
// umask 022 and only descriptors 0 to 2 open.  Its output goes through
// pipes, so a file-size limit cannot cut it short.
RunResult Run(const Launch& launch);

// The same, returning at once; Finish waits for the child and collects its
// output (which must fit a pipe's buffer meanwhile).
struct Started {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;  // -1 with merge_stderr
  int timeout_seconds = 60;
};
Started Start(const Launch& launch);
RunResult Finish(Started& started);

// The test's environment without QUELL and QUELL_DRIVE_*, so that a
// developer's own settings never leak into a run, then `extra`.
std::vector<std::string> InheritedEnvironment(const std::vector<std::string>& extra = {});
// The sanitizer settings of the test's environment, the one thing a run
// with a controlled environment takes from it: they don't change what the
// editor does.
std::vector<std::string> SanitizerOptions();

// --- console output ---------------------------------------------------------------

// Lines each ended by CR LF, as the editor writes them.
std::string Lines(const std::vector<std::string>& lines);
std::string BannerLine();  // with its CR LF
// The lines every trapped failure ends with, and the untrapped report (with
// "XXXX:XXXX" for its address; see MaskAddresses).
std::string Fatal(const std::string& message);
std::string Untrapped(const std::string& failure_text);
// Every "at address HHHH:HHHH" (upper-case hex digits) as "at address XXXX:XXXX".
std::string MaskAddresses(std::string text);
// True when `out` is the untrapped-failure report for `text`, after the
// banner when the failure came after it.
bool IsUntrappedReport(const std::string& out, const std::string& text, bool after_banner = true);

// --- trees ---------------------------------------------------------------------------

// HardLink exists only to lay a tree out: a snapshot shows each name of a
// hard-linked file as a File.  Other stands for a device or a socket.
enum class NodeKind { File, Dir, Link, HardLink, Fifo, Other };

// One entry of a tree, its path relative to the tree's root.
struct Node {
  NodeKind kind = NodeKind::File;
  std::string path;
  std::string bytes;  // a file's content, or a link's target (for a hard
                      // link, the path of the file it shares, from the root)
  unsigned mode = 0644;
  // A file's age when laid out: its modification time this many seconds
  // before the others' (Aged).
  long age = 0;
};

using Tree = std::vector<Node>;
using Env = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;

Node File(std::string path, std::string bytes, unsigned mode = 0644);
Node Dir(std::string path);
Node Link(std::string path, std::string target);
Node HardLink(std::string path, std::string existing);
Node Fifo(std::string path);
// The file as one changed `seconds` before the rest of its tree.
Node Aged(Node file, long seconds);
Tree operator+(Tree a, const Tree& b);

// Every entry below `root` (only its own entries unless `recursive`),
// sorted by path.  Special files are never opened: reading one could block.
Tree SnapshotTree(const std::string& root, bool recursive = true);

// A scratch tree for one run of the binary; it lives as long as the object.
// The text "{ROOT}" in environment values, arguments, file contents and link
// targets stands for the absolute path of the tree.
class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  void Lay(const Tree& tree) const;
  Tree Snapshot() const { return SnapshotTree(root_); }

  // The binary (under the launcher) in `cwd` (relative to the root) with
  // only `env` and the sanitizer settings, standard input from `input`
  // (none: /dev/null).  `status` is the exit status, or -(signal).
  struct Result {
    int status = -1;
    std::string out;
    std::string err;
  };
  Result Run(const Env& env, const Args& args, const std::optional<std::string>& input,
             const std::string& cwd) const;

  std::string Expand(const std::string& text) const;

 private:
  ScratchDir base_;   // holds root_ and standard input
  std::string root_;
};

// What standard output must hold.  With `banner`, the first line starts with
// "QUELL v2.0" and ends with CR LF, and `rest` is everything after it; without
// it, `rest` is the whole output.  In `rest`, "XXXX:XXXX" stands for any
// address of four upper-case hex digits, a colon and four more.
struct Expect {
  bool banner = true;
  std::string rest;
};
Expect Banner(std::string rest = "");
Expect NoBanner(std::string text);

// One row of a table of whole-program cases.
struct Case {
  std::string name;  // the test's name: letters, digits and '_'
  Env env;
  Args args;         // the arguments after the program name
  Tree keep;         // present before and expected unchanged after
  Tree before;       // present before the run
  Tree after;        // expected after the run (beside `keep`)
  int status = 0;
  Expect out;
  std::optional<std::string> input;  // standard input bytes; none = /dev/null
  std::string cwd;   // where quell runs, relative to the root
  // What standard error (a pipe here, so no terminal) must hold: the one
  // diagnostic line of a run that ends in a failure or with no DOOR.SYS.
  std::string err;
};

void PrintTo(const Case& c, std::ostream* os);
// The row's own name for the parameterised suites.
inline std::string RowName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// What standard error of a run must hold when `expected` is what a build
// with diagnostics writes: nothing where QUELL_TEST_NO_DIAGNOSTICS says the
// build has none (DOS), else `expected` with {ROOT} expanded.
std::string ExpectedStderr(const Sandbox& box, const std::string& expected);

// Runs one case and reports every difference as a test failure.
void CheckCase(const Case& c);
// Compares a tree with what the row expects: any entry it does not expect
// (a leftover temporary file, a file made under the wrong name) is a failure.
void ExpectTree(const Sandbox& box, const Tree& expected);
void ExpectOutput(const std::string& actual, const Expect& expected);

}  // namespace harness
