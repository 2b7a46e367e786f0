// Reading the log that strace writes with -f: one system call per line.
// Descriptors are named after the traced openat that returned them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rig {

struct Call {
  std::string name;     // "openat", "read", ...
  std::string text;     // the whole line after the pid
  int fd = -1;          // the first argument when it is a descriptor
  std::string path;     // the descriptor's path, or the first quoted argument (absolute)
  std::string path2;    // the second quoted argument (rename), absolute
  int result_fd = -1;   // openat: the descriptor it returned
  bool injected = false;
  bool Flag(const char* flag) const { return text.find(flag) != std::string::npos; }
};

// Relative paths (the program names its files relative to the directory it
// runs in) are taken from cwd, so that every path in the result is absolute.
std::vector<Call> ParseStraceLog(const std::string& log, const std::string& cwd);

// The index of the call strace failed or signalled on purpose, if any.
std::optional<std::size_t> InjectedCall(const std::vector<Call>& calls);

// The index of the first call that names something under dir: nothing
// before it can have touched the files there.
std::size_t FirstCallUnder(const std::vector<Call>& calls, const std::string& dir);

// The openat that produced the descriptor used by calls[at], if traced.
const Call* OpenOf(const std::vector<Call>& calls, std::size_t at);

}  // namespace rig
