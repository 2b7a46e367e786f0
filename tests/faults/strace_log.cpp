#include "strace_log.h"

#include <regex>
#include <sstream>

namespace rig {
namespace {

// A quoted argument as strace prints it, with its escapes taken back.
std::string Unquote(const std::string& text, std::size_t& pos) {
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

}  // namespace

std::vector<Call> ParseStraceLog(const std::string& log) {
  static const std::regex line_re(R"(^\d+\s+([a-z_0-9]+)\((.*)$)");
  static const std::regex fd_arg(R"(^(\d+)[,)])");
  static const std::regex result_re(R"(\)\s+= (\d+))");
  std::vector<Call> calls;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, line_re)) continue;
    Call call;
    call.name = m[1];
    call.text = line.substr(static_cast<std::size_t>(m.position(1)));
    call.injected = line.find("(INJECTED)") != std::string::npos;
    const std::string args = m[2];
    std::smatch f;
    if (std::regex_search(args, f, fd_arg)) {
      call.fd = std::stoi(f[1]);
      // The descriptor's path: the latest open that returned it.
      for (std::size_t i = calls.size(); i-- > 0;)
        if (calls[i].name == "openat" && calls[i].result_fd == call.fd) {
          call.path = calls[i].path;
          break;
        }
    }
    // Quoted arguments: the path of openat, newfstatat, rename and unlink.
    // Data buffers of read and write are quoted too, so only path calls.
    if (call.name == "openat" || call.name == "newfstatat" || call.name == "rename" ||
        call.name == "unlink" || call.name == "unlinkat" || call.name == "renameat2") {
      std::size_t pos = args.find('"');
      if (pos != std::string::npos) {
        std::string first = Unquote(args, pos);
        if (!first.empty()) call.path = first;
        pos = args.find('"', pos);
        if (pos != std::string::npos) call.path2 = Unquote(args, pos);
      }
    }
    if (call.name == "openat") {
      std::smatch r;
      if (std::regex_search(line, r, result_re)) call.result_fd = std::stoi(r[1]);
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

const Call* OpenOf(const std::vector<Call>& calls, std::size_t at) {
  const int fd = calls[at].fd;
  if (fd < 0) return nullptr;
  for (std::size_t i = at; i-- > 0;)
    if (calls[i].name == "openat" && calls[i].result_fd == fd) return &calls[i];
  return nullptr;
}

}  // namespace rig
