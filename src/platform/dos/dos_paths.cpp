// Paths under DOS are DOS's own: drive letters, each drive with its own
// current directory, names in the 8.3 form and at most 129 characters with
// the drive and the current directory.
#include <algorithm>
#include <cstring>

#include "platform/host_paths.h"

namespace quell {
namespace {

class Dos final : public DriveLetterPaths {
 public:
  constexpr Dos() : DriveLetterPaths(/*own_forms=*/true) {}
  // More than eight characters without a dot get one after the eighth, and
  // an extension keeps three.  A second dot, or more than eight characters
  // before the dot, has no 8.3 form.  Only a name without a dot needs room.
  ErrorCode StoredName(std::string_view& name, std::string& room) const override {
    const char* const p = name.data();
    const std::size_t n = name.size();
    if (const void* const dot_at = std::memchr(p, '.', n)) {
      const std::size_t dot = static_cast<std::size_t>(static_cast<const char*>(dot_at) - p);
      if (dot > 8 || std::memchr(p + dot + 1, '.', n - dot - 1)) return kBadFileName;
      if (dot + 1 == n) name.remove_suffix(1);  // "NAME." is NAME
      else if (n - dot > 4) name = std::string_view(p, dot + 4);
      return 0;
    }
    if (n <= 8) return 0;
    const std::size_t extension = std::min<std::size_t>(3, n - 8);
    room.assign(9 + extension, '.');
    std::memcpy(room.data(), p, 8);
    std::memcpy(room.data() + 9, p + 8, extension);
    name = room;
    return 0;
  }
  // "C:\" and the rest: 129 characters, one more with the host path's
  // leading "/".
  std::size_t LongestPath() const override { return 130; }
};

constexpr Dos kDos{};

}  // namespace

const HostPaths& DosPaths() { return kDos; }

}  // namespace quell
