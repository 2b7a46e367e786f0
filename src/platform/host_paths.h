// What differs from host to host when a path of drive letters and names is
// mapped onto the host: where its names begin (a drive, the root, the
// current directory), how a directory keeps a name, and how long a path may
// grow.  The rules every host shares (the characters a name may hold, "."
// and "..", letter case, the lookup) live in store/paths.cpp, which asks the
// platform in force (Platform::Paths) for the rest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/failure_codes.h"

namespace quell {

// Where the names of a path are added on the host.
struct PathStart {
  // The host path so far, without a separator at its end: "" is the root,
  // or the current directory when relative is set.
  std::string full;
  std::size_t floor = 0;  // the part of full that ".." may not take away
  bool relative = false;  // full goes on from the current directory, not asked for yet
};

class HostPaths {
 public:
  // Whether a directory keeps some names in a form of their own
  // (StoredName); when not, names are never handed to it.
  const bool stores_own_forms;

  // drive: 'A' to 'Z' when the path begins with a drive letter and a colon,
  // else 0; rooted: a separator comes first (after the drive).  Fails with
  // 68 for a drive the host doesn't have, or with a hardware code.
  virtual ErrorCode Start(char drive, bool rooted, PathStart& start) const = 0;
  // A well-formed name ("." and ".." aside) as a directory keeps it: the
  // name itself, or another one, made in room, that name is pointed at.
  // 64 when the host can keep no such name.  Asked only when
  // stores_own_forms is set.
  virtual ErrorCode StoredName(std::string_view& name, std::string& room) const {
    (void)name;
    (void)room;
    return 0;
  }
  // The longest host path a path may map onto (64 beyond it).
  virtual std::size_t LongestPath() const = 0;

 protected:
  constexpr explicit HostPaths(bool own_forms = false) : stores_own_forms(own_forms) {}
  // Never deleted through this class: the hosts' rules are constants.
  ~HostPaths() = default;
};

// Hosts whose paths begin with the drive, as "/C:/DIR/NAME" (Windows, DOS):
// a path without a drive is on the current directory's drive, and ".."
// stops at the drive's root.
class DriveLetterPaths : public HostPaths {
 public:
  ErrorCode Start(char drive, bool rooted, PathStart& start) const override;

 protected:
  constexpr explicit DriveLetterPaths(bool own_forms = false) : HostPaths(own_forms) {}
  ~DriveLetterPaths() = default;
};

// The rules of each host, each defined beside its platform.
const HostPaths& PosixPaths();
const HostPaths& Win32Paths();
const HostPaths& DosPaths();

}  // namespace quell
