// The whole Windows program under Wine: QUELL.EXE (QUELL_TEST_BINARY) started
// through the launcher (QUELL_TEST_LAUNCHER, Wine), each case in a fresh
// scratch directory, comparing exit status, standard output bytes and file
// bytes, most of them with what the Linux build does with the same files.
// tests/wine/run-under-wine builds QUELL.EXE and runs these cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

#include "harness.h"

#ifndef QUELL_EXAMPLES
#error "QUELL_EXAMPLES must name the bundled node directory"
#endif
#ifndef QUELL_FIXTURES
#error "QUELL_FIXTURES must name tests/program/fixtures"
#endif

namespace fs = std::filesystem;

namespace {

using namespace harness;

const std::string kBanner = BannerLine();

std::string Example(const std::string& name) { return ReadFile(std::string(QUELL_EXAMPLES) + "/" + name); }

std::string Joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

// The CR LF text with every line ended by a lone LF.
std::string LfOnly(const std::string& crlf_text) {
  std::string out;
  for (char c : crlf_text)
    if (c != '\r') out += c;
  return out;
}

// The text of `text` without the line ends at its end.
std::string Chomp(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class Wine : public testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("QUELL_TEST_BINARY");
    if (Launcher().empty() || !binary || !*binary)
      GTEST_SKIP() << "skipped: tests/wine/run-under-wine runs these with QUELL_TEST_LAUNCHER and QUELL_TEST_BINARY";
    fs::create_directories(node);
    // A drive letter no drive of the prefix uses.
    const char* prefix = std::getenv("WINEPREFIX");
    const std::string dosdevices = std::string(prefix ? prefix : "") + "/dosdevices/";
    for (char letter : std::string("QRSTUVWXY"))
      if (!Exists(dosdevices + static_cast<char>(letter - 'A' + 'a') + ":")) {
        missing = std::string(1, letter);
        break;
      }
    ASSERT_FALSE(missing.empty()) << "every drive letter is in use in " << dosdevices;
  }

  // The test's environment, without `drop` (names), then `extra`.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (const std::string& e : InheritedEnvironment())
      if (std::none_of(drop.begin(), drop.end(), [&](const std::string& n) { return e.rfind(n + "=", 0) == 0; }))
        env.push_back(e);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }
  RunResult Start(std::vector<std::string> argv, const std::string& cwd) const {
    Launch launch;
    launch.argv = std::move(argv);
    launch.cwd = cwd;
    launch.env = Environment();
    launch.timeout_seconds = 300;  // the first start of Wine makes its prefix
    return harness::Run(launch);
  }
  // QUELL.EXE under Wine in the node directory.
  RunResult Windows(const Args& args) const { return Start(QuellCommand(args), node); }
  // The Linux build in the copy that Copy() made.
  RunResult Linux(const Args& args) const {
    Args argv{NativeBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Start(argv, linux_copy);
  }
  // A Windows program of the launcher's (cmd, winepath) in the node directory.
  RunResult WindowsTool(const Args& args) const {
    Args argv = Launcher();
    argv.insert(argv.end(), args.begin(), args.end());
    return Start(argv, node);
  }
  std::string WindowsPath(const std::string& path) const {
    return Chomp(WindowsTool({"winepath", "-w", path}).out);
  }
  void Attrib(const Args& args) const {
    Args argv{"cmd", "/c", "attrib"};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = WindowsTool(argv);
    ASSERT_EQ(r.exit_code, 0) << "attrib: " << r.Describe();
  }

  void NodeFiles() const {
    for (const char* name : {"DOOR.SYS", "USERINFO.DAT"}) WriteFile(node + "/" + name, Example(name));
  }
  // The node directory as it is now, for the Linux build.
  void Copy() const {
    fs::remove_all(linux_copy);
    fs::copy(node, linux_copy, fs::copy_options::recursive);
  }
  static std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const Node& n : SnapshotTree(dir)) names.push_back(n.path);
    return names;
  }
  void ExpectNames(std::vector<std::string> expected) const {
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(node), expected) << "the entries left";
  }
  void ExpectFile(const std::string& name, const std::string& bytes) const {
    ExpectSameBytes(name, ReadFile(node + "/" + name), bytes);
  }
  // Windows' and Linux' runs agree on status, output and every file.
  void ExpectLikeLinux(const RunResult& win, const RunResult& lin) const {
    EXPECT_EQ(win.exit_code, lin.exit_code) << "exit status; the Linux build: " << lin.Describe();
    ExpectSameBytes("standard output, against the Linux build's", win.out, lin.out);
    const Tree w = SnapshotTree(node), l = SnapshotTree(linux_copy);
    EXPECT_EQ(Names(node), Names(linux_copy)) << "entries, against the Linux build's";
    for (const Node& a : w)
      for (const Node& b : l)
        if (a.path == b.path) ExpectSameBytes(a.path + ", against the Linux build's", a.bytes, b.bytes);
  }

  ScratchDir scratch;
  const std::string node = scratch / "node";
  const std::string linux_copy = scratch / "linux";
  std::vector<std::string> extra;  // NAME=value for every run
  std::vector<std::string> drop;   // names taken out of every run's environment
  std::string missing;             // an unused drive letter
};

// Apply mode on the example node: both files edited, the record written
// once; the undo brings both back byte for byte and removes the record.
TEST_F(Wine, ApplyExampleNode) {
  NodeFiles();
  Copy();
  const RunResult win = Windows({"/R", "/A"}), lin = Linux({"/R", "/A"});
  EXPECT_EQ(win.exit_code, 3) << win.Describe();
  ExpectSameBytes("standard output", win.out, kBanner);
  ExpectNames({"DOOR.SYS", "USERINFO.DAT", "QUELL.DAT"});
  EXPECT_NE(ReadFile(node + "/DOOR.SYS"), Example("DOOR.SYS")) << "DOOR.SYS was not edited";
  EXPECT_NE(ReadFile(node + "/USERINFO.DAT"), Example("USERINFO.DAT")) << "USERINFO.DAT was not edited";
  ExpectLikeLinux(win, lin);
  // A second run finds the record and leaves it as it is.
  const std::string record = ReadFile(node + "/QUELL.DAT");
  Windows({"/R", "/A"});
  ExpectFile("QUELL.DAT", record);
  const RunResult undo = Windows({"/U"});
  EXPECT_EQ(undo.exit_code, 0) << undo.Describe();
  ExpectSameBytes("standard output", undo.out, kBanner);
  ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
  ExpectFile("USERINFO.DAT", Example("USERINFO.DAT"));
  ExpectNames({"DOOR.SYS", "USERINFO.DAT"});
}

// Two extra drop files listed in QUELL.CFG, as WWIV writes them (lower-case
// names, LF line ends in door32.sys): edited as the Linux build edits
// them, and given back byte for byte by the undo.
TEST_F(Wine, ExtraDropFiles) {
  NodeFiles();
  const std::string writers = QUELL_WRITERS "/wwiv-ansi/";
  const std::string door32 = ReadFile(writers + "door32.sys"), dorinfo = ReadFile(writers + "dorinfo1.def");
  WriteFile(node + "/door32.sys", door32);
  WriteFile(node + "/dorinfo1.def", dorinfo);
  WriteFile(node + "/QUELL.CFG", Lines({"one", "two", "three", ".", "DOOR32.SYS", "DORINFO1.DEF"}));
  Copy();
  const RunResult win = Windows({"/R", "/A"}), lin = Linux({"/R", "/A"});
  EXPECT_EQ(win.exit_code, 3) << win.Describe();
  ExpectLikeLinux(win, lin);
  EXPECT_NE(ReadFile(node + "/door32.sys"), door32) << "door32.sys was not edited";
  EXPECT_NE(ReadFile(node + "/dorinfo1.def"), dorinfo) << "dorinfo1.def was not edited";
  const RunResult undo = Windows({"/U"});
  EXPECT_EQ(undo.exit_code, 0) << undo.Describe();
  ExpectFile("door32.sys", door32);
  ExpectFile("dorinfo1.def", dorinfo);
  ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
  ExpectNames({"DOOR.SYS", "USERINFO.DAT", "QUELL.CFG", "door32.sys", "dorinfo1.def"});
}

// Switches in any case, inside longer words.
TEST_F(Wine, SwitchesAnyCase) {
  NodeFiles();
  Copy();
  const RunResult win = Windows({"xx/rYY", "zz/a"}), lin = Linux({"xx/rYY", "zz/a"});
  EXPECT_EQ(win.exit_code, 3) << win.Describe();
  ExpectLikeLinux(win, lin);
}

// The files keep the names the BBS gave them.
TEST_F(Wine, LowerCaseNamesKept) {
  WriteFile(node + "/door.sys", Example("DOOR.SYS"));
  WriteFile(node + "/userinfo.dat", Example("USERINFO.DAT"));
  const RunResult win = Windows({"/R", "/A"});
  EXPECT_EQ(win.exit_code, 3) << win.Describe();
  ExpectNames({"door.sys", "userinfo.dat", "QUELL.DAT"});
}

// No switches and no configuration: the usage screen, which waits for a key
// and finds standard input at its end.
TEST_F(Wine, UsageScreenRedirected) {
  Copy();
  const RunResult win = Windows({}), lin = Linux({});
  ExpectNames({});
  EXPECT_NE(win.out.find("QUELL /A /R"), std::string::npos) << "no usage text in: " << Escape(win.out.substr(0, 300));
  EXPECT_EQ(std::count(win.out.begin(), win.out.end(), '\a'), 1) << "not one bell in the output";
  ExpectLikeLinux(win, lin);
}

// A configuration naming a drive Windows doesn't have.
TEST_F(Wine, MissingDriveLetter) {
  NodeFiles();
  WriteFile(node + "/QUELL.CFG", Lines({"one", "two", "three", missing + ":\\NODE1", "R", "A"}));
  const RunResult win = Windows({});
  EXPECT_EQ(win.exit_code, 0) << win.Describe();
  ExpectSameBytes("standard output", win.out, kBanner + Fatal("The drive you named is unavailable."));
  ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
  ExpectNames({"DOOR.SYS", "USERINFO.DAT", "QUELL.CFG"});
  // Standard error (a pipe) names the path and the failure, in Windows' line ends.
  const std::string head = "quell: cannot look for " + missing + ":\\NODE1\\DOOR.SYS: ";
  EXPECT_EQ(win.err.rfind(head, 0), 0u) << Escape(win.err);
  EXPECT_TRUE(win.err.size() > 11 && win.err.compare(win.err.size() - 11, 11, "(code 68)\r\n") == 0) << Escape(win.err);
}

// Help and version: exactly these words, before QUELL (a drive Windows
// doesn't have) is looked at; nothing is touched.
TEST_F(Wine, HelpAndVersion) {
  NodeFiles();
  extra = {"QUELL=" + missing + ":\\"};
  for (const char* word : {"--help", "-h", "/?"}) {
    const RunResult win = Windows({word});
    EXPECT_EQ(win.exit_code, 0) << word << ": " << win.Describe();
    EXPECT_EQ(win.out.rfind("quell - ", 0), 0u) << word << ": " << Escape(win.out.substr(0, 200));
    EXPECT_NE(win.out.find("/UR"), std::string::npos) << word;
    // Only what a Windows machine has: no drive mapping, no man, no /usr.
    for (const char* absent : {"QUELL_DRIVE", "man quell", "/usr/share"})
      EXPECT_EQ(win.out.find(absent), std::string::npos) << word << ": " << absent;
    EXPECT_NE(win.out.find("GUIDE.TXT"), std::string::npos) << word;
    EXPECT_EQ(win.err, "") << word;
  }
  for (const char* word : {"--version", "-V"}) {
    const RunResult win = Windows({word});
    EXPECT_EQ(win.exit_code, 0) << word << ": " << win.Describe();
    ExpectSameBytes(std::string("standard output of ") + word, win.out, "quell 2.0.0\r\n");
  }
  ExpectNames({"DOOR.SYS", "USERINFO.DAT"});
  ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
}

// No DOOR.SYS: status 0, the banner, and on standard error where it looked.
TEST_F(Wine, NoDropFileNoted) {
  WriteFile(node + "/USERINFO.DAT", Example("USERINFO.DAT"));
  const RunResult win = Windows({"/R", "/A"});
  EXPECT_EQ(win.exit_code, 0) << win.Describe();
  ExpectSameBytes("standard output", win.out, kBanner);
  ExpectSameBytes("standard error", win.err, "quell: no DOOR.SYS in " + WindowsPath(node) + "\\: nothing to do\r\n");
  ExpectNames({"USERINFO.DAT"});
}

// A record from another caller gives way to this caller's, with a line
// that says so; /U then gives this caller's files back.
TEST_F(Wine, ForeignRecordReplaced) {
  NodeFiles();
  WriteFile(node + "/QUELL.DAT", Lines({"", "Someone Else", "Other Name", "GR", "Y"}));
  Copy();
  const RunResult win = Windows({"/R", "/A"}), lin = Linux({"/R", "/A"});
  EXPECT_EQ(win.exit_code, 3) << win.Describe();
  ExpectLikeLinux(win, lin);
  ExpectSameBytes("standard error", win.err,
                  "quell: QUELL.DAT in " + WindowsPath(node) +
                      "\\ held a record of another caller: replaced by this caller's\r\n");
  const RunResult undo = Windows({"/U"});
  EXPECT_EQ(undo.exit_code, 0) << undo.Describe();
  ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
  ExpectNames({"DOOR.SYS", "USERINFO.DAT"});
}

// What bears the record's name must be a file: a directory there ends the
// run before a drop file changes.  Wine shows a link that leads nowhere as
// no file at all: the record takes the name, and /U gives the files back.
TEST_F(Wine, RecordNameNotAFile) {
  NodeFiles();
  fs::create_directory(node + "/QUELL.DAT");
  const RunResult win = Windows({"/R", "/A"});
  EXPECT_EQ(win.exit_code, 0) << win.Describe();
  ExpectSameBytes("standard output", win.out, kBanner + Fatal("An unexpected FATAL error has occurred."));
  ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
  ExpectFile("USERINFO.DAT", Example("USERINFO.DAT"));
  EXPECT_NE(win.err.find("(code 75)"), std::string::npos) << Escape(win.err);
  fs::remove(node + "/QUELL.DAT");
  fs::create_symlink("gone/QUELL.DAT", node + "/QUELL.DAT");
  const RunResult dangling = Windows({"/R", "/A"});
  EXPECT_EQ(dangling.exit_code, 3) << dangling.Describe();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(node + "/QUELL.DAT"))) << "the record did not take the name";
  ExpectFile("QUELL.DAT", Lines({"", "IronHal", "Harold Stinson", "RIP", "R"}));
  const RunResult undo = Windows({"/U"});
  EXPECT_EQ(undo.exit_code, 0) << undo.Describe();
  ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
  ExpectFile("USERINFO.DAT", Example("USERINFO.DAT"));
  ExpectNames({"DOOR.SYS", "USERINFO.DAT"});
}

// A read-only DOOR.SYS (the attribute, set by Windows' attrib) is refused
// and left as it was; nothing is left beside it.
TEST_F(Wine, ReadOnlyDropFile) {
  NodeFiles();
  Attrib({"+r", "DOOR.SYS"});
  Copy();
  fs::permissions(linux_copy + "/DOOR.SYS", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const RunResult win = Windows({"/R", "/A"}), lin = Linux({"/R", "/A"});
  ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
  EXPECT_NE(win.out.find("Cannot continue"), std::string::npos) << "no failure message in: " << Escape(win.out);
  ExpectLikeLinux(win, lin);
  ExpectSameBytes("standard error", win.err,
                  "quell: cannot rewrite DOOR.SYS (" + WindowsPath(node + "/DOOR.SYS") +
                      "): the file is read-only (code 75)\r\n");
  Attrib({"-r", "DOOR.SYS"});
}

// Nothing changes before the record exists: a USERINFO.DAT that can't be
// written, one of 61 lines, or a directory where the record goes leaves
// both drop files as they were, and no record.
TEST_F(Wine, OrderFailureBeforeTheRecordChangesNothing) {
  const std::string trapped = kBanner + "An unexpected FATAL error has occurred.\r\nCannot continue.\r\n";
  for (const std::string variant : {"read-only USERINFO.DAT", "USERINFO.DAT of 61 lines", "directory QUELL.DAT"}) {
    SCOPED_TRACE(variant);
    fs::remove_all(node);
    fs::create_directories(node);
    NodeFiles();
    std::vector<std::string> names = {"DOOR.SYS", "USERINFO.DAT"};
    if (variant == "read-only USERINFO.DAT") Attrib({"+r", "USERINFO.DAT"});
    if (variant == "USERINFO.DAT of 61 lines") {
      std::string user = Example("USERINFO.DAT");
      for (int i = 19; i <= 61; ++i) user += "extra line " + std::to_string(i) + "\r\n";
      WriteFile(node + "/USERINFO.DAT", user);
    }
    if (variant == "directory QUELL.DAT") {
      fs::create_directory(node + "/QUELL.DAT");
      names.push_back("QUELL.DAT");
    }
    const std::string user_before = ReadFile(node + "/USERINFO.DAT");
    Copy();
    if (variant == "read-only USERINFO.DAT")
      fs::permissions(linux_copy + "/USERINFO.DAT",
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    const RunResult win = Windows({"/R", "/A"}), lin = Linux({"/R", "/A"});
    EXPECT_EQ(win.exit_code, 0) << win.Describe();
    ExpectSameBytes("standard output", win.out, trapped);
    ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
    ExpectFile("USERINFO.DAT", user_before);
    ExpectNames(names);
    ExpectLikeLinux(win, lin);
    if (variant == "read-only USERINFO.DAT") Attrib({"-r", "USERINFO.DAT"});
  }
}

// Temporary files a killed run left are removed by the next run, also by
// an undo that finds nothing to undo.
TEST_F(Wine, LeftoversOfAKilledRunAreRemoved) {
  NodeFiles();
  for (const char* name : {".quell-DOOR", ".quell-USERINFO", ".quell-QUELL"}) WriteFile(node + "/" + name, "half");
  const RunResult undo = Windows({"/U"});
  EXPECT_EQ(undo.exit_code, 0) << undo.Describe();
  ExpectNames({"DOOR.SYS", "USERINFO.DAT"});
  WriteFile(node + "/.quell-DOOR", "half a file");
  const RunResult apply = Windows({"/R", "/A"});
  EXPECT_EQ(apply.exit_code, 3) << apply.Describe();
  ExpectNames({"DOOR.SYS", "USERINFO.DAT", "QUELL.DAT"});
}

// Three runs at once on one directory: the lock lets one in at a time, so
// every round ends as one run does, and the record holds the originals.
TEST_F(Wine, ParallelAppliesTakeTurns) {
  NodeFiles();
  ASSERT_EQ(Windows({"/R", "/A"}).exit_code, 3);
  const std::string door = ReadFile(node + "/DOOR.SYS"), user = ReadFile(node + "/USERINFO.DAT"),
                    record = ReadFile(node + "/QUELL.DAT");
  std::string one;
  for (const std::string& word : QuellCommand({"/R", "/A"})) one += "'" + word + "' ";
  const std::string three = "for i in 1 2 3; do " + one + "</dev/null >../par$i 2>/dev/null & done; wait";
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(node + "/QUELL.DAT");
    NodeFiles();
    const RunResult r = Start({"sh", "-c", three}, node);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    for (int i = 1; i <= 3; ++i) {
      const std::string out = ReadFile(scratch / ("par" + std::to_string(i)));
      EXPECT_EQ(out.find("Cannot continue"), std::string::npos) << "run " << i << ": " << Escape(out);
    }
    ExpectFile("DOOR.SYS", door);
    ExpectFile("USERINFO.DAT", user);
    ExpectFile("QUELL.DAT", record);
    ExpectNames({"DOOR.SYS", "USERINFO.DAT", "QUELL.DAT"});
  }
}

// A hidden DOOR.SYS is no drop file: the run goes on as if it were absent.
TEST_F(Wine, HiddenDropFile) {
  NodeFiles();
  Attrib({"+h", "DOOR.SYS"});
  fs::create_directories(linux_copy);
  fs::copy_file(node + "/USERINFO.DAT", linux_copy + "/USERINFO.DAT");
  const RunResult win = Windows({"/R", "/A"}), lin = Linux({"/R", "/A"});
  ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
  EXPECT_EQ(win.exit_code, lin.exit_code) << "against the Linux run without the file: " << lin.Describe();
  ExpectSameBytes("standard output, against the Linux run without the file", win.out, lin.out);
  ExpectFile("USERINFO.DAT", ReadFile(linux_copy + "/USERINFO.DAT"));
}

// QUELL names the configuration's directory by its exact-case name only.
TEST_F(Wine, QuellVariableExactCase) {
  NodeFiles();
  WriteFile(scratch / "cfg/QUELL.CFG", Lines({"one", "two", "three", missing + ":\\NOWHERE", "R"}));
  const std::string cfg = WindowsPath(scratch / "cfg");
  drop = {"QUELL", "quell"};
  extra = {"quell=" + cfg};
  const RunResult lower = Windows({"/R", "/A"});
  EXPECT_EQ(lower.exit_code, 3) << "the lower-case name was ignored: apply mode in place; " << lower.Describe();
  extra = {"QUELL=" + cfg};
  NodeFiles();
  fs::remove(node + "/QUELL.DAT");
  const RunResult upper = Windows({"/R", "/A"});
  EXPECT_EQ(upper.exit_code, 0) << upper.Describe();
  EXPECT_NE(upper.out.find("Cannot continue"), std::string::npos) << "QUELL was not used: " << Escape(upper.out);
}

// A drop file given by a path with the drive letter and backslashes.
TEST_F(Wine, DriveLetterPath) {
  NodeFiles();
  WriteFile(node + "/QUELL.CFG", Lines({"one", "two", "three", WindowsPath(node), "R", "A"}));
  const RunResult win = Windows({});
  EXPECT_EQ(win.exit_code, 3) << win.Describe();
  ExpectNames({"DOOR.SYS", "USERINFO.DAT", "QUELL.DAT", "QUELL.CFG"});
}

// A configuration whose directory line has a lower-case drive letter and
// ends in a backslash, names in another case than the disk's: the same edits
// as the switches give.
TEST_F(Wine, ConfigLowerCaseDrive) {
  NodeFiles();
  Copy();
  std::string dir = WindowsPath(node) + "\\";
  std::transform(dir.begin(), dir.end(), dir.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  WriteFile(node + "/QUELL.CFG", Lines({"one", "two", "three", dir, "R", "A"}));
  const RunResult win = Windows({});
  EXPECT_EQ(win.exit_code, 3) << win.Describe();
  ExpectNames({"DOOR.SYS", "USERINFO.DAT", "QUELL.DAT", "QUELL.CFG"});
  Linux({"/R", "/A"});
  ExpectFile("DOOR.SYS", ReadFile(linux_copy + "/DOOR.SYS"));
  ExpectFile("USERINFO.DAT", ReadFile(linux_copy + "/USERINFO.DAT"));
  // The record names the directory as the configuration gave it; the rest
  // is what the Linux build records.
  const std::string record = ReadFile(node + "/QUELL.DAT"), linux_record = ReadFile(linux_copy + "/QUELL.DAT");
  ExpectSameBytes("record line 1", record.substr(0, record.find("\r\n")), dir);
  ExpectSameBytes("record lines 2 to 5", record.substr(record.find("\r\n")),
                  linux_record.substr(linux_record.find("\r\n")));
}

// --check names every path as Windows writes it, "C:\\NODE\\QUELL.DAT",
// however QUELL and line 4 spell the node: with or without the backslash at
// the end, in another letter case (kept as given but the drive's).  No path
// it prints holds a '/'.
TEST_F(Wine, CheckSpellsPathsTheWindowsWay) {
  const std::string dir = WindowsPath(node);
  std::string lower = dir;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  lower[0] = dir[0];  // the drive letter comes back upper case, the names as given
  struct Given {
    const char* what;
    std::string quell, line4;
    std::string drop;  // the drop directory as the lines show it
  };
  for (const Given& given :
       {Given{"as found", dir, dir, dir}, Given{"ending in a backslash, lower case", dir + "\\", lower + "\\", lower}}) {
    SCOPED_TRACE(given.what);
    NodeFiles();
    WriteFile(node + "/QUELL.CFG", Lines({"one", "two", "three", given.line4, "R", "A"}));
    WriteFile(node + "/QUELL.DAT", Lines({"C:\\OTHER\\", "Zed", "Zed Other", "GR", "Y"}));
    extra = {"QUELL=" + given.quell};
    const RunResult r = Windows({"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    const std::string out = "\r\n" + r.out;
    for (const std::string& line :
         {"QUELL.CFG: " + dir + "\\QUELL.CFG, 6 lines", "drop directory: " + given.drop + "\\",
          "DOOR.SYS: " + given.drop + "\\DOOR.SYS, 52 lines, CR LF",
          "USERINFO.DAT: " + given.drop + "\\USERINFO.DAT, 18 lines, CR LF",
          "record: " + given.drop + "\\QUELL.DAT, another caller's (alias \"Zed\"): an apply replaces it",
          std::string("record line 1 sends /U to C:\\OTHER\\")})
      EXPECT_NE(out.find("\r\n" + line + "\r\n"), std::string::npos) << "no line \"" << line << "\" in:\n" << r.out;
    for (const char* start : {"QUELL.CFG: ", "drop directory: ", "DOOR.SYS: ", "USERINFO.DAT: ", "record: "}) {
      const std::size_t at = out.find(std::string("\r\n") + start);
      ASSERT_NE(at, std::string::npos) << start << r.out;
      const std::string line = out.substr(at + 2, out.find("\r\n", at + 2) - at - 2);
      EXPECT_EQ(line.find('/'), std::string::npos) << line;
    }
  }
}

// A DOOR.SYS an hour and two minutes older than the DOOR32.SYS beside it
// is named as a leftover of an earlier call, with its age as Windows tells
// it; the same files of one age are not, nor a USERINFO.DAT 5 s older.
TEST_F(Wine, CheckNamesALeftoverByItsAge) {
  NodeFiles();
  WriteFile(node + "/DOOR32.SYS", ReadFile(QUELL_WRITERS "/enigma-ansi/door32.sys"));
  WriteFile(node + "/QUELL.CFG", Lines({"one", "two", "three", ".", "A", "DOOR32.SYS"}));
  const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
  for (const char* name : {"DOOR.SYS", "USERINFO.DAT", "DOOR32.SYS"}) fs::last_write_time(node + "/" + name, now);
  const std::string leftover = "warning: DOOR.SYS is 1 h 2 min older than DOOR32.SYS: a leftover of an earlier call?";
  const RunResult same = Windows({"--check"});
  EXPECT_EQ(same.out.find("older than"), std::string::npos) << same.Describe();
  fs::last_write_time(node + "/DOOR.SYS", now - std::chrono::seconds(3720));
  fs::last_write_time(node + "/USERINFO.DAT", now - std::chrono::seconds(5));  // of the same call
  const RunResult aged = Windows({"--check"});
  EXPECT_EQ(aged.exit_code, 0) << aged.Describe();
  EXPECT_NE(aged.out.find("\r\n" + leftover), std::string::npos) << aged.Describe();
  EXPECT_EQ(aged.out.find("USERINFO.DAT is"), std::string::npos) << aged.Describe();
}

// The undo commands one after another, each leaving what the Linux build
// leaves: the alias rows, then the graphics row, then the rest and the record.
TEST_F(Wine, UndoRowsInTurn) {
  NodeFiles();
  Copy();
  const RunResult win = Windows({"/R", "/A"}), lin = Linux({"/R", "/A"});
  EXPECT_EQ(win.exit_code, 3) << win.Describe();
  for (const char* tail : {"/UA", "/UR", "/UA", "/R", "/U", "/U"}) {
    SCOPED_TRACE(tail);
    const RunResult w = Windows({tail}), l = Linux({tail});
    ExpectLikeLinux(w, l);
  }
  ExpectFile("DOOR.SYS", Example("DOOR.SYS"));
  ExpectFile("USERINFO.DAT", Example("USERINFO.DAT"));
  ExpectNames({"DOOR.SYS", "USERINFO.DAT"});
}

// Line counts and line lengths at the edge: 60 lines and a line of 32,766
// bytes are edited; 61 lines or a line of 32,767 bytes end the run with the
// unexpected-failure screen and leave the files and no record.
struct Edge {
  const char* name;
  int lines;
  std::size_t width;  // of line 1
  int status;
};

class WineEdge : public Wine, public testing::WithParamInterface<Edge> {};

TEST_P(WineEdge, LinesAtTheLimit) {
  const Edge& edge = GetParam();
  WriteFile(node + "/USERINFO.DAT", Example("USERINFO.DAT"));
  std::vector<std::string> lines;
  const std::string example = Example("DOOR.SYS");
  for (std::size_t from = 0, at; (at = example.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(example.substr(from, at - from));
  lines.resize(static_cast<std::size_t>(edge.lines), "extra");
  lines[0] = std::string(edge.width, 'x');
  const std::string door = Lines(lines);
  WriteFile(node + "/DOOR.SYS", door);
  Copy();
  const RunResult win = Windows({"/R", "/A"}), lin = Linux({"/R", "/A"});
  EXPECT_EQ(win.exit_code, edge.status) << win.Describe();
  if (edge.status == 0) {
    ExpectSameBytes("standard output", win.out, kBanner + Fatal("An unexpected FATAL error has occurred."));
    ExpectFile("DOOR.SYS", door);
    ExpectNames({"DOOR.SYS", "USERINFO.DAT"});
  } else {
    EXPECT_NE(ReadFile(node + "/DOOR.SYS"), door) << "DOOR.SYS was not edited";
  }
  ExpectLikeLinux(win, lin);
}

INSTANTIATE_TEST_SUITE_P(Edges, WineEdge,
                         testing::Values(Edge{"door_of_60_lines", 60, 5, 3}, Edge{"door_of_61_lines", 61, 5, 0},
                                         Edge{"line_of_32766_bytes", 52, 32766, 3},
                                         Edge{"line_of_32767_bytes", 52, 32767, 0}),
                         [](const testing::TestParamInfo<Edge>& row) { return std::string(row.param.name); });

// Line ends: a line ends at CR LF, a lone CR or a lone LF, and goes back with
// the end it had.  Each row runs an apply, then an undo, each time as the
// Linux build does.
struct LineEndRow {
  const char* name;
  std::string door, user;  // before the apply run
  std::string door_back;   // DOOR.SYS after the undo
};

class WineLineEnds : public Wine, public testing::WithParamInterface<LineEndRow> {};

TEST_P(WineLineEnds, ApplyThenUndo) {
  const LineEndRow& row = GetParam();
  WriteFile(node + "/DOOR.SYS", row.door);
  WriteFile(node + "/USERINFO.DAT", row.user);
  Copy();
  const RunResult win = Windows({"/R", "/A"}), lin = Linux({"/R", "/A"});
  EXPECT_EQ(win.exit_code, 3) << win.Describe();
  ExpectSameBytes("standard output", win.out, kBanner);
  // Lines 10 and 20 take the alias and GR, each keeping its own line end.
  std::vector<std::string> pieces = PiecesWithEnds(row.door_back);
  const auto text_of = [](const std::string& piece) { return piece.substr(0, piece.find_first_of("\r\n")); };
  pieces[9] = text_of(pieces[35]) + pieces[9].substr(text_of(pieces[9]).size());
  pieces[19] = "GR" + pieces[19].substr(text_of(pieces[19]).size());
  ExpectFile("DOOR.SYS", Joined(pieces));
  ExpectLikeLinux(win, lin);
  Copy();
  const RunResult win_undo = Windows({"/U"}), lin_undo = Linux({"/U"});
  EXPECT_EQ(win_undo.exit_code, 0) << win_undo.Describe();
  ExpectNames({"DOOR.SYS", "USERINFO.DAT"});
  ExpectFile("DOOR.SYS", row.door_back);
  ExpectLikeLinux(win_undo, lin_undo);
}

std::vector<LineEndRow> LineEndRows() {
  const std::string door = Example("DOOR.SYS"), user = Example("USERINFO.DAT");
  const std::string lf_door = LfOnly(door), lf_user = LfOnly(user);
  std::vector<std::string> mixed_door = PiecesWithEnds(door), mixed_user = PiecesWithEnds(user);
  for (std::size_t i = 0; i < 15; ++i) mixed_door[i] = LfOnly(mixed_door[i]);
  for (std::size_t i = 2; i < mixed_user.size(); ++i) mixed_user[i] = LfOnly(mixed_user[i]);
  // The last line ends in LF CR: an LF, then an empty line that ended at a
  // lone CR and goes back with CR LF.
  const std::string lf_cr = door.substr(0, door.size() - 2) + "\n\r";
  // Line 9 so long that its LF is the last byte of the first 512-byte read.
  std::vector<std::string> padded = PiecesWithEnds(lf_door);
  padded[8] = std::string(511 - Joined({padded.begin(), padded.begin() + 8}).size(), 'p') + "\n";
  const std::string lf_at_511 = Joined(padded);
  return {
      {"lf_only_pair", lf_door, lf_user, lf_door},
      {"mixed_ends", Joined(mixed_door), Joined(mixed_user), Joined(mixed_door)},
      {"lf_cr_at_the_end", lf_cr, user, lf_cr + "\n"},
      {"lf_last_in_the_first_read", lf_at_511, lf_user, lf_at_511},
      {"lf_before_ctrl_z", lf_door + "\x1a" "after the end\n", lf_user, lf_door},
  };
}

INSTANTIATE_TEST_SUITE_P(Rows, WineLineEnds, testing::ValuesIn(LineEndRows()),
                         [](const testing::TestParamInfo<LineEndRow>& row) { return std::string(row.param.name); });

// A DOOR.SYS that a door kit rewrote at its exit, LF on the lines it formats
// and CR LF on those it copies: the undo puts lines 10 and 20 back and leaves
// every other line, and its end, as the door wrote it.
TEST_F(Wine, DoorKitRewroteDoorSys) {
  const std::string kit = std::string(QUELL_FIXTURES) + "/door-kit-exit/";
  std::vector<std::string> door = PiecesWithEnds(ReadFile(kit + "after-door-exit.DOOR.SYS"));
  ASSERT_EQ(door.size(), 52u);
  ASSERT_EQ(door[9], "NIGHT OWL\n");
  ASSERT_EQ(door[19], "GR\n");
  WriteFile(node + "/DOOR.SYS", Joined(door));
  WriteFile(node + "/USERINFO.DAT", ReadFile(kit + "applied.USERINFO.DAT"));
  WriteFile(node + "/QUELL.DAT", ReadFile(kit + "QUELL.DAT"));
  Copy();
  const RunResult win = Windows({"/U"}), lin = Linux({"/U"});
  EXPECT_EQ(win.exit_code, 0) << win.Describe();
  ExpectSameBytes("standard output", win.out, kBanner);
  door[9] = "JOHN Q CALLER\n";
  door[19] = "RIP\n";
  ExpectFile("DOOR.SYS", Joined(door));
  ExpectFile("USERINFO.DAT", ReadFile(kit + "before.USERINFO.DAT"));
  ExpectNames({"DOOR.SYS", "USERINFO.DAT"});
  ExpectLikeLinux(win, lin);
}

// QUELL.CFG saved by a Linux editor: line 4 and the options are read.
TEST_F(Wine, LfOnlyConfig) {
  NodeFiles();
  WriteFile(node + "/QUELL.CFG", "one\ntwo\nthree\n" + WindowsPath(node) + "\nR\nA\n");
  const RunResult win = Windows({});
  EXPECT_EQ(win.exit_code, 3) << win.Describe();
  ExpectSameBytes("standard output", win.out, kBanner);
  ExpectNames({"DOOR.SYS", "USERINFO.DAT", "QUELL.DAT", "QUELL.CFG"});
}

// Every file QUELL.EXE rewrites keeps its last-write time through the apply
// and the undo (set in 100 ns steps, as Windows keeps them); a listed file
// in which /R changes nothing (CHAIN.TXT) is left unwritten, the same file.
TEST_F(Wine, TimesKept) {
  NodeFiles();
  const std::string writers = QUELL_WRITERS "/wwiv-ansi/";
  WriteFile(node + "/door32.sys", ReadFile(writers + "door32.sys"));
  WriteFile(node + "/chain.txt", ReadFile(writers + "chain.txt"));
  WriteFile(node + "/QUELL.CFG", Lines({"one", "two", "three", ".", "DOOR32.SYS", "CHAIN.TXT"}));
  const char* files[] = {"DOOR.SYS", "USERINFO.DAT", "door32.sys", "chain.txt"};
  const time_t hour_ago = time(nullptr) - 3600;
  long k = 0;
  for (const char* name : files) {
    const timespec old[2] = {{hour_ago, 0}, {hour_ago - 60 * k, 250000000L + 100 * k}};
    ++k;
    ASSERT_EQ(utimensat(AT_FDCWD, (node + "/" + name).c_str(), old, 0), 0) << name;
  }
  auto stamp = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(stat((node + "/" + name).c_str(), &st), 0) << name;
    return st;
  };
  std::vector<struct stat> before;
  for (const char* name : files) before.push_back(stamp(name));
  auto expect_times = [&](const char* when) {
    for (std::size_t i = 0; i < std::size(files); ++i) {
      const struct stat now = stamp(files[i]);
      EXPECT_EQ(now.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << files[i] << " " << when;
      EXPECT_EQ(now.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << files[i] << " " << when;
    }
  };
  const std::string chain = ReadFile(node + "/chain.txt");
  const RunResult apply = Windows({"/R", "/A"});
  EXPECT_EQ(apply.exit_code, 3) << apply.Describe();
  EXPECT_NE(ReadFile(node + "/chain.txt"), chain) << "chain.txt was not edited";
  expect_times("after the apply");
  const RunResult undo = Windows({"/U"});
  EXPECT_EQ(undo.exit_code, 0) << undo.Describe();
  ExpectFile("chain.txt", chain);
  expect_times("after the undo");

  const ino_t undone = stamp("chain.txt").st_ino;
  const RunResult graphics = Windows({"/R"});
  EXPECT_EQ(graphics.exit_code, 1) << graphics.Describe();
  ExpectFile("chain.txt", chain);
  EXPECT_EQ(stamp("chain.txt").st_ino, undone) << "chain.txt was replaced";
  expect_times("after /R");
}

}  // namespace
