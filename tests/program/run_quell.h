// Runs the real quell binary in a scratch directory and compares what it did.
//
// A case lays out a tree of files, runs quell once with a controlled
// environment (empty apart from what the row names), a controlled standard
// input and standard output captured in a file, and then checks the exit
// status, every byte of standard output and every entry left in the tree.
// Any entry the row does not expect (a leftover temporary file, a file made
// under the wrong name) fails the case.
//
// The text "{ROOT}" in environment values, file contents and link targets
// stands for the absolute path of the scratch tree.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace quell_test {

// HardLink exists only to lay a tree out: a snapshot shows each name of a
// hard-linked file as a File.
enum class NodeKind { File, Dir, Link, HardLink, Fifo };

// One entry of a tree, its path relative to the tree's root.
struct Node {
  NodeKind kind = NodeKind::File;
  std::string path;
  std::string bytes;  // a file's content, or a link's target (for a hard
                      // link, the path of the file it shares, from the root)
  unsigned mode = 0644;
};

using Tree = std::vector<Node>;
using Env = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;

Node File(std::string path, std::string bytes, unsigned mode = 0644);
Node Dir(std::string path);
Node Link(std::string path, std::string target);
Node HardLink(std::string path, std::string existing);
Node Fifo(std::string path);
Tree operator+(Tree a, const Tree& b);

// What standard output must hold.  With `banner`, the first line starts with
// "QUELL v2.0" and ends with CR LF, and `rest` is everything after it; without
// it, `rest` is the whole output.  In `rest`, "XXXX:XXXX" stands for any
// address of four upper-case hex digits, a colon and four more.
struct Expect {
  bool banner = true;
  std::string rest;
};
Expect Banner(std::string rest = "");
Expect NoBanner(std::string text);

// The lines every trapped failure ends with, and the untrapped report.
std::string Fatal(const std::string& message);
std::string Untrapped(const std::string& failure_text);

struct Case {
  std::string name;  // the test's name: letters, digits and '_'
  Env env;
  Args args;         // the arguments after the program name
  Tree keep;         // present before and expected unchanged after
  Tree before;       // present before the run
  Tree after;        // expected after the run (beside `keep`)
  int status = 0;
  Expect out;
  std::optional<std::string> input;  // standard input bytes; none = /dev/null
  std::string cwd;   // where quell runs, relative to the root
  // What standard error (a file here, so no terminal) must hold: the one
  // diagnostic line of a run that ends in a failure or with no DOOR.SYS.
  std::string err;
};

void PrintTo(const Case& c, std::ostream* os);

// A scratch tree that lives as long as the object.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  void Lay(const Tree& tree);
  // Every entry below the root, sorted by path.
  Tree Snapshot() const;

  struct Result {
    int status = -1;  // the exit status, or -(signal) when killed
    std::string out;
    std::string err;
  };
  Result Run(const Env& env, const Args& args, const std::optional<std::string>& input,
             const std::string& cwd) const;

  std::string Expand(const std::string& text) const;

 private:
  std::string base_;  // holds root_ and the captured streams
  std::string root_;
};

// Runs one case and reports every difference as a test failure.
void CheckCase(const Case& c);

// Compares a tree with what the row expects (used by the sequences too).
void ExpectTree(const Sandbox& box, const Tree& expected);
void ExpectOutput(const std::string& actual, const Expect& expected);

// --- drop files for the rows -------------------------------------------------

using Edits = std::vector<std::pair<int, std::string>>;

// Lines each ended by CR LF.
std::string Lines(const std::vector<std::string>& lines);
std::vector<std::string> SplitLines(const std::string& crlf_text);

// A DOOR.SYS of `count` lines: line n is "door line n", except line 10
// "Joe Caller" (the name), 20 "RIP" (graphics), 24 "5" (the conference) and
// 36 "JoeAlias" (the alias); then `edits` replace lines by number.
std::string Door(const Edits& edits = {}, int count = 52);
// A USERINFO.DAT of `count` lines: line n is "user line n", except line 1
// "User Name", 4 "R" and 15 "UserAlias".
std::string User(const Edits& edits = {}, int count = 18);
// The five-line backup record.
std::string Record(const std::string& dir, const std::string& alias, const std::string& name,
                   const std::string& graphics, const std::string& user_graphics);
// QUELL.CFG: three lines of comment, line 4, then the entries.
std::string Cfg(const std::string& line4, const std::vector<std::string>& entries = {});

// DOOR.SYS and USERINFO.DAT in `dir` ("" for the root, else ending in '/').
Tree Drop(const std::string& dir, std::optional<std::string> door, std::optional<std::string> user);
// The default files of `dir` after an apply run: the alias and the graphics
// change as asked, and the first record, whose line 1 is `record_dir`.
Tree Applied(const std::string& dir, bool alias, bool graphics, const std::string& record_dir);
// The record of the default files, as the first apply run writes it.
Tree FirstRecord(const std::string& dir, const std::string& record_dir);

// The row's own name for the parameterised suites.
inline std::string RowName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

}  // namespace quell_test
