// A scratch machine for the door-setup guide and its example scripts.
//
// The guide's examples name /srv/bbs.  A World is a scratch directory that
// stands in for it: every "/srv/bbs" in an example file, a command or an
// expected output becomes "<root>/srv/bbs".  Beside it, <root>/src holds a
// copy of the source tree's examples/ and docs/examples/ (the commands of the
// guide run from the top of the source tree), and <root>/path holds `quell`
// (the binary under test, through the harness's launcher when there is one)
// and any stand-ins a test adds.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace quell_docs {

using harness::ReadFile;
using harness::WriteFile;
// Every occurrence of `from` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);
// The text with each LF-ended line ended by CR LF, as a DOS editor saves it.
std::string WithCrLf(const std::string& text);

class World {
 public:
  World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::string& root() const { return scratch_.path(); }
  std::string src() const { return root() + "/src"; }
  std::string bbs() const { return root() + "/srv/bbs"; }
  std::string path_dir() const { return root() + "/path"; }

  // The guide's /srv/bbs turned into this world's.
  std::string Localize(const std::string& text) const;

  // Copies an example file of docs/examples (relative to it) to a place
  // under /srv/bbs, localised, keeping its mode.
  void Install(const std::string& example, const std::string& bbs_path) const;
  // A file of examples/node1 (the bundled drop files).
  static std::string Node1(const std::string& name);

  struct Result {
    int status = -1;  // exit status, or 128 + signal when killed (or timed out)
    std::string out;  // standard output and standard error together
  };
  // Runs argv[0] (looked up in PATH) in `cwd` with standard input from
  // /dev/null and a clean environment: PATH (this world's path_dir first),
  // LC_ALL=C, HOME and TMPDIR inside the world, the sanitizer options when
  // set, and `extra` ("NAME=value" entries).
  Result Run(const std::vector<std::string>& argv, const std::string& cwd,
             const std::vector<std::string>& extra = {}) const;

  // The same, started as the leader of a new session and process group;
  // returns its process id at once.  Finish() waits for it.
  int Start(const std::vector<std::string>& argv, const std::string& cwd,
            const std::vector<std::string>& extra = {}) const;
  Result Finish(int pid) const;

 private:
  harness::Launch Prepare(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::vector<std::string>& extra) const;

  harness::ScratchDir scratch_;
  mutable std::map<int, harness::Started> started_;
};

}  // namespace quell_docs
