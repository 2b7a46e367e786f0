// The help and version lines, the standard streams as a launcher may leave
// them (closed, or a pipe nobody reads), and the diagnostic line on standard
// error for failures that the system itself refuses: a read-only file
// system, a file of another user.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "rows.h"

namespace quell_test {
namespace {

namespace fs = std::filesystem;

const std::string kUnexpected = Fatal("An unexpected FATAL error has occurred.");
const std::string kDoorDone = Door({{10, "JoeAlias"}, {20, "GR"}});
const std::string kUserDone = User({{1, "UserAlias"}, {4, "Y"}});

// --- help and version ------------------------------------------------------------

std::string HelpText() {
  Sandbox box;
  return box.Run({}, {"--help"}, std::nullopt, "").out;
}

// Every file a node directory can hold, none of which a help or version run
// may touch.
Tree Node() {
  return Drop("", Door(), User()) + FirstRecord("", "") + Tree{File("QUELL.CFG", Cfg("", {"R", "A"}))};
}

// QUELL.EXE for DOS, run by one of the DOS launchers of tests/dos.
bool DosBuild() {
  for (const std::string& word : Launcher())
    if (word.ends_with("dosbox-run") || word.ends_with("freedos-run")) return true;
  return false;
}

TEST(Help, TextNamesEverySwitchTheFilesAndTheStatuses) {
  const std::string help = HelpText();
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.find('\a'), std::string::npos) << "a bell";
  EXPECT_EQ(help.find("QUELL v2.0"), std::string::npos) << "the banner";
  for (const char* word : {"/R", "/A", "/U", "/UA", "/UR", "QUELL.CFG", "QUELL.DAT", "QUELL.DOC", "Exit status",
                           "255", "--version", "--check"})
    EXPECT_NE(help.find(word), std::string::npos) << "the help text doesn't mention " << word;
  // What only the other hosts have: on DOS the text leaves it out.
  for (const char* word : {"man quell", "door-setup.md", "/usr/share", "QUELL_DRIVE_X", "standard error"}) {
    if (DosBuild()) {
      EXPECT_EQ(help.find(word), std::string::npos) << "the DOS help text mentions " << word;
    } else {
      EXPECT_NE(help.find(word), std::string::npos) << "the help text doesn't mention " << word;
    }
  }
  if (DosBuild()) {
    EXPECT_NE(help.find("ERRORLEVEL"), std::string::npos) << "the DOS help text has no ERRORLEVEL";
  }
  // The line 4 meaning and the environment variable by its own name.
  EXPECT_TRUE(std::regex_search(help, std::regex("\r\nQUELL +the directory of QUELL\\.CFG")));
  EXPECT_NE(help.find("line 4"), std::string::npos);
  // Console lines: each ends in CR LF, none is wider than a DOS screen.
  std::size_t from = 0;
  for (std::size_t at; (at = help.find('\n', from)) != std::string::npos; from = at + 1) {
    ASSERT_GT(at, from > 0 ? from - 1 : 0);
    EXPECT_EQ(help[at - 1], '\r') << "line without CR LF at byte " << at;
    EXPECT_LE(at - 1 - from, 79u) << "line longer than 79 columns: " << help.substr(from, at - from);
  }
  EXPECT_EQ(from, help.size()) << "text after the last line end";
}

// Exactly these command lines; QUELL naming a drive that doesn't exist
// shows that nothing looks at QUELL or QUELL.CFG first.
std::vector<Case> HelpRows() {
  const std::string help = HelpText();
  const Env bad_quell = {{"QUELL", "Q:\\NOWHERE"}};
  return {
      {.name = "double_dash_help", .env = bad_quell, .args = {"--help"}, .keep = Node(), .out = NoBanner(help)},
      {.name = "dash_h", .env = bad_quell, .args = {"-h"}, .keep = Node(), .out = NoBanner(help)},
      {.name = "slash_question_mark", .env = bad_quell, .args = {"/?"}, .keep = Node(), .out = NoBanner(help)},
      {.name = "double_dash_version", .env = bad_quell, .args = {"--version"}, .keep = Node(),
       .out = NoBanner("quell 2.0.0\r\n")},
      {.name = "dash_capital_v", .env = bad_quell, .args = {"-V"}, .keep = Node(), .out = NoBanner("quell 2.0.0\r\n")},
      {.name = "help_with_the_usage_screen_due", .args = {"--help"}, .out = NoBanner(help), .input = ""},
  };
}

// Every other command line keeps the switch rules: only the exact words
// are help, and "/usr/local/bbs" holds "/U".
std::vector<Case> NotHelpRows() {
  const Tree applied_nothing = Drop("", Door(), User()) + FirstRecord("", "");
  return {
      {.name = "usr_local_bbs_undoes", .args = {"/usr/local/bbs"},
       .before = Drop("", kDoorDone, kUserDone) + FirstRecord("", ""),
       .after = Drop("", Door(), User({{1, "Joe Caller"}}))},
      {.name = "help_in_upper_case_is_a_tail", .args = {"--HELP"}, .before = Drop("", Door(), User()),
       .after = applied_nothing},
      {.name = "lower_case_v_is_a_tail", .args = {"-v"}, .before = Drop("", Door(), User()), .after = applied_nothing},
      {.name = "help_with_a_switch_applies", .args = {"--help", "/R"}, .before = Drop("", Door(), User()),
       .after = Applied("", 0, 1, ""), .status = 1},
      {.name = "help_after_a_blank_word", .args = {"x", "-h"}, .before = Drop("", Door(), User()),
       .after = applied_nothing},
      {.name = "question_mark_with_alias", .args = {"/?/A"}, .before = Drop("", Door(), User()),
       .after = Applied("", 1, 0, ""), .status = 2},
  };
}

class Help : public testing::TestWithParam<Case> {};
TEST_P(Help, Run) { CheckCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Exact, Help, testing::ValuesIn(HelpRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Others, Help, testing::ValuesIn(NotHelpRows()), RowName);

// --- standard streams --------------------------------------------------------------

// How the launcher leaves descriptors 0 to 2.
enum class Stream { Null, File, Closed, PipeWithoutReader };

struct StreamRun {
  int status = -1;  // the exit status, or -(signal)
  std::string out;  // what reached the file, for Stream::File
  std::string err;
};

// Runs quell in box with the three streams as given; `prefix` goes before
// the binary (strace, say), unless a word of it is "{QUELL}": then the
// prefix and the arguments are the whole command, with the binary there.
// `uid`, when not negative, is the user (and group) the program runs as.
StreamRun RunWithStreams(const Sandbox& box, const Args& args, Stream in, Stream out, Stream err,
                         const std::vector<std::string>& prefix = {}, const Env& env = {}, int uid = -1,
                         const std::string& binary = NativeBinary()) {
  const std::string out_path = box.root() + "/../stdout";
  const std::string err_path = box.root() + "/../stderr";
  std::vector<std::string> argv_strings = prefix;
  bool placed = false;
  for (std::string& word : argv_strings)
    if (word == "{QUELL}") word = binary, placed = true;
  if (!placed) argv_strings.push_back(binary);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin"};
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + box.Expand(value));
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env_strings.push_back(std::string(name) + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (out == Stream::PipeWithoutReader || err == Stream::PipeWithoutReader) {
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    ::close(pipe_fds[0]);  // the reader is gone before quell starts
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (::chdir(box.root().c_str()) != 0) ::_exit(126);
    auto place = [&](int fd, Stream how, const std::string& path) {
      int from = -1;
      switch (how) {
        case Stream::Null: from = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); break;
        case Stream::File: from = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); break;
        case Stream::PipeWithoutReader: from = ::dup(pipe_fds[1]); break;
        case Stream::Closed: ::close(fd); return;
      }
      if (from < 0) ::_exit(126);
      ::dup2(from, fd);
      if (from != fd) ::close(from);
    };
    place(0, in, "");
    place(1, out, out_path);
    place(2, err, err_path);
    if (pipe_fds[1] > 2) ::close(pipe_fds[1]);
    ::umask(022);
    if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
                     ::setuid(static_cast<uid_t>(uid)) != 0))
      ::_exit(125);
    ::execve(argv[0][0] == '/' ? argv[0] : ("/usr/bin/" + argv_strings[0]).c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  StreamRun r;
  r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  };
  if (out == Stream::File) r.out = read(out_path);
  if (err == Stream::File) r.err = read(err_path);
  return r;
}

struct StreamRow {
  std::string name;
  Stream in, out, err;
  Args args;
  Tree before, after;
  int status;
  std::string out_text;  // for Stream::File: everything after the banner
  std::string err_text;  // for Stream::File, {ROOT} for the tree
  bool like_null_input = false;  // the same output as with standard input from /dev/null
};

void PrintTo(const StreamRow& row, std::ostream* os) { *os << row.name; }

std::vector<StreamRow> StreamRows() {
  const Tree fresh = Drop("", Door(), User());
  const Tree applied = Applied("", 1, 1, "");
  // USERINFO.DAT read-only: DOOR.SYS is saved and the run fails after it,
  // writing to the console (and to standard error) with files open.
  const Tree user_read_only = Drop("", Door(), std::nullopt) + Tree{File("USERINFO.DAT", User(), 0444)};
  // A USERINFO.DAT that can't be written stops the run before anything is
  // put in place: DOOR.SYS stays as it was too.
  const Tree user_read_only_after = user_read_only;
  const std::string user_read_only_line =
      "quell: cannot rewrite USERINFO.DAT ({ROOT}/USERINFO.DAT): the file is read-only (code 75)\n";
  return {
      {"stdout_closed", Stream::Null, Stream::Closed, Stream::File, {"/R /A"}, fresh, applied, 3, "", ""},
      {"stderr_closed", Stream::Null, Stream::File, Stream::Closed, {"/R /A"}, fresh, applied, 3, "", ""},
      {"stdin_closed", Stream::Closed, Stream::File, Stream::File, {"/R /A"}, fresh, applied, 3, "", ""},
      {"all_closed", Stream::Closed, Stream::Closed, Stream::Closed, {"/R /A"}, fresh, applied, 3, "", ""},
      {"stdout_pipe_without_reader", Stream::Null, Stream::PipeWithoutReader, Stream::File, {"/R /A"}, fresh, applied,
       3, "", ""},
      {"stderr_pipe_without_reader", Stream::Null, Stream::File, Stream::PipeWithoutReader, {"/R /A"},
       user_read_only, user_read_only_after, 0, kUnexpected, ""},
      {"failure_with_stdout_closed", Stream::Null, Stream::Closed, Stream::File, {"/R /A"}, user_read_only,
       user_read_only_after, 0, "", user_read_only_line},
      {"failure_with_stderr_closed", Stream::Null, Stream::File, Stream::Closed, {"/R /A"}, user_read_only,
       user_read_only_after, 0, kUnexpected, ""},
      {"failure_with_stdout_pipe_without_reader", Stream::Null, Stream::PipeWithoutReader, Stream::File, {"/R /A"},
       user_read_only, user_read_only_after, 0, "", user_read_only_line},
      // The undo's untrapped report into a dead pipe: status 255 all the same.
      {"report_into_pipe_without_reader", Stream::Null, Stream::PipeWithoutReader, Stream::File, {"/U"},
       Drop("", kDoorDone, kUserDone) + Tree{File("QUELL.DAT", Lines({"", "JoeAlias"}))},
       Drop("", kDoorDone, kUserDone) + Tree{File("QUELL.DAT", Lines({"", "JoeAlias"}))}, 255, "",
       "quell: cannot read QUELL.DAT ({ROOT}/QUELL.DAT): the file ends too soon (code 62)\n"},
      // The usage screen reads its key from standard input: a closed one
      // reads as an empty one.
      {"usage_with_stdin_closed", Stream::Closed, Stream::File, Stream::File, {}, {}, {}, 255, "", "", true},
  };
}

class Streams : public testing::TestWithParam<StreamRow> {};

TEST_P(Streams, RunAsIfTheyWereOpen) {
  const StreamRow& row = GetParam();
  Sandbox box;
  box.Lay(row.before);
  const StreamRun r = RunWithStreams(box, row.args, row.in, row.out, row.err);
  EXPECT_EQ(r.status, row.status) << "exit status";
  if (row.like_null_input) {
    // As with standard input from /dev/null: the report of its end.
    Sandbox same;
    const Sandbox::Result null_run = same.Run({}, {}, std::nullopt, "");
    EXPECT_EQ(r.out, null_run.out);
    // The same words, each naming its own tree.
    std::string err = null_run.err;
    for (std::size_t at = err.find(same.root()); at != std::string::npos; at = err.find(same.root(), at))
      err.replace(at, same.root().size(), box.root());
    EXPECT_EQ(r.err, err);
  } else {
    if (row.out == Stream::File) ExpectOutput(r.out, Banner(row.out_text));
    if (row.err == Stream::File) {
      EXPECT_EQ(r.err, box.Expand(row.err_text)) << "standard error";
    }
  }
  ExpectTree(box, row.after);
}

INSTANTIATE_TEST_SUITE_P(Launcher, Streams, testing::ValuesIn(StreamRows()),
                         [](const testing::TestParamInfo<StreamRow>& p) { return p.param.name; });

// No file that a run opens becomes a standard stream: the three closed ones
// are opened onto /dev/null, and no file of the node gets 0, 1 or 2.  (The
// dynamic loader of a sanitizer build opens its libraries before that,
// and closes them again.)
TEST(Streams, NoFileTakesTheNumberOfAClosedStream) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: strace is not installed";
  Sandbox box;
  const Tree cfg = {File("QUELL.CFG", Cfg("{ROOT}", {"R", "A"}))};
  box.Lay(Drop("", Door(), User()) + cfg);
  const std::string log = box.root() + "/../strace.log";
  const StreamRun r = RunWithStreams(box, {}, Stream::Closed, Stream::Closed, Stream::Closed,
                                     {"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat,open,creat", "-o", log},
                                     {{"QUELL", "{ROOT}"}});
  EXPECT_EQ(r.status, 3);
  std::ifstream in(log);
  std::string line;
  int opens = 0, low = 0;
  const std::string root = box.root() + "/";
  const std::regex open_call("open(at)?\\(.*\"([^\"]*)\".*\\) = ([0-9]+)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, open_call)) continue;
    const std::string path = m[2];
    const int fd = std::stoi(m[3]);
    if (path == "/dev/null") {
      if (fd <= 2) ++low;
      continue;
    }
    if (path[0] == '/' && path.rfind(root, 0) != 0) continue;  // not the node's
    ++opens;
    EXPECT_GT(fd, 2) << "a file took a standard stream's number: " << line;
  }
  EXPECT_GT(opens, 3) << "the trace shows no opens";
  EXPECT_EQ(low, 3) << "not all three closed streams were opened onto /dev/null";
  // The record and both files are there and whole.
  ExpectTree(box, Applied("", 1, 1, "{ROOT}\\") + cfg);
}

// --- failures the system refuses ------------------------------------------------------

// A drop directory on a read-only file system, made in a mount namespace of
// the test's own.
TEST(Diagnostics, ReadOnlyFileSystem) {
  if (std::system("unshare -m true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "skipped: no private mount namespace here (unshare -m needs CAP_SYS_ADMIN)";
  Sandbox box;
  box.Lay({Dir("ro"), File("src/DOOR.SYS", Door()), File("src/USERINFO.DAT", User())});
  const std::string script =
      "mount -t tmpfs -o size=1m quell-test \"$1/ro\" && cp \"$1/src/DOOR.SYS\" \"$1/src/USERINFO.DAT\" \"$1/ro/\" &&"
      " mount -o remount,ro \"$1/ro\" && cd \"$1/ro\" && \"$2\" /R /A; status=$?;"
      " cp \"$1/ro/DOOR.SYS\" \"$1/ro/USERINFO.DAT\" \"$1/\"; ls -A \"$1/ro\" > \"$1/listing\"; exit $status";
  const StreamRun r = RunWithStreams(box, {}, Stream::Null, Stream::File, Stream::File,
                                     {"/usr/bin/unshare", "-m", "sh", "-c", script, "sh", box.root(), "{QUELL}"});
  if (r.status == 32 || r.err.find("mount:") != std::string::npos)
    GTEST_SKIP() << "skipped: the namespace may not mount a file system: " << r.err;
  EXPECT_EQ(r.status, 0);
  ExpectOutput(r.out, Banner(kUnexpected));
  EXPECT_EQ(r.err, box.Expand("quell: cannot rewrite DOOR.SYS ({ROOT}/ro/DOOR.SYS): Read-only file system (code 70)\n"));
  // Nothing changed, nothing left beside the files.
  ExpectTree(box, {Dir("ro"), File("src/DOOR.SYS", Door()), File("src/USERINFO.DAT", User()), File("DOOR.SYS", Door()),
                   File("USERINFO.DAT", User()), File("listing", "DOOR.SYS\nUSERINFO.DAT\n", 0644)});
}

// A drop file that belongs to another user, in a directory of that user:
// the system's own refusal, in its words.
TEST(Diagnostics, FileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "skipped: only root can run quell as another user here";
  Sandbox box;
  box.Lay(Drop("", Door(), User()));
  // The other user must reach the tree (and the binary), not change it.
  for (fs::path p = box.root(); p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 0005) != 0005) ::chmod(p.c_str(), (st.st_mode & 07777) | 0755);
  }
  ::chmod(box.root().c_str(), 0755);
  // A copy of the binary beside the tree: the build may lie where only root
  // may look (a clone in /root).
  const std::string binary = box.root() + "/../quell";
  WriteFile(binary, ReadFile(NativeBinary()), 0755);
  const StreamRun r =
      RunWithStreams(box, {"/R", "/A"}, Stream::Null, Stream::File, Stream::File, {}, {}, /*uid=*/65534, binary);
  ASSERT_NE(r.status, 125) << "could not become user 65534";
  if (r.status == 127 || r.status == 126) GTEST_SKIP() << "skipped: user 65534 cannot start the test's binary";
  EXPECT_EQ(r.status, 0);
  ExpectOutput(r.out, Banner(kUnexpected));
  EXPECT_EQ(r.err, box.Expand("quell: cannot rewrite DOOR.SYS ({ROOT}/DOOR.SYS): Permission denied (code 75)\n"));
  ExpectTree(box, Drop("", Door(), User()));
}

// A typo in QUELL.CFG line 4 (the directory is NODE1, not NOED1): the run
// finds no DOOR.SYS and says where it looked.
TEST(Diagnostics, TypoInLine4) {
  CheckCase({.name = "typo", .env = {{"QUELL", "C:\\BBS"}, {"QUELL_DRIVE_C", "{ROOT}/c"}},
             .keep = Tree{File("c/bbs/QUELL.CFG", Cfg("C:\\BBS\\NOED1", {"R", "A"}))} + Drop("c/bbs/node1/", Door(), User()),
             .err = "quell: no DOOR.SYS in C:\\BBS\\NOED1\\ ({ROOT}/c/bbs/NOED1/) (no such directory): nothing to do\n"});
}

// A record left from another caller gives way to this caller's, and the
// line says so; the caller's own record is kept without a word.
TEST(Diagnostics, RecordOfAnotherCaller) {
  const Tree old_record = {File("QUELL.DAT", Record("", "OtherAlias", "Other Caller", "GR", "Y"))};
  CheckCase({.name = "foreign_record", .args = {"/R /A"}, .before = Drop("", Door(), User()) + old_record,
             .after = Drop("", kDoorDone, kUserDone) + FirstRecord("", ""), .status = 3,
             .err = "quell: QUELL.DAT in {ROOT}/ held a record of another caller: replaced by this caller's\n"});
  CheckCase({.name = "own_record", .args = {"/R /A"}, .keep = FirstRecord("", ""), .before = Drop("", Door(), User()),
             .after = Drop("", kDoorDone, kUserDone), .status = 3});
}

}  // namespace
}  // namespace quell_test
