/*
 * Lays out a node directory, runs the binary in it and reduces what is left to a map from name to
 * content, so that states can be compared with ==. Snapshot fills that map, Restore writes one
 * back, and TemporaryNames picks leftovers out of its keys. The strace probe stands apart and
 * keeps its first answer for the whole process.
 */
#include "rig.h"

#include <filesystem>

namespace rig {

std::string ExampleFile(const std::string& name) { return ReadFile(std::string(QUELL_EXAMPLES) + "/node1/" + name); }

DirState Snapshot(const std::string& dir) {
  DirState state;
  for (const Node& node : SnapshotTree(dir, false)) {
    switch (node.kind) {
      // Only a regular file gives its bytes; the tags below start with '<', the character by which
      // Restore skips an entry.
      case NodeKind::File: state[node.path] = node.bytes; break;
      case NodeKind::Dir: state[node.path] = "<directory>"; break;
      case NodeKind::Fifo: state[node.path] = "<fifo>"; break;
      case NodeKind::Link: state[node.path] = "<symlink " + node.bytes + ">"; break;
      default: state[node.path] = "<other kind>"; break;
    }
  }
  return state;
}

void Clear(const std::string& dir) {
  // With an error code, a directory that cannot be opened gives an empty loop, not an exception.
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
    // The last mark counts: ".DOOR.SYS.quell-812-2" has it at 9, leaving the tail "812-2", digits
    // and dashes only, so the name is listed.
    const std::size_t mark = name.rfind(".quell-");
    if (mark == std::string::npos || mark == 0) continue;
    const std::string tail = name.substr(mark + 7);
    if (!tail.empty() && tail.find_first_not_of("0123456789-") == std::string::npos) names.push_back(name);
  }
  return names;
}

RunResult RunQuell(const std::string& dir, const std::vector<std::string>& args, int timeout_seconds) {
  Launch launch;
  launch.argv = QuellCommand(args);
  launch.cwd = dir;
  launch.timeout_seconds = timeout_seconds;
  return Run(launch);
}

std::string TrappedOutput(const std::string& message) {
  return BannerLine() + Lines({message, "Cannot continue."});
}

std::optional<std::string> StraceUnavailable() {
  static std::optional<std::string> reason = [] () -> std::optional<std::string> {
    Launch launch;
    launch.argv = {"strace", "-f", "-o", "/dev/null", "-e", "trace=getpid", "-e",
                 "inject=getpid:error=EIO:when=1", "true"};
    launch.timeout_seconds = 30;
    const RunResult r = Run(launch);
    if (r.exit_code == 127) return std::string("strace is not installed");
    // strace passes on the exit status of "true", which is 0, so another status means that tracing
    // or injection failed.
    if (r.exit_code != 0) return "strace cannot trace here (" + r.Describe() + ")";
    return std::nullopt;
  }();
  return reason;
}

bool SanitizedBinary() { return QUELL_SANITIZED != 0; }

}  // namespace rig
