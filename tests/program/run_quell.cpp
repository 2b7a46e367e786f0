/*
 * Runs the quell executable in a throwaway directory and compares its exit status, output and
 * files with what a row expects. The usual path is to lay a tree, run the program as a child
 * process, then check its output and take a snapshot of the directory to set against the expected
 * tree. Paths unknown until run time are written as a token, which the sandbox expands both when
 * laying files and when comparing. Trouble in setting up throws, while a difference in results is
 * recorded as a test failure so that later checks still run. The last part builds the drop file
 * texts and trees used by rows.
 */
#include "run_quell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#ifndef QUELL_BINARY
#error "QUELL_BINARY must name the quell executable"
#endif

namespace fs = std::filesystem;

namespace quell_test {
namespace {

// Stands for the sandbox's root in file contents, link targets, arguments, environment values and
// expected text.
constexpr char kRootToken[] = "{ROOT}";

// Binary mode keeps CR LF as it is. A file that can't be opened comes back as an empty string, not
// as an error.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// The mode 0600 counts only when the file is created; Lay sets the wanted mode afterwards.
void WriteWhole(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  // write may take fewer bytes than it was given, so the loop goes on from the first byte not yet
  // written.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // Interrupted before any byte was taken: done is unchanged, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Bytes as a reader can tell them apart: CR, LF, tab and the unprintable
// ones spelled out.
std::string Escape(const std::string& bytes) {
  // The backslash is doubled too, so a real CR, shown as \r, differs from a backslash followed by
  // the letter r, shown as \\r.
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c < 32 || c > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Reports the first difference of two byte strings, with a little context.
void ExpectSameBytes(const std::string& what, const std::string& actual, const std::string& expected) {
  if (actual == expected) return;
  // When one string is the start of the other, the scan stops at the shorter one's end, and that
  // is the byte reported.
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // The window starts up to 60 raw bytes before the difference and is cut before escaping: a
  // difference at byte 100 shows bytes 40 to 239 of both strings, with dots where more text lies
  // on either side.
  const std::size_t from = at > 60 ? at - 60 : 0;
  auto window = [&](const std::string& s) {
    std::string w = Escape(s.substr(std::min(from, s.size()), 200));
    return (from ? "..." : "") + w + (from + 200 < s.size() ? "..." : "");
  };
  ADD_FAILURE() << what << " differs at byte " << at << " (" << actual.size() << " bytes, expected "
                << expected.size() << ")\n  expected: " << window(expected)
                << "\n  actual:   " << window(actual);
}

const char* KindName(NodeKind kind) {
  switch (kind) {
    case NodeKind::File: return "file";
    case NodeKind::Dir: return "directory";
    case NodeKind::Link: return "symbolic link";
    case NodeKind::HardLink: return "hard link";
    case NodeKind::Fifo: return "FIFO";
  }
  return "?";
}

// A tree keyed by path, every parent directory of an entry listed too.
std::map<std::string, Node> Index(const Tree& tree) {
  std::map<std::string, Node> index;
  for (const Node& node : tree) {
    // Assignment lets a listed node win over an earlier one of the same path, while emplace below
    // never replaces an entry. So the order of the tree doesn't matter between a directory and its
    // contents: "a/b/x" adds "a/b" and "a" only if they aren't there yet.
    index[node.path] = node;
    for (fs::path p = fs::path(node.path).parent_path(); !p.empty(); p = p.parent_path())
      index.emplace(p.string(), Dir(p.string()));
  }
  return index;
}

}  // namespace

// The bytes field depends on the kind: contents for a file, the target for a symbolic link, the
// existing path under the root for a hard link. The mode has a meaning for files only.
Node File(std::string path, std::string bytes, unsigned mode) {
  return {NodeKind::File, std::move(path), std::move(bytes), mode};
}
Node Dir(std::string path) { return {NodeKind::Dir, std::move(path), "", 0}; }
Node Link(std::string path, std::string target) { return {NodeKind::Link, std::move(path), std::move(target), 0}; }
Node HardLink(std::string path, std::string existing) {
  return {NodeKind::HardLink, std::move(path), std::move(existing), 0};
}
Node Fifo(std::string path) { return {NodeKind::Fifo, std::move(path), "", 0}; }

// Keeps the order and any duplicates. For a path in both trees, Index takes the node from the
// right-hand one.
Tree operator+(Tree a, const Tree& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Expect Banner(std::string rest) { return {true, std::move(rest)}; }
Expect NoBanner(std::string text) { return {false, std::move(text)}; }

std::string Fatal(const std::string& message) { return message + "\r\nCannot continue.\r\n"; }

// The address is written already masked, because ExpectOutput masks the real one in the program's
// output before comparing.
std::string Untrapped(const std::string& failure_text) {
  return "\r\n" + failure_text + " in line 0 of module QUELL20  at address XXXX:XXXX\r\n";
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// --- the sandbox ---------------------------------------------------------------

Sandbox::Sandbox() {
  // mkdtemp replaces the six X's in place, so it needs a writable string, which then holds the
  // real path.
  std::string pattern = (fs::temp_directory_path() / "quell-program-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  base_ = pattern;
  // The tree lies one level below the base, so the captured standard streams, kept in the base,
  // don't turn up in a snapshot.
  root_ = base_ + "/root";
  fs::create_directory(root_);
}

Sandbox::~Sandbox() {
  // A destructor must not throw, so a failed removal is ignored and the directory stays behind.
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

std::string Sandbox::Expand(const std::string& text) const {
  // Each search resumes after the path just put in, so the inserted text is never scanned again
  // and the loop must end.
  std::string out = text;
  for (std::size_t at = out.find(kRootToken); at != std::string::npos;
       at = out.find(kRootToken, at + root_.size()))
    out.replace(at, std::strlen(kRootToken), root_);
  return out;
}

// Nodes are made in the order listed, so a hard link must come after the file it names. Parent
// directories are made as needed and don't have to be listed.
void Sandbox::Lay(const Tree& tree) {
  for (const Node& node : tree) {
    const fs::path where = fs::path(root_) / node.path;
    fs::create_directories(where.parent_path());
    switch (node.kind) {
      case NodeKind::Dir:
        fs::create_directories(where);
        break;
      case NodeKind::Link:
        // The target isn't checked, which lets rows lay dangling links and loops.
        fs::create_symlink(Expand(node.bytes), where);
        break;
      case NodeKind::HardLink:
        fs::create_hard_link(fs::path(root_) / node.bytes, where);
        break;
      case NodeKind::Fifo:
        if (::mkfifo(where.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
        break;
      case NodeKind::File:
        WriteWhole(where.string(), Expand(node.bytes));
        // chmod isn't subject to the umask, so the file gets exactly the mode of the node. Coming
        // after the write, it can also take away write permission.
        if (::chmod(where.c_str(), node.mode) != 0) throw std::runtime_error("chmod failed");
        break;
    }
  }
}

Tree Sandbox::Snapshot() const {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root_).string();
    struct stat st {};
    // lstat describes a link itself; stat would follow it, and would fail on a dangling one. An
    // entry that can't be examined is left out.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      tree.push_back(Link(rel, fs::read_symlink(it->path()).string()));
    } else if (S_ISDIR(st.st_mode)) {
      tree.push_back(Dir(rel));
    } else if (!S_ISREG(st.st_mode)) {
      tree.push_back(Fifo(rel));  // never read: it could block
    } else {
      // The mask keeps the permission, set-id and sticky bits and drops the file type, so the mode
      // can be compared with a node's.
      tree.push_back(File(rel, ReadWhole(it->path().string()), st.st_mode & 07777));
    }
  }
  // Directory iteration has no fixed order; sorting by path gives the same tree each time.
  std::sort(tree.begin(), tree.end(), [](const Node& a, const Node& b) { return a.path < b.path; });
  return tree;
}

// The streams go through files, not pipes, so a child that writes much can't block while the
// parent waits for it. Each run truncates the output files, so a result holds that run's output
// alone, while the tree carries over to the next run in the same sandbox.
Sandbox::Result Sandbox::Run(const Env& env, const Args& args, const std::optional<std::string>& input,
                             const std::string& cwd) const {
  // Without input the child reads end of file at once and doesn't wait for a key.
  const std::string in_path = input ? base_ + "/stdin" : "/dev/null";
  const std::string out_path = base_ + "/stdout";
  const std::string err_path = base_ + "/stderr";
  if (input) WriteWhole(in_path, *input);

  // Everything the child needs is built before the fork.
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + Expand(value));
  // Sanitizer settings are the only thing taken from the test's own
  // environment; they don't change what the editor does.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env_strings.push_back(std::string(name) + "=" + value);
  // These pointers lead into env_strings, which must not grow or change from here until the child
  // has started. The same holds for argv and arg_strings.
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string binary = QUELL_BINARY;
  std::vector<std::string> arg_strings{binary};
  for (const std::string& a : args) arg_strings.push_back(Expand(a));
  std::vector<char*> argv;
  for (std::string& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::string dir = cwd.empty() ? root_ : root_ + "/" + cwd;

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves through _exit, which doesn't flush stdio buffers copied from the test. Status
  // 126 means its streams or directory couldn't be set up, 127 that the program couldn't be
  // started; the parent sees both as ordinary exit statuses.
  if (pid == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Above 2 the descriptor is a spare copy once dup2 is done; at 2 or below it is itself a
    // standard stream and must stay open.
    for (int fd : {in, out, err})
      if (fd > 2) ::close(fd);
    ::umask(022);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int wait_status = 0;
  // A signal to the test can interrupt the wait; trying again keeps the child from being left
  // unreaped.
  while (::waitpid(pid, &wait_status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");

  // A death by signal is stored as a negative number, signal 9 as -9, so it can't be mistaken for
  // an exit status, which is 0 to 255.
  Result result;
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  else if (WIFSIGNALED(wait_status)) result.status = -WTERMSIG(wait_status);
  result.out = ReadWhole(out_path);
  result.err = ReadWhole(err_path);
  return result;
}

// --- comparing -----------------------------------------------------------------

namespace {

// Lower-case digits don't count, so an address printed with them stays unmasked and fails the
// comparison.
bool UpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Every "at address HHHH:HHHH" becomes "at address XXXX:XXXX".
std::string MaskAddresses(std::string text) {
  static const std::string lead = "at address ";
  for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    const std::size_t a = at + lead.size();
    // Nine characters are needed, four digits, a colon and four digits; the length is tested first
    // so that no index runs past the end.
    if (a + 9 > text.size() || text[a + 4] != ':') continue;
    bool hex = true;
    for (std::size_t i = 0; i < 9; ++i)
      if (i != 4 && !UpperHex(text[a + i])) hex = false;
    // The replacement is as long as the address, so positions in the text don't shift.
    if (hex) text.replace(a, 9, "XXXX:XXXX");
  }
  return text;
}

}  // namespace

void ExpectOutput(const std::string& actual_raw, const Expect& expected) {
  std::string actual = MaskAddresses(actual_raw);
  if (expected.banner) {
    const std::size_t end = actual.find("\r\n");
    // rfind from position 0 can match only at the start. Just this prefix of the first line is
    // fixed; what follows it up to the CR LF may vary.
    if (actual.rfind("QUELL v2.0", 0) != 0 || end == std::string::npos) {
      ADD_FAILURE() << "standard output doesn't start with the banner line: " << Escape(actual.substr(0, 120));
      return;
    }
    const std::string banner = actual.substr(0, end);
    EXPECT_EQ(banner.find_first_of("\r\n"), std::string::npos) << "banner line: " << Escape(banner);
    // The banner goes together with its CR LF, so the expected rest begins with the second line.
    actual.erase(0, end + 2);
  }
  ExpectSameBytes(expected.banner ? "standard output after the banner" : "standard output", actual,
                  expected.rest);
}

// Snapshot reports a hard link as a plain file, so an expected tree has to list it as a file with
// its contents.
void ExpectTree(const Sandbox& box, const Tree& expected_tree) {
  Tree expanded = expected_tree;
  // Lay expanded the token when it wrote the files, so the expected bytes need the same treatment.
  for (Node& node : expanded) node.bytes = box.Expand(node.bytes);
  const auto expected = Index(expanded);
  const auto actual = Index(box.Snapshot());
  for (const auto& [path, want] : expected) {
    const auto it = actual.find(path);
    if (it == actual.end()) {
      ADD_FAILURE() << KindName(want.kind) << " " << path << " is missing";
      continue;
    }
    const Node& got = it->second;
    if (got.kind != want.kind) {
      ADD_FAILURE() << path << " is a " << KindName(got.kind) << ", expected a " << KindName(want.kind);
      continue;
    }
    // Directories have nothing further to compare, and their modes aren't checked; neither are a
    // FIFO's.
    if (want.kind == NodeKind::Dir || want.kind == NodeKind::Fifo) continue;
    ExpectSameBytes(want.kind == NodeKind::Link ? "target of " + path : path, got.bytes, want.bytes);
    if (want.kind == NodeKind::File && got.mode != want.mode)
      ADD_FAILURE() << path << " has mode 0" << std::oct << got.mode << ", expected 0" << want.mode << std::dec;
  }
  // The first pass finds what is missing or changed, this one what the run added. Parents of
  // expected entries were put in by Index and so aren't reported.
  for (const auto& [path, got] : actual)
    if (!expected.count(path)) ADD_FAILURE() << "unexpected " << KindName(got.kind) << " " << path;
}

// Nodes in keep are laid before the run and expected again after it, so a row lists unchanged
// files once. A path also given in after takes its expected state from there.
void CheckCase(const Case& c) {
  Sandbox box;
  box.Lay(c.keep + c.before);
  const Sandbox::Result result = box.Run(c.env, c.args, c.input, c.cwd);
  EXPECT_EQ(result.status, c.status) << "exit status";
  ExpectOutput(result.out, c.out);
  EXPECT_EQ(result.err, box.Expand(c.err)) << "standard error";
  ExpectTree(box, c.keep + c.after);
}

// --- drop files ------------------------------------------------------------------

std::string Lines(const std::vector<std::string>& lines) {
  // The last line gets its CR LF too: "a" and "" give "a\r\n\r\n", and no lines give an empty
  // text.
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::vector<std::string> SplitLines(const std::string& crlf_text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = crlf_text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(crlf_text.substr(from, at - from));
  // Whatever follows the last CR LF is an unfinished line, which throws instead of being dropped.
  if (from != crlf_text.size()) throw std::logic_error("text doesn't end in CR LF");
  return lines;
}

namespace {

// Line numbers count from 1, so the edit {10, "x"} replaces index 9. The row's edits follow the
// defaults and override them.
std::string Build(const char* stem, const Edits& defaults, const Edits& edits, int count) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back(std::string(stem) + " line " + std::to_string(n));
  for (const Edits* set : {&defaults, &edits})
    for (const auto& [n, text] : *set) {
      if (n > count) {
        // Only a default may fall past the end, so a row can ask for a file cut short before that
        // line.
        if (set == &defaults) continue;
        throw std::logic_error("edit of a line past the end");
      }
      lines[static_cast<std::size_t>(n - 1)] = text;
    }
  return Lines(lines);
}

}  // namespace

std::string Door(const Edits& edits, int count) {
  return Build("door", {{10, "Joe Caller"}, {20, "RIP"}, {24, "5"}, {36, "JoeAlias"}}, edits, count);
}

std::string User(const Edits& edits, int count) {
  return Build("user", {{1, "User Name"}, {4, "R"}, {15, "UserAlias"}}, edits, count);
}

std::string Record(const std::string& dir, const std::string& alias, const std::string& name,
                   const std::string& graphics, const std::string& user_graphics) {
  return Lines({dir, alias, name, graphics, user_graphics});
}

// The three comment lines put line4 on the fourth line, with the entries from the fifth on.
std::string Cfg(const std::string& line4, const std::vector<std::string>& entries) {
  std::vector<std::string> lines{"; quell settings", "; node 1", "; sysop", line4};
  lines.insert(lines.end(), entries.begin(), entries.end());
  return Lines(lines);
}

// An absent optional leaves that file out of the tree, while an empty string makes a file of no
// bytes.
Tree Drop(const std::string& dir, std::optional<std::string> door, std::optional<std::string> user) {
  Tree tree;
  if (door) tree.push_back(File(dir + "DOOR.SYS", std::move(*door)));
  if (user) tree.push_back(File(dir + "USERINFO.DAT", std::move(*user)));
  return tree;
}

Tree FirstRecord(const std::string& dir, const std::string& record_dir) {
  return {File(dir + "QUELL.DAT", Record(record_dir, "JoeAlias", "Joe Caller", "RIP", "R"))};
}

// The record holds the values from before the run, whichever options are set, so it is the same
// for all four combinations.
Tree Applied(const std::string& dir, bool alias, bool graphics, const std::string& record_dir) {
  Edits door, user;
  if (alias) {
    door.push_back({10, "JoeAlias"});
    user.push_back({1, "UserAlias"});
  }
  if (graphics) {
    door.push_back({20, "GR"});
    user.push_back({4, "Y"});
  }
  return Drop(dir, Door(door), User(user)) + FirstRecord(dir, record_dir);
}

}  // namespace quell_test
