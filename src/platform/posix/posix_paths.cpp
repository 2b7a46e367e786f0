// Paths on Linux and other POSIX hosts: drive X is the host directory named
// by QUELL_DRIVE_X; without a drive, a leading separator is the host root
// and anything else stays relative to the current directory.
#include "platform/host_paths.h"
#include "platform/platform.h"

namespace quell {
namespace {

// Appends the names of a host path to full, one separator each; "." and
// ".." are taken as usual, so that one file always has one host name.
void AppendHost(std::string& full, std::string_view host) {
  std::size_t i = 0;
  while (i < host.size()) {
    while (i < host.size() && host[i] == '/') ++i;
    std::size_t j = i;
    while (j < host.size() && host[j] != '/') ++j;
    const std::string_view part = host.substr(i, j - i);
    if (part == "..") {
      full.resize(full.empty() ? 0 : full.rfind('/'));
    } else if (!part.empty() && part != ".") {
      full += '/';
      full.append(part);
    }
    i = j;
  }
}

class Posix final : public HostPaths {
 public:
  ErrorCode Start(char drive, bool rooted, PathStart& start) const override {
    if (drive == 0) {
      // The host path stays relative to the current directory, which need
      // not be asked for; only a ".." above it makes the path absolute.
      start.relative = !rooted;
      return 0;
    }
    std::string root;
    if (!Os().GetEnv(std::string("QUELL_DRIVE_") + drive, root) || root.empty()) return kDeviceUnavailable;
    // A drive's current directory is its root; ".." stops there.
    if (root[0] != '/') {
      std::string cwd;
      if (ErrorCode code = Os().CurrentDirectory(cwd)) return code;
      AppendHost(start.full, cwd);
    }
    AppendHost(start.full, root);
    start.floor = start.full.size();
    return 0;
  }
  // The host's limits take the place of the 8.3 form and the 129 characters.
  std::size_t LongestPath() const override { return 4095; }
};

constexpr Posix kPosix{};

}  // namespace

const HostPaths& PosixPaths() { return kPosix; }

}  // namespace quell
