// Paths on Windows: drive letters are Windows' own; "X:NAME" goes on from
// the current directory when X is its drive, else from X's root.  Names of
// any length, the host's path limit.
#include "platform/host_paths.h"

namespace quell {
namespace {

class Win32 final : public DriveLetterPaths {
 public:
  std::size_t LongestPath() const override { return 4095; }
};

constexpr Win32 kWin32{};

}  // namespace

const HostPaths& Win32Paths() { return kWin32; }

}  // namespace quell
