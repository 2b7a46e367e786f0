#include "rig.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace rig {

std::string QuellBinary() { return QUELL_BINARY; }
std::string ExampleFile(const std::string& name) { return ReadFile(std::string(QUELL_EXAMPLES) + "/node1/" + name); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TempDir::TempDir(const std::string& parent) {
  std::string base = parent;
  if (base.empty()) {
    const char* t = std::getenv("TMPDIR");
    base = t && *t ? t : "/tmp";
  }
  std::string templ = base + "/quell-faults-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp under " << base << ": " << std::strerror(errno);
    return;
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // Runs may leave directories without write or search bits behind.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

DirState Snapshot(const std::string& dir) {
  DirState state;
  DIR* d = opendir(dir.c_str());
  if (!d) {
    ADD_FAILURE() << "cannot list " << dir;
    return state;
  }
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = dir + "/" + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      state[name] = ReadFile(full);
    } else if (S_ISDIR(st.st_mode)) {
      state[name] = "<directory>";
    } else if (S_ISFIFO(st.st_mode)) {
      state[name] = "<fifo>";
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
      state[name] = "<symlink " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0) + ">";
    } else {
      state[name] = "<other kind>";
    }
  }
  closedir(d);
  return state;
}

void Clear(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(entry.path(), ec);
}

void Restore(const std::string& dir, const DirState& state) {
  Clear(dir);
  for (const auto& [name, bytes] : state)
    if (bytes.empty() || bytes[0] != '<') WriteFile(dir + "/" + name, bytes);
}

std::vector<std::string> TemporaryNames(const DirState& state) {
  // ".quell-DOOR" (the name up to its dot) under the directory's lock;
  // without one ".NAME.quell-PID", or ".NAME.quell-PID-N" when that name
  // was taken.
  std::vector<std::string> names;
  for (const auto& [name, bytes] : state) {
    if (name.empty() || name[0] != '.') continue;
    if (name.size() > 7 && name.compare(0, 7, ".quell-") == 0) {
      names.push_back(name);
      continue;
    }
    const std::size_t mark = name.rfind(".quell-");
    if (mark == std::string::npos || mark == 0) continue;
    const std::string tail = name.substr(mark + 7);
    if (!tail.empty() && tail.find_first_not_of("0123456789-") == std::string::npos) names.push_back(name);
  }
  return names;
}

std::string RunResult::Describe() const {
  std::ostringstream s;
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

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QUELL=", 0) == 0 || entry.rfind("QUELL_DRIVE_", 0) == 0) continue;
    env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}


RunResult Run(const Launch& launch) {
  RunResult result;
  // Pipes, not files: a file-size limit of the child must not cut its output.
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  std::vector<std::string> env = launch.env.empty() ? Environment() : launch.env;
  std::vector<char*> argv, envp;
  for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int in_fd = open(launch.stdin_path.c_str(), O_RDONLY);
    if (in_fd < 0) _exit(126);
    dup2(in_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
    if (launch.max_file_size) {
      signal(SIGXFSZ, SIG_IGN);  // an ignored signal stays ignored across exec
      rlimit lim{*launch.max_file_size, *launch.max_file_size};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
    }
    if (launch.gid) {
      if (setgroups(0, nullptr) != 0 || setresgid(*launch.gid, *launch.gid, *launch.gid) != 0) _exit(126);
    }
    if (launch.uid && setresuid(*launch.uid, *launch.uid, *launch.uid) != 0) _exit(126);
    // Last, so that nothing above needs a descriptor beyond the limit.
    if (launch.max_files) {
      rlimit lim{*launch.max_files, *launch.max_files};
      if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(126);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  // Read both pipes until the child and everything it started closed them.
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    pollfd p[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    const int ready = poll(p, 2, 200);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      else (i == 0 ? out_open : err_open) = false;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!result.timed_out && now.tv_sec - start.tv_sec >= launch.timeout_seconds) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (result.timed_out) result.exit_code = -1;
  return result;
}

RunResult RunQuell(const std::string& dir, const std::vector<std::string>& args, int timeout_seconds) {
  Launch launch;
  launch.argv = {QuellBinary()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.cwd = dir;
  launch.timeout_seconds = timeout_seconds;
  return Run(launch);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string BannerLine() { return "QUELL v2.0 - DOOR.SYS and USERINFO.DAT drop-file editor\r\n"; }

std::string TrappedOutput(const std::string& message) {
  return BannerLine() + Lines({message, "Cannot continue."});
}

bool IsUntrappedReport(const std::string& out, const std::string& text, bool after_banner) {
  // A line break, then the report: the text, the fixed middle, and an
  // address of four and four upper-case hexadecimal digits.
  std::string rest = out;
  if (after_banner) {
    if (rest.rfind(BannerLine(), 0) != 0) return false;
    rest = rest.substr(BannerLine().size());
  }
  const std::string head = "\r\n" + text + " in line 0 of module QUELL20  at address ";
  if (rest.size() != head.size() + 11 || rest.compare(0, head.size(), head) != 0) return false;
  const std::string address = rest.substr(head.size(), 9);
  for (std::size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    const bool ok = i == 4 ? c == ':' : (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
    if (!ok) return false;
  }
  return rest.compare(head.size() + 9, 2, "\r\n") == 0;
}

std::optional<std::string> StraceUnavailable() {
  static std::optional<std::string> reason = [] () -> std::optional<std::string> {
    Launch launch;
    launch.argv = {"strace", "-f", "-o", "/dev/null", "-e", "trace=getpid", "-e",
                 "inject=getpid:error=EIO:when=1", "true"};
    launch.timeout_seconds = 30;
    const RunResult r = Run(launch);
    if (r.exit_code == 127) return std::string("strace is not installed");
    if (r.exit_code != 0) return "strace cannot trace here (" + r.Describe() + ")";
    return std::nullopt;
  }();
  return reason;
}

bool SanitizedBinary() { return QUELL_SANITIZED != 0; }

}  // namespace rig
