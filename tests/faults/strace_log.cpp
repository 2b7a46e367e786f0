#include "strace_log.h"

#include <cctype>
#include <sstream>

namespace rig {
namespace {

// A quoted argument as strace prints it, with its escapes taken back.
std::string Unquote(const std::string& text, std::size_t& pos) {
  // pos has to stand on the opening quote and is left just past the closing one, where the caller
  // looks for the next argument. If the closing quote is missing, pos ends past the end of text
  // and a later find gives npos.
  std::string out;
  ++pos;  // the opening quote
  while (pos < text.size() && text[pos] != '"') {
    if (text[pos] == '\\' && pos + 1 < text.size()) {
      const char c = text[++pos];
      if (c == 'n') out += '\n';
      else if (c == 'r') out += '\r';
      else if (c == 't') out += '\t';
      else if (c == 'x' && pos + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(pos + 1, 2), nullptr, 16));
        pos += 2;
      } else out += c;
    } else {
      out += text[pos];
    }
    ++pos;
  }
  ++pos;  // the closing quote
  return out;
}

// Calls whose first argument is a descriptor (or AT_FDCWD).
bool TakesDescriptor(const std::string& name) {
  // A call that is not listed keeps fd at -1 even if its first argument is a number, so OpenOf
  // gives nullptr for it.
  static const char* const kNames[] = {"read",   "write",     "close",      "fsync",  "fdatasync", "newfstatat",
                                       "fstat",  "getdents64", "fchmod",    "fchown", "ftruncate", "lseek",
                                       "fcntl",  "ioctl",      "pread64",   "pwrite64", "readv",   "writev",
                                       "fstatfs", "flock",     "fadvise64", "dup",    "dup2",      "dup3"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

}  // namespace

namespace {

std::string Absolute(const std::string& path, const std::string& cwd) {
  if (path.empty() || path[0] == '/') return path;
  if (path == ".") return cwd;
  return cwd + "/" + path;
}

// The path of a descriptor: the latest traced open (or copy) that returned it.
std::string DescriptorPath(const std::vector<Call>& calls, int fd) {
  for (std::size_t i = calls.size(); i-- > 0;)
    if ((calls[i].name == "openat" || calls[i].name == "fcntl") && calls[i].result_fd == fd) return calls[i].path;
  return {};
}

// The directory a quoted path argument at `quote` is relative to: the
// descriptor argument just before it, or the current directory.
std::string DirectoryBefore(const std::vector<Call>& calls, const std::string& args, std::size_t quote,
                            const std::string& cwd) {
  if (quote < 2 || args[quote - 1] != ' ' || args[quote - 2] != ',') return cwd;
  const std::size_t end = quote - 2;  // the token ends where its ", " begins
  std::size_t start = end >= 2 ? args.rfind(", ", end - 2) : std::string::npos;
  start = start == std::string::npos ? 0 : start + 2;
  const std::string token = args.substr(start, end - start);
  if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos) return cwd;
  const std::string path = DescriptorPath(calls, std::stoi(token));
  return path.empty() ? cwd : path;
}

}  // namespace

std::vector<Call> ParseStraceLog(const std::string& log, const std::string& cwd) {
  std::vector<Call> calls;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // "PID  name(args) = result", with one or more blanks after the pid.
    std::size_t p = 0;
    while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) ++p;
    if (p == 0 || p >= line.size() || line[p] != ' ') continue;
    while (p < line.size() && line[p] == ' ') ++p;
    const std::size_t name_start = p;
    while (p < line.size() && (std::islower(static_cast<unsigned char>(line[p])) ||
                               std::isdigit(static_cast<unsigned char>(line[p])) || line[p] == '_'))
      ++p;
    if (p == name_start || p >= line.size() || line[p] != '(') continue;
    Call call;
    call.name = line.substr(name_start, p - name_start);
    call.text = line.substr(name_start);
    call.injected = line.find("(INJECTED)") != std::string::npos;
    const std::string args = line.substr(p + 1);
    std::size_t digits = 0;
    while (digits < args.size() && std::isdigit(static_cast<unsigned char>(args[digits]))) ++digits;
    if (TakesDescriptor(call.name) && digits > 0 && digits < args.size() &&
        (args[digits] == ',' || args[digits] == ')')) {
      call.fd = std::stoi(args.substr(0, digits));
      call.path = DescriptorPath(calls, call.fd);
    }
    // Quoted arguments: the path of openat, newfstatat, rename and unlink.
    // Data buffers of read and write are quoted too, so only path calls.
    // A path relative to a directory descriptor (the *at calls) is taken
    // from that descriptor's path.
    if (call.name == "openat" || call.name == "newfstatat" || call.name == "rename" ||
        call.name == "unlink" || call.name == "unlinkat" || call.name == "renameat2" || call.name == "renameat" ||
        call.name == "faccessat2" || call.name == "faccessat" || call.name == "readlink" ||
        call.name == "readlinkat" || call.name == "linkat") {
      std::size_t pos = args.find('"');
      if (pos != std::string::npos) {
        const std::string base = DirectoryBefore(calls, args, pos, cwd);
        std::string first = Unquote(args, pos);
        if (!first.empty()) call.path = Absolute(first, base);
        else if (base != cwd) call.path = base;  // the descriptor itself
        pos = args.find('"', pos);
        if (pos != std::string::npos) {
          const std::string base2 = DirectoryBefore(calls, args, pos, cwd);
          call.path2 = Absolute(Unquote(args, pos), base2);
        }
      }
    }
    if (call.name == "openat") {
      const std::size_t eq = line.rfind(") = ");
      if (eq != std::string::npos && eq + 4 < line.size() && std::isdigit(static_cast<unsigned char>(line[eq + 4])))
        call.result_fd = std::stoi(line.substr(eq + 4));
    }
    // A descriptor copied from another one names the same file.
    if (call.name == "fcntl" && call.Flag("F_DUPFD")) {
      const std::size_t eq = line.rfind(") = ");
      if (eq != std::string::npos && eq + 4 < line.size() && std::isdigit(static_cast<unsigned char>(line[eq + 4]))) {
        call.result_fd = std::stoi(line.substr(eq + 4));
      }
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

std::optional<std::size_t> InjectedCall(const std::vector<Call>& calls) {
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].injected) return i;
  return std::nullopt;
}

// The added slash keeps /n/node10 from counting as under /n/node1. With no match the result is
// calls.size().
std::size_t FirstCallUnder(const std::vector<Call>& calls, const std::string& dir) {
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].path == dir || calls[i].path.rfind(dir + "/", 0) == 0) return i;
  return calls.size();
}

// Only calls before at are searched. The pointer goes into calls and is good only while that
// vector is unchanged.
const Call* OpenOf(const std::vector<Call>& calls, std::size_t at) {
  const int fd = calls[at].fd;
  if (fd < 0) return nullptr;
  for (std::size_t i = at; i-- > 0;)
    if (calls[i].name == "openat" && calls[i].result_fd == fd) return &calls[i];
  return nullptr;
}

}  // namespace rig
