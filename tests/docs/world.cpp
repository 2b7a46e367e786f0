#include "world.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#if !defined(QUELL_BINARY) || !defined(QUELL_SOURCE_DIR)
#error "QUELL_BINARY and QUELL_SOURCE_DIR must be defined"
#endif

namespace fs = std::filesystem;

namespace quell_docs {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteFile(const std::string& path, const std::string& bytes, unsigned mode) {
  fs::create_directories(fs::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << bytes;
  }
  fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string WithCrLf(const std::string& text) { return ReplaceAll(text, "\n", "\r\n"); }

World::World() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quell-docs-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directories(path_dir());
  fs::create_directories(root_ + "/home");
  fs::create_directories(root_ + "/tmp");
  fs::create_symlink(QUELL_BINARY, path_dir() + "/quell");

  // The commands of the guide run from the top of the source tree; they see
  // the bundled drop files as they are and the example files localised.
  const fs::path source(QUELL_SOURCE_DIR);
  fs::create_directories(src() + "/examples");
  fs::copy(source / "examples", src() + "/examples", fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(source / "docs" / "examples")) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = entry.path().lexically_relative(source);
    const auto mode = static_cast<unsigned>(entry.status().permissions() & fs::perms::mask);
    WriteFile(src() + "/" + relative.string(), Localize(ReadFile(entry.path().string())), mode);
  }
}

World::~World() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string World::Localize(const std::string& text) const { return ReplaceAll(text, "/srv/bbs", bbs()); }

void World::Install(const std::string& example, const std::string& bbs_path) const {
  const std::string from = src() + "/docs/examples/" + example;
  const auto mode = static_cast<unsigned>(fs::status(from).permissions() & fs::perms::mask);
  WriteFile(bbs() + "/" + bbs_path, ReadFile(from), mode);
}

std::string World::Node1(const std::string& name) {
  return ReadFile(std::string(QUELL_SOURCE_DIR) + "/examples/node1/" + name);
}

std::vector<std::string> World::Environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env = {
      "PATH=" + path_dir() + ":/usr/local/bin:/usr/bin:/bin",
      "LC_ALL=C",
      "HOME=" + root_ + "/home",
      "TMPDIR=" + root_ + "/tmp",
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

int World::Spawn(const std::vector<std::string>& argv, const std::string& cwd,
                 const std::vector<std::string>& extra, bool new_session, const std::string& out_path) const {
  std::vector<std::string> env = Environment(extra);
  // Everything the child needs is built before the fork.
  std::vector<char*> c_argv, c_env;
  for (const std::string& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  for (const std::string& e : env) c_env.push_back(const_cast<char*>(e.c_str()));
  c_env.push_back(nullptr);
  std::string search = env[0].substr(5);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (new_session) ::setsid();
    // The test runner may ignore or block signals; the scripts must see them
    // as a BBS would leave them.
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // execvpe would do, but it is a GNU extension; look argv[0] up by hand.
    std::string program = argv[0];
    if (program.find('/') == std::string::npos) {
      std::size_t start = 0;
      while (start <= search.size()) {
        std::size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        const std::string candidate = search.substr(start, end - start) + "/" + argv[0];
        if (::access(candidate.c_str(), X_OK) == 0) {
          program = candidate;
          break;
        }
        start = end + 1;
      }
    }
    ::execve(program.c_str(), c_argv.data(), c_env.data());
    ::_exit(127);
  }
  return static_cast<int>(pid);
}

World::Result World::Run(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& extra) const {
  const int pid = Spawn(argv, cwd, extra, false, root_ + "/tmp/out." + std::to_string(::getpid()));
  return Finish(pid);
}

int World::Start(const std::vector<std::string>& argv, const std::string& cwd,
                 const std::vector<std::string>& extra) const {
  return Spawn(argv, cwd, extra, true, root_ + "/tmp/out." + std::to_string(::getpid()));
}

World::Result World::Finish(int pid) const {
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  Result result;
  if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  else if (WIFSIGNALED(raw)) result.status = 128 + WTERMSIG(raw);
  result.out = ReadFile(root_ + "/tmp/out." + std::to_string(::getpid()));
  return result;
}

}  // namespace quell_docs
