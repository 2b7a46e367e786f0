#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#ifndef QUELL_BINARY
#error "QUELL_BINARY must name the quell executable"
#endif

// POSIX leaves this declaration to the program. InheritedEnvironment walks the array.
extern char** environ;

namespace fs = std::filesystem;

namespace harness {

// --- the binary and its launcher ------------------------------------------------

std::string QuellBinary() {
  // A variable that is set but empty counts as unset, so the binary named at build time is used.
  const char* chosen = std::getenv("QUELL_TEST_BINARY");
  return chosen && *chosen ? chosen : NativeBinary();
}

std::string NativeBinary() { return QUELL_BINARY; }

// Splits the variable at white space with no quoting, so a launcher path that contains a blank
// can't be given. Unset or empty gives no words, and the binary is then started directly.
std::vector<std::string> Launcher() {
  std::vector<std::string> words;
  const char* value = std::getenv("QUELL_TEST_LAUNCHER");
  std::istringstream in(value ? value : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The launcher words come first, so with a launcher argv[0] is the launcher and the binary is its
// first operand after any options.
std::vector<std::string> QuellCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv = Launcher();
  argv.push_back(QuellBinary());
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// --- files -----------------------------------------------------------------------

// Text cut after each LF, so that every piece keeps its own line end.
std::vector<std::string> PiecesWithEnds(const std::string& text) {
  // "a\nb" gives "a\n" and "b", "a\n" gives one piece, and an empty text gives none. Joined
  // together, the pieces are the text again.
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    pieces.push_back(text.substr(from, at + 1 - from));
  if (from != text.size()) pieces.push_back(text.substr(from));
  return pieces;
}

std::string LineOf(const std::string& bytes, int n) {
  const std::vector<std::string> pieces = PiecesWithEnds(bytes);
  if (n > static_cast<int>(pieces.size())) return "";
  std::string text = pieces[static_cast<std::size_t>(n - 1)];
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::string WithLine(const std::string& bytes, int n, const std::string& text) {
  std::vector<std::string> pieces = PiecesWithEnds(bytes);
  std::string& piece = pieces.at(static_cast<std::size_t>(n - 1));
  const std::string end = piece.ends_with("\r\n") ? "\r\n" : piece.ends_with("\n") ? "\n" : "";
  piece = text + end;
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

std::string ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that arrives before any data isn't an error, so the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno before the message is built.
      const int e = errno;
      ::close(fd);
      throw std::runtime_error("cannot read " + path + ": " + std::strerror(e));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Creates missing parent directories and replaces the contents of an existing file. The file is
// opened with owner access, and the requested mode is set only after the last byte.
void WriteFile(const std::string& path, const std::string& bytes, unsigned mode) {
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too; otherwise a write that makes no progress would keep this loop
    // going for ever.
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(e));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the result counts here.
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  // The mode given to open is cut by the umask and ignored for an existing file, so an exact mode
  // such as 0444 needs its own call.
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path);
}

// Uses lstat, so a symbolic link whose target is gone still exists. Any failure to look, not just
// a missing file, gives false.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Escape(const std::string& bytes) {
  std::string out;
  // Unsigned, so that a byte such as 0x84 prints as \x84 and isn't sign-extended to a negative
  // number. Backslashes are doubled below, which keeps a literal "\n" in the text apart from a
  // line feed.
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c < 32 || c > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Adds a non-fatal failure that shows only the surroundings of the first difference. If one text
// is the start of the other, that point is the length of the shorter one.
void ExpectSameBytes(const std::string& what, const std::string& actual, const std::string& expected) {
  if (actual == expected) return;
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // A difference at byte 100 shows bytes 40 to 239 of both texts; one at byte 60 or earlier shows
  // them from the start. Both windows begin at the same offset, so the two lines can be compared
  // by eye.
  const std::size_t from = at > 60 ? at - 60 : 0;
  auto window = [&](const std::string& s) {
    std::string w = Escape(s.substr(std::min(from, s.size()), 200));
    return (from ? "..." : "") + w + (from + 200 < s.size() ? "..." : "");
  };
  ADD_FAILURE() << what << " differs at byte " << at << " (" << actual.size() << " bytes, expected "
                << expected.size() << ")\n  expected: " << window(expected)
                << "\n  actual:   " << window(actual);
}

ScratchDir::ScratchDir(const std::string& parent) {
  std::string base = parent;
  if (base.empty()) {
    const char* t = std::getenv("TMPDIR");
    base = t && *t ? t : "/tmp";
  }
  // mkdtemp replaces the six X characters in place, so the string must be writable, and it holds
  // the real name afterwards.
  std::string pattern = base + "/quell-test-XXXXXX";
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp under " + base + ": " + std::strerror(errno));
  path_ = pattern;
}

// Cleans up without throwing: the file system calls take an error code, and whatever can't be
// removed is left behind.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Runs may leave directories without write or search bits behind.
  ::chmod(path_.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The iterator enters a directory only when it is advanced, so the bits restored here are in
    // place by then. Symbolic links are skipped because chmod follows them and could change a
    // directory outside the scratch area.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, ec);
}

// --- running -------------------------------------------------------------------

std::string RunResult::Describe() const {
  std::ostringstream s;
  // Tested before the signal, because a run that timed out was normally ended by SIGKILL and has
  // both set.
  if (timed_out) s << "timed out";
  else if (signal) s << "killed by signal " << signal;
  else s << "exit " << exit_code;
  s << "; stdout: \"";
  for (unsigned char c : out) {
    if (c == '\r') s << "\\r";
    else if (c == '\n') s << "\\n";
    else if (c < 32 || c > 126) s << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    else s << c;
  }
  s << "\"";
  if (!err.empty()) s << "; stderr: \"" << err.substr(0, 2000) << "\"";
  return s.str();
}

std::vector<std::string> InheritedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    // Settings of the program in the caller's shell would change what a test sees.
    // QUELL_TEST_BINARY and similar names pass, since they don't start with "QUELL=". The extra
    // entries are added after the filter, so a test can still set these variables itself.
    if (entry.rfind("QUELL=", 0) == 0 || entry.rfind("QUELL_DRIVE_", 0) == 0) continue;
    env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Sandbox::Run builds an environment from nothing, so a sanitizer build would lose its options if
// they weren't copied over by name.
std::vector<std::string> SanitizerOptions() {
  std::vector<std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

namespace {

// A program name without a '/' found in the directories of `search`.
std::string FindProgram(const std::string& name, const std::string& search) {
  if (name.find('/') != std::string::npos) return name;
  std::size_t start = 0;
  // The <= lets an empty last entry count: "/bin:" is searched as /bin and then ".", as an empty
  // PATH entry means the current directory.
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const std::string dir = search.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;  // the exec fails: status 127
}

// The nanosecond part may be negative and still add up: from 1.9 s to 3.1 s is 2 + (-0.8) = 1.2.
// The monotonic clock keeps a change of the system time out of the timeout.
double Seconds(const timespec& from) {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - from.tv_sec) + static_cast<double>(now.tv_nsec - from.tv_nsec) / 1e9;
}

}  // namespace

// Returns as soon as the child is forked. The caller then owns the process and the read ends of
// the pipes, and Finish releases both. Failures in the child can't throw into the test, so they
// appear as exit status 126 for the setup and 127 for the exec.
Started Start(const Launch& launch) {
  if (launch.argv.empty()) throw std::logic_error("a launch without a program");
  const std::vector<std::string> env = launch.env ? *launch.env : InheritedEnvironment();
  std::string search;
  // An environment without PATH, such as the one Sandbox::Run builds from its row, would leave a
  // launcher given by bare name unfindable, so the test runner's own PATH is searched instead. The
  // child's environment isn't changed by this.
  bool env_has_path = false;
  for (const std::string& e : env)
    if (e.rfind("PATH=", 0) == 0) {
      search = e.substr(5);
      env_has_path = true;
    }
  if (!env_has_path) {
    const char* own = std::getenv("PATH");
    search = own ? own : "/usr/bin:/bin";
  }
  // Everything the child needs is built before the fork.
  const std::string program = FindProgram(launch.argv[0], search);
  // These arrays only point into launch.argv and env, which both stay alive and unmodified until
  // the child has called execve. The null pointer at the end is required by execve.
  std::vector<char*> argv, envp;
  for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // The -1 marks an error pipe that was never made, as with merge_stderr; the checks below and
  // Finish rely on it.
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of other programs the test starts meanwhile. A copy
  // of a write end held elsewhere would delay the end of file that Finish reads for. The dup2
  // copies in the child don't carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || (!launch.merge_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0))
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Either way the child leads a process group whose number is its own pid, and Finish kills
    // that whole group on a timeout.
    if (launch.new_session) ::setsid();
    else ::setpgid(0, 0);
    // The test runner may ignore or block signals; the child must see them
    // as a BBS would leave them.
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGXFSZ}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Opened before the chdir below, so a relative path is taken from the test runner's directory
    // and not from the child's.
    const int in_fd = ::open(launch.stdin_path.c_str(), O_RDONLY);
    if (in_fd < 0) ::_exit(126);
    ::dup2(in_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(launch.merge_stderr ? out_pipe[1] : err_pipe[1], 2);
    // Closes everything above standard error, including descriptors the runner opened without
    // close-on-exec. Where the kernel lacks the call, the loop covers numbers up to 1023.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
    ::umask(022);
    if (launch.max_file_size) {
      // With SIGXFSZ ignored, a write past the limit fails with EFBIG, which the program can
      // handle; with the default action the signal kills it.
      if (!launch.file_size_signal) ::signal(SIGXFSZ, SIG_IGN);  // an ignored signal stays ignored across exec
      rlimit lim{*launch.max_file_size, *launch.max_file_size};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
    }
    // The groups must go before the user: once setresuid has given up root, the process may no
    // longer change them.
    if (launch.gid) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(*launch.gid, *launch.gid, *launch.gid) != 0) ::_exit(126);
    }
    if (launch.uid && ::setresuid(*launch.uid, *launch.uid, *launch.uid) != 0) ::_exit(126);
    // Last, so that nothing above needs a descriptor beyond the limit.
    if (launch.max_files) {
      rlimit lim{*launch.max_files, *launch.max_files};
      if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(126);
    }
    if (launch.max_memory) {
      rlimit lim{*launch.max_memory, *launch.max_memory};
      if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(126);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  // The parent has to drop its write ends, or its reads would never see the end of the output.
  if (err_pipe[1] >= 0) ::close(err_pipe[1]);
  if (pid < 0) {
    const int e = errno;
    ::close(out_pipe[0]);
    if (err_pipe[0] >= 0) ::close(err_pipe[0]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(e));
  }
  return {pid, out_pipe[0], err_pipe[0], launch.timeout_seconds};
}

// Gathers both streams until the child ends and reaps it exactly once. Both pipes are polled
// together, since a child that fills one pipe while the other is being waited on would hang.
RunResult Finish(Started& started) {
  RunResult result;
  timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  std::vector<std::pair<int, std::string*>> open;
  if (started.out_fd >= 0) open.push_back({started.out_fd, &result.out});
  if (started.err_fd >= 0) open.push_back({started.err_fd, &result.err});
  char buffer[65536];
  // Reads what arrives until the child has ended, then what it left in the
  // pipes: a process it started may hold them open for longer.
  auto read_from = [&](std::size_t i) {
    // True means that another read may bring more. End of file, an error, or an empty pipe in
    // non-blocking mode closes the descriptor, removes its entry and gives false.
    const ssize_t n = ::read(open[i].first, buffer, sizeof buffer);
    if (n > 0) {
      open[i].second->append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) return true;
    ::close(open[i].first);
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    return false;
  };
  int status = 0;
  for (;;) {
    std::vector<pollfd> polled;
    // Built anew on each round, because read_from may have removed entries. Index i in polled
    // matches index i in open only until the first removal, which is why the loop below runs from
    // the back.
    for (const auto& [fd, sink] : open) polled.push_back({fd, POLLIN, 0});
    // With the pipes closed only the end of the child is left to wait for.
    const int ready = ::poll(polled.data(), polled.size(), open.empty() ? 1 : 100);
    if (ready > 0)
      for (std::size_t i = polled.size(); i-- > 0;)
        if (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(i);
    const pid_t done = ::waitpid(started.pid, &status, WNOHANG);
    if (done == started.pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    // The flag makes the kill happen once. The loop then goes on until waitpid has collected the
    // child, so no zombie is left.
    if (!result.timed_out && Seconds(start) >= started.timeout_seconds) {
      result.timed_out = true;
      ::kill(-started.pid, SIGKILL);
      ::kill(started.pid, SIGKILL);
    }
  }
  // The child is gone, but a process it started may still hold a write end. Non-blocking reads
  // take what is already in the pipe and stop, where a blocking read could wait for that process.
  for (const auto& [fd, sink] : open) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (std::size_t i = open.size(); i-- > 0;)
    while (read_from(i)) {
    }
  // The descriptors were closed in read_from; the -1 values keep the caller from using their
  // numbers again.
  started.out_fd = started.err_fd = -1;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Marks the exit code as meaningless after a timeout, even if the child managed to exit by
  // itself just before the kill.
  if (result.timed_out) result.exit_code = -1;
  return result;
}

RunResult Run(const Launch& launch) {
  Started started = Start(launch);
  return Finish(started);
}

// --- console output ---------------------------------------------------------------

std::string Lines(const std::vector<std::string>& lines) {
  // The last line gets its CR LF too: {"", "a"} gives "\r\na\r\n", and an empty list gives an
  // empty text.
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string BannerLine() { return "QUELL v2.0 - DOOR.SYS and USERINFO.DAT drop-file editor\r\n"; }

std::string Fatal(const std::string& message) { return message + "\r\nCannot continue.\r\n"; }

// The report starts with a line break of its own, and the address is the same mask that
// MaskAddresses writes, so the two must change together.
std::string Untrapped(const std::string& failure_text) {
  return "\r\n" + failure_text + " in line 0 of module QUELL20  at address XXXX:XXXX\r\n";
}

namespace {

bool UpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Turns "at address 1A2B:00FF" into "at address XXXX:XXXX". Anything that isn't four and four
// upper-case hexadecimal digits around a colon stays as it is, so a badly formed address still
// fails the comparison.
std::string MaskAddresses(std::string text) {
  static const std::string lead = "at address ";
  for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    const std::size_t a = at + lead.size();
    // The length is tested first, so that the indexing stays inside the text when the output stops
    // in the middle of an address.
    if (a + 9 > text.size() || text[a + 4] != ':') continue;
    bool hex = true;
    for (std::size_t i = 0; i < 9; ++i)
      if (i != 4 && !UpperHex(text[a + i])) hex = false;
    if (hex) text.replace(a, 9, "XXXX:XXXX");
  }
  return text;
}

// Takes the raw output, not the masked one, since it checks the address digits itself.
bool IsUntrappedReport(const std::string& out, const std::string& text, bool after_banner) {
  // A line break, then the report: the text, the fixed middle, and an
  // address of four and four upper-case hexadecimal digits.
  std::string rest = out;
  if (after_banner) {
    if (rest.rfind(BannerLine(), 0) != 0) return false;
    rest = rest.substr(BannerLine().size());
  }
  const std::string head = "\r\n" + text + " in line 0 of module QUELL20  at address ";
  // The 11 are nine characters of address and the closing CR LF. An exact size also rules out any
  // text after the report.
  if (rest.size() != head.size() + 11 || rest.compare(0, head.size(), head) != 0) return false;
  const std::string address = rest.substr(head.size(), 9);
  for (std::size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    const bool ok = i == 4 ? c == ':' : UpperHex(c);
    if (!ok) return false;
  }
  return rest.compare(head.size() + 9, 2, "\r\n") == 0;
}

// --- trees ---------------------------------------------------------------------------

namespace {

constexpr char kRootToken[] = "{ROOT}";

const char* KindName(NodeKind kind) {
  switch (kind) {
    case NodeKind::File: return "file";
    case NodeKind::Dir: return "directory";
    case NodeKind::Link: return "symbolic link";
    case NodeKind::HardLink: return "hard link";
    case NodeKind::Fifo: return "FIFO";
    case NodeKind::Other: return "special file";
  }
  // Reached only for a value outside the enumeration. With no default case, a compiler that warns
  // about switches can point out a kind added later.
  return "?";
}

// A tree keyed by path, every parent directory of an entry listed too.
std::map<std::string, Node> Index(const Tree& tree) {
  // If a path is listed twice the later node wins, so in keep + after an entry of after replaces
  // the one in keep. Parents are added with emplace, which never overwrites a node given
  // explicitly: "bbs/QUELL.CFG" alone also yields the directory "bbs". Paths must be relative,
  // because the parent of "/" is "/" and the loop wouldn't end.
  std::map<std::string, Node> index;
  for (const Node& node : tree) {
    index[node.path] = node;
    for (fs::path p = fs::path(node.path).parent_path(); !p.empty(); p = p.parent_path())
      index.emplace(p.string(), Dir(p.string()));
  }
  return index;
}

// Looks with lstat, so a link is reported as a link and not as its target. Only regular files are
// opened, as opening a FIFO to read would block. A hard link can't be told from a plain file here
// and comes back as File.
Node Entry(const fs::path& full, const std::string& rel) {
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) throw std::runtime_error("cannot look at " + full.string());
  if (S_ISLNK(st.st_mode)) return Link(rel, fs::read_symlink(full).string());
  if (S_ISDIR(st.st_mode)) return Dir(rel);
  if (S_ISFIFO(st.st_mode)) return Fifo(rel);
  if (!S_ISREG(st.st_mode)) return {NodeKind::Other, rel, "", 0};
  return File(rel, ReadFile(full.string()), st.st_mode & 07777);
}

}  // namespace

Node File(std::string path, std::string bytes, unsigned mode) {
  return {NodeKind::File, std::move(path), std::move(bytes), mode};
}
Node Dir(std::string path) { return {NodeKind::Dir, std::move(path), "", 0}; }
Node Link(std::string path, std::string target) { return {NodeKind::Link, std::move(path), std::move(target), 0}; }
Node HardLink(std::string path, std::string existing) {
  return {NodeKind::HardLink, std::move(path), std::move(existing), 0};
}
Node Fifo(std::string path) { return {NodeKind::Fifo, std::move(path), "", 0}; }
Node Aged(Node file, long seconds) {
  file.age = seconds;
  return file;
}

// Order is kept, and it matters: Lay creates nodes from first to last, and Index lets later ones
// win.
Tree operator+(Tree a, const Tree& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Tree SnapshotTree(const std::string& root, bool recursive) {
  Tree tree;
  if (recursive) {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
      tree.push_back(Entry(it->path(), it->path().lexically_relative(root).string()));
  } else {
    for (const auto& entry : fs::directory_iterator(root))
      tree.push_back(Entry(entry.path(), entry.path().filename().string()));
  }
  // Directory iteration has no fixed order; sorting makes two snapshots of the same tree equal.
  std::sort(tree.begin(), tree.end(), [](const Node& a, const Node& b) { return a.path < b.path; });
  return tree;
}

// The root is a subdirectory, so the file with the standard input can lie beside it without
// turning up in the snapshot. Members are initialised in the order of their declaration, so base_
// has to be declared before root_.
Sandbox::Sandbox() : root_(base_ / "root") { fs::create_directory(root_); }

std::string Sandbox::Expand(const std::string& text) const {
  std::string out = text;
  // The search goes on behind the inserted path, so the replacement text itself isn't scanned
  // again.
  for (std::size_t at = out.find(kRootToken); at != std::string::npos;
       at = out.find(kRootToken, at + root_.size()))
    out.replace(at, std::strlen(kRootToken), root_);
  return out;
}

void Sandbox::Lay(const Tree& tree) const {
  // Where a file is aged, every file of the tree gets its time from one
  // whole second, so that the ages between them are exact.
  const bool aged = std::any_of(tree.begin(), tree.end(), [](const Node& node) { return node.age != 0; });
  const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
  for (const Node& node : tree) {
    const fs::path where = fs::path(root_) / node.path;
    fs::create_directories(where.parent_path());
    switch (node.kind) {
      case NodeKind::Dir:
        fs::create_directories(where);
        break;
      case NodeKind::Link:
        fs::create_symlink(Expand(node.bytes), where);
        break;
      case NodeKind::HardLink:
        fs::create_hard_link(fs::path(root_) / node.bytes, where);
        break;
      case NodeKind::Fifo:
        if (::mkfifo(where.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
        break;
      case NodeKind::File:
        WriteFile(where.string(), Expand(node.bytes), node.mode);
        if (aged) fs::last_write_time(where, now - std::chrono::seconds(node.age));
        break;
      case NodeKind::Other:
        throw std::logic_error("a tree cannot lay out a special file");
    }
  }
}

// Nothing of the test runner's environment reaches the program except the sanitizer options; the
// rest is the given env, with {ROOT} expanded in values and arguments. Without input, the default
// stdin_path of Launch applies, which differs from an empty input, for which a file is written.
// cwd is relative to the sandbox root.
Sandbox::Result Sandbox::Run(const Env& env, const Args& args, const std::optional<std::string>& input,
                             const std::string& cwd) const {
  Launch launch;
  if (input) {
    launch.stdin_path = base_ / "stdin";
    WriteFile(launch.stdin_path, *input, 0600);
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + Expand(value));
  for (const std::string& option : SanitizerOptions()) entries.push_back(option);
  launch.env = entries;
  Args expanded;
  for (const std::string& a : args) expanded.push_back(Expand(a));
  launch.argv = QuellCommand(expanded);
  launch.cwd = cwd.empty() ? root_ : root_ + "/" + cwd;
  const RunResult r = harness::Run(launch);
  Result result;
  // One number for all outcomes: an exit code as it is, a signal as its negative, so SIGKILL gives
  // -9. A timeout gives -9 as well, even if no signal was recorded.
  result.status = r.signal ? -r.signal : r.timed_out ? -SIGKILL : r.exit_code;
  result.out = r.out;
  result.err = r.err;
  return result;
}

// --- comparing -----------------------------------------------------------------

Expect Banner(std::string rest) { return {true, std::move(rest)}; }
Expect NoBanner(std::string text) { return {false, std::move(text)}; }

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Only the start of the banner and its line end are checked, so the rest of that line may vary
// between builds. Everything after it must match byte for byte once the addresses are masked.
void ExpectOutput(const std::string& actual_raw, const Expect& expected) {
  std::string actual = MaskAddresses(actual_raw);
  if (expected.banner) {
    const std::size_t end = actual.find("\r\n");
    if (actual.rfind("QUELL v2.0", 0) != 0 || end == std::string::npos) {
      ADD_FAILURE() << "standard output doesn't start with the banner line: " << Escape(actual.substr(0, 120));
      return;
    }
    const std::string banner = actual.substr(0, end);
    // The search above stops at the first CR LF pair, so a lone CR or LF inside the banner line
    // would otherwise go unnoticed.
    EXPECT_EQ(banner.find_first_of("\r\n"), std::string::npos) << "banner line: " << Escape(banner);
    actual.erase(0, end + 2);
  }
  ExpectSameBytes(expected.banner ? "standard output after the banner" : "standard output", actual,
                  expected.rest);
}

// Compares in both directions: every expected node must be there with the right kind, and every
// node found must be expected. Contents are checked for files and links, and the mode for files
// only. All differences are reported, not just the first.
void ExpectTree(const Sandbox& box, const Tree& expected_tree) {
  Tree expanded = expected_tree;
  for (Node& node : expanded) node.bytes = box.Expand(node.bytes);
  const auto expected = Index(expanded);
  const auto actual = Index(box.Snapshot());
  for (const auto& [path, want] : expected) {
    const auto it = actual.find(path);
    if (it == actual.end()) {
      ADD_FAILURE() << KindName(want.kind) << " " << path << " is missing";
      continue;
    }
    const Node& got = it->second;
    if (got.kind != want.kind) {
      ADD_FAILURE() << path << " is a " << KindName(got.kind) << ", expected a " << KindName(want.kind);
      continue;
    }
    if (want.kind != NodeKind::File && want.kind != NodeKind::Link) continue;
    ExpectSameBytes(want.kind == NodeKind::Link ? "target of " + path : path, got.bytes, want.bytes);
    if (want.kind == NodeKind::File && got.mode != want.mode)
      ADD_FAILURE() << path << " has mode 0" << std::oct << got.mode << ", expected 0" << want.mode << std::dec;
  }
  for (const auto& [path, got] : actual)
    if (!expected.count(path)) ADD_FAILURE() << "unexpected " << KindName(got.kind) << " " << path;
}

std::string ExpectedStderr(const Sandbox& box, const std::string& expected) {
  // A build whose standard error is the console (DOS) writes no diagnostic
  // line at all: QUELL_TEST_NO_DIAGNOSTICS says so.
  const char* quiet = std::getenv("QUELL_TEST_NO_DIAGNOSTICS");
  return quiet && *quiet ? std::string() : box.Expand(expected);
}

// The keep tree is part of both the starting and the expected state, which is how a row says that
// a file must not be touched. The checks are non-fatal, so one run shows everything that went
// wrong in a row.
void CheckCase(const Case& c) {
  Sandbox box;
  box.Lay(c.keep + c.before);
  const Sandbox::Result result = box.Run(c.env, c.args, c.input, c.cwd);
  EXPECT_EQ(result.status, c.status) << "exit status";
  ExpectOutput(result.out, c.out);
  EXPECT_EQ(result.err, ExpectedStderr(box, c.err)) << "standard error";
  ExpectTree(box, c.keep + c.after);
}

}  // namespace harness
