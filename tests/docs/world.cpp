/*
 * Builds a scratch directory tree in which the guide's commands can run, and runs them there. The
 * constructor lays out the directories, a `quell` command and the example files; Install then
 * copies single examples from that prepared tree to their place under bbs(). Run is Start followed
 * by Finish, and the two share started_, which holds each started process under its pid until
 * Finish collects it.
 */
#include "world.h"

#include <csignal>
#include <filesystem>
#include <stdexcept>

#ifndef QUELL_SOURCE_DIR
#error "QUELL_SOURCE_DIR must name the source tree"
#endif

namespace fs = std::filesystem;

namespace quell_docs {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // matched again: "\n" becoming "\r\n" ends after one pass.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string WithCrLf(const std::string& text) { return ReplaceAll(text, "\n", "\r\n"); }

World::World() {
  fs::create_directories(path_dir());
  fs::create_directories(root() + "/home");
  fs::create_directories(root() + "/tmp");
  // The guide's commands call `quell` by name: the binary itself, or a
  // script that starts it through the launcher.
  const std::vector<std::string> command = harness::QuellCommand();
  if (command.size() == 1) {
    fs::create_symlink(command[0], path_dir() + "/quell");
  } else {
    std::string script = "#!/bin/sh\nexec";
    // Each word goes in single quotes so the shell takes it literally; a quote inside closes,
    // escapes and reopens them, so it's becomes 'it'\''s'.
    for (const std::string& word : command) script += " '" + ReplaceAll(word, "'", "'\\''") + "'";
    WriteFile(path_dir() + "/quell", script + " \"$@\"\n", 0755);
  }

  // The commands of the guide run from the top of the source tree; they see
  // the bundled drop files as they are and the example files localised.
  const fs::path source(QUELL_SOURCE_DIR);
  fs::create_directories(src() + "/examples");
  fs::copy(source / "examples", src() + "/examples", fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(source / "docs" / "examples")) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = entry.path().lexically_relative(source);
    // The permission bits go along with the rewritten text, so an executable example script stays
    // executable.
    const auto mode = static_cast<unsigned>(entry.status().permissions() & fs::perms::mask);
    WriteFile(src() + "/" + relative.string(), Localize(ReadFile(entry.path().string())), mode);
  }
}

// Apply this once per text: the result still contains "/srv/bbs", so with root /tmp/w a second
// pass would turn /tmp/w/srv/bbs into /tmp/w/tmp/w/srv/bbs.
std::string World::Localize(const std::string& text) const { return ReplaceAll(text, "/srv/bbs", bbs()); }

void World::Install(const std::string& example, const std::string& bbs_path) const {
  const std::string from = src() + "/docs/examples/" + example;
  const auto mode = static_cast<unsigned>(fs::status(from).permissions() & fs::perms::mask);
  // The source is the copy the constructor already localised, so it is written unchanged.
  WriteFile(bbs() + "/" + bbs_path, ReadFile(from), mode);
}

std::string World::Node1(const std::string& name) {
  return ReadFile(std::string(QUELL_SOURCE_DIR) + "/examples/node1/" + name);
}

harness::Launch World::Prepare(const std::vector<std::string>& argv, const std::string& cwd,
                               const std::vector<std::string>& extra) const {
  harness::Launch launch;
  launch.argv = argv;
  launch.cwd = cwd;
  std::vector<std::string> env = {
      "PATH=" + path_dir() + ":/usr/local/bin:/usr/bin:/bin",
      "LC_ALL=C",
      "HOME=" + root() + "/home",
      "TMPDIR=" + root() + "/tmp",
  };
  for (const std::string& option : harness::SanitizerOptions()) env.push_back(option);
  env.insert(env.end(), extra.begin(), extra.end());
  launch.env = env;
  launch.merge_stderr = true;
  // A bound that only a hang reaches.
  launch.timeout_seconds = 300;
  return launch;
}

World::Result World::Run(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& extra) const {
  return Finish(Start(argv, cwd, extra));
}

int World::Start(const std::vector<std::string>& argv, const std::string& cwd,
                 const std::vector<std::string>& extra) const {
  harness::Launch launch = Prepare(argv, cwd, extra);
  launch.new_session = true;
  const harness::Started started = harness::Start(launch);
  started_.emplace(started.pid, started);
  return static_cast<int>(started.pid);
}

World::Result World::Finish(int pid) const {
  const auto it = started_.find(pid);
  // A pid can be finished once; a second call finds no entry and throws.
  if (it == started_.end()) throw std::logic_error("no run started as " + std::to_string(pid));
  const harness::RunResult r = harness::Finish(it->second);
  started_.erase(it);
  Result result;
  // A signal takes precedence over a timeout: signal 15 gives 143, and a timeout with no signal
  // reported gives 137.
  result.status = r.signal ? 128 + r.signal : r.timed_out ? 128 + SIGKILL : r.exit_code;
  result.out = r.out;
  return result;
}

}  // namespace quell_docs
