// A root run in a node that a door's user owns: what the door can do to the
// node while the run is at work (swap a drop file for its own link, plant a
// hard link, rewrite QUELL.CFG) must never reach a file outside the node,
// nor show the run's view of one to the door.  And one file under two names
// the run edits is refused, never half edited.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>

#include "rig.h"

namespace rig {
namespace {

std::string RealDir(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Every line of the root-only file carries this, so that any of its bytes
// that reach the node show.
constexpr const char* kMark = "ROOTONLY";

// A DOOR.SYS that an apply with /A would change (line 10 takes line 36).
std::string RootOnlyDoorSys() {
  std::string text;
  for (int n = 1; n <= 52; ++n) {
    if (n == 10) text += std::string(kMark) + " REAL NAME\r\n";
    else if (n == 36) text += std::string(kMark) + " ALIAS\r\n";
    else text += std::string(kMark) + " " + std::to_string(n) + "\r\n";
  }
  return text;
}
// A CHAIN.TXT whose line 3 (the real name) would take line 2 (the alias).
std::string RootOnlyChainTxt() {
  return std::string("1\n") + kMark + " ALIAS\n" + kMark + " REAL NAME\n" + kMark + "\n21\nM\n";
}

class Privileged : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: a run as root in a door user's node needs root";
    const passwd* pw = getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "skipped: there is no user nobody to be the door's user";
    door_uid_ = pw->pw_uid;
    door_gid_ = pw->pw_gid;
    // Every directory above the node must be searchable by the door's user.
    ASSERT_EQ(chmod(top_.path().c_str(), 0755), 0);
    node_ = RealDir(top_.path()) + "/node";
    outside_ = RealDir(top_.path()) + "/outside";
    ASSERT_EQ(mkdir(node_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside_.c_str(), 0700), 0);
    ASSERT_EQ(chown(node_.c_str(), door_uid_, door_gid_), 0);
  }
  // A file of the node, as the door's user left it.
  void DoorFile(const std::string& name, const std::string& bytes) {
    WriteFile(node_ + "/" + name, bytes);
    ASSERT_EQ(lchown((node_ + "/" + name).c_str(), door_uid_, door_gid_), 0);
  }
  // The names of the node whose bytes show the root-only file's mark: each
  // plain file there, opened without following a link (the door's link
  // comes and goes while this looks).
  std::vector<std::string> MarkedFiles() {
    std::vector<std::string> marked;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(node_, ec)) {
      const int fd = open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st;
      std::string bytes;
      char buffer[4096];
      ssize_t got = 0;
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
      close(fd);
      if (bytes.find(kMark) != std::string::npos) marked.push_back(entry.path().filename().string());
    }
    return marked;
  }
  // Ends the swapper however the test ends.
  struct Reaped {
    pid_t pid;
    ~Reaped() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  };
  ScratchDir top_{"/tmp"};
  uid_t door_uid_ = 0;
  gid_t door_gid_ = 0;
  std::string node_, outside_;
};

// The door's user swaps a drop file with its own link to a root-only file,
// as fast as it can, while root runs an apply in the node again and again.
TEST_F(Privileged, ASwappedLinkNeverLeadsOutOfTheNode) {
  struct Row {
    const char* name;
    const char* swapped;  // the name the door swaps with its link
    std::string secret;   // the root-only file's bytes
    bool listed;          // QUELL.CFG lists it
  };
  const Row rows[] = {
      {"DoorSys", "DOOR.SYS", RootOnlyDoorSys(), false},
      {"ListedChainTxt", "CHAIN.TXT", RootOnlyChainTxt(), true},
  };
  constexpr int kRuns = 300;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear(node_);
    const std::string secret = outside_ + "/secret";
    WriteFile(secret, row.secret, 0600);
    if (row.listed) {
      // The sysop's QUELL.CFG, root's own: options A, the listed file.
      WriteFile(node_ + "/QUELL.CFG", "\r\n\r\n\r\n.\r\nA\r\nCHAIN.TXT\r\n");
      DoorFile("CHAIN.TXT", "1\nIronHal\nHarold Stinson\n\n21\nM\n");
    }
    DoorFile("DOOR.SYS", ExampleFile("DOOR.SYS"));
    DoorFile("USERINFO.DAT", ExampleFile("USERINFO.DAT"));

    // The swapper: the door's user, with a link of its own beside the file,
    // exchanging the two names in a loop.  Its count of swaps is shared.
    auto* swaps = static_cast<std::atomic<long>*>(
        mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(swaps, MAP_FAILED);
    new (swaps) std::atomic<long>(0);
    const std::string file = node_ + "/" + row.swapped;
    const std::string link = node_ + "/evil";
    const pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
      if (setgid(door_gid_) != 0 || setuid(door_uid_) != 0) _exit(1);
      if (symlink(secret.c_str(), link.c_str()) != 0) _exit(2);
      for (long n = 1;; ++n) {
        if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0)
          swaps->fetch_add(1, std::memory_order_relaxed);
        // A run that placed its new file over the link while the link
        // had the name ended it: the door makes another one.
        struct stat a, b;
        if (n % 64 == 0 && lstat(file.c_str(), &a) == 0 && lstat(link.c_str(), &b) == 0 && !S_ISLNK(a.st_mode) &&
            !S_ISLNK(b.st_mode) && unlink(link.c_str()) == 0)
          symlink(secret.c_str(), link.c_str());
      }
    }
    Reaped reaped{swapper};

    int refused = 0;
    std::vector<std::string> leaks;
    for (int run = 0; run < kRuns; ++run) {
      Launch launch;
      launch.argv = QuellCommand(row.listed ? std::vector<std::string>{} : std::vector<std::string>{"/A"});
      launch.cwd = node_;
      const RunResult r = rig::Run(launch);
      EXPECT_GE(r.exit_code, 0) << r.Describe();
      EXPECT_LE(r.exit_code, 3) << r.Describe();
      if (r.err.find("symbolic link owned by nobody: not followed") != std::string::npos) ++refused;
      if (ReadFile(secret) != row.secret) {
        ADD_FAILURE() << "run " << run << " changed the root-only file: " << r.Describe();
        break;
      }
      const std::vector<std::string> marked = MarkedFiles();
      if (!marked.empty()) {
        ADD_FAILURE() << "run " << run << " put the root-only file's bytes into " << marked[0] << ": "
                      << r.Describe();
        break;
      }
    }
    kill(swapper, SIGKILL);
    int status = 0;
    waitpid(swapper, &status, 0);
    reaped.pid = 0;
    const long swapped = swaps->load();
    munmap(swaps, sizeof(std::atomic<long>));
    // The runs met the door's link: the race was run, not missed.
    EXPECT_GT(swapped, 0) << "the swapper never swapped (status " << status << ")";
    EXPECT_GT(refused, 0) << "no run of " << kRuns << " met the link (" << swapped << " swaps)";
    EXPECT_EQ(ReadFile(secret), row.secret);
    std::cout << row.name << ": " << swapped << " swaps, " << refused << " of " << kRuns
              << " runs refused the link\n";
  }
}

// A drop file that is a second name of a root-only file outside the node.
TEST_F(Privileged, AHardLinkOutOfTheNodeIsRefused) {
  struct Row {
    const char* name;
    const char* linked;  // the name in the node that is the hard link
    std::vector<std::string> args;
    std::string secret;
    bool undo;
  };
  const Row rows[] = {
      {"DoorSysInAnApply", "DOOR.SYS", {"/R", "/A"}, RootOnlyDoorSys(), false},
      {"UserInfoInAnApply", "USERINFO.DAT", {"/R", "/A"}, std::string(kMark) + " NAME\r\n2\r\n3\r\nR\r\n", false},
      {"DoorSysInAnUndo", "DOOR.SYS", {"/U"}, RootOnlyDoorSys(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear(node_);
    const std::string secret = outside_ + "/secret";
    std::filesystem::remove(secret);
    WriteFile(secret, row.secret, 0600);
    if (std::string(row.linked) != "DOOR.SYS") DoorFile("DOOR.SYS", ExampleFile("DOOR.SYS"));
    if (std::string(row.linked) != "USERINFO.DAT") DoorFile("USERINFO.DAT", ExampleFile("USERINFO.DAT"));
    if (row.undo) DoorFile("QUELL.DAT", "\r\nIronHal\r\nHarold Stinson\r\nRIP\r\nR\r\n");
    ASSERT_EQ(link(secret.c_str(), (node_ + "/" + row.linked).c_str()), 0) << std::strerror(errno);
    const DirState before = Snapshot(node_);

    const RunResult r = RunQuell(node_, row.args);
    EXPECT_EQ(r.err, "quell: " + std::string(row.linked) + " in " + node_ + "/ has 2 hard links: not used (code 70)\n");
    if (row.undo) {
      EXPECT_EQ(r.exit_code, 255) << r.Describe();
      EXPECT_TRUE(IsUntrappedReport(r.out, "Permission denied")) << r.Describe();
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
    }
    EXPECT_EQ(ReadFile(secret), row.secret);
    EXPECT_EQ(Snapshot(node_), before);
  }
}

// QUELL.CFG in the node, as door-launch finds it there by default: one the
// door's user owns may name its own directory, never another one.
TEST_F(Privileged, ADoorsQuellCfgNamesOnlyItsOwnDirectory) {
  const std::string other = RealDir(top_.path()) + "/node2";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  struct Row {
    const char* name;
    bool of_door_user;
    bool names_other;  // line 4 names node2, else the node itself
    bool used;
  };
  const Row rows[] = {
      {"OfTheDoorUserNamingAnother", true, true, false},
      {"OfTheDoorUserNamingItsOwn", true, false, true},
      {"OfRootNamingAnother", false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear(node_);
    Clear(other);
    WriteFile(other + "/DOOR.SYS", ExampleFile("DOOR.SYS"));
    WriteFile(other + "/USERINFO.DAT", ExampleFile("USERINFO.DAT"));
    DoorFile("DOOR.SYS", ExampleFile("DOOR.SYS"));
    DoorFile("USERINFO.DAT", ExampleFile("USERINFO.DAT"));
    const std::string named = row.names_other ? other + "\\" : ".\\";
    WriteFile(node_ + "/QUELL.CFG", "\r\n\r\n\r\n" + named + "\r\nR\r\nA\r\n");
    if (row.of_door_user) {
      ASSERT_EQ(chown((node_ + "/QUELL.CFG").c_str(), door_uid_, door_gid_), 0);
    }
    const DirState node_before = Snapshot(node_), other_before = Snapshot(other);

    const RunResult r = RunQuell(node_, {});
    if (!row.used) {
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
      // Line 4 as spelled reads as the host's directory here: named once.
      EXPECT_EQ(r.err, "quell: QUELL.CFG in " + node_ + "/ is owned by nobody and names another directory, " +
                           other + "/: not used (code 70)\n");
      EXPECT_EQ(Snapshot(other), other_before);
      EXPECT_EQ(Snapshot(node_), node_before);
      continue;
    }
    EXPECT_EQ(r.exit_code, 3) << r.Describe();
    const std::string& edited = row.names_other ? other : node_;
    EXPECT_NE(ReadFile(edited + "/DOOR.SYS"), ExampleFile("DOOR.SYS"));
    EXPECT_EQ(Snapshot(row.names_other ? node_ : other), row.names_other ? node_before : other_before);
  }
}

// Two names the run edits are one file: each name's edit would be made
// from the file as it was and put in place in turn, so that one of them is
// lost.  The run refuses before anything is placed, and --check says
// beforehand that it would, in the apply's own words.
TEST(TwoNames, OneFileUnderTwoNamesIsRefused) {
  ScratchDir root;
  const std::string node = RealDir(root.path());
  const std::string door32 = "2\r\nCOM1\r\n38400\r\nBBS\r\n1\r\nHarold Stinson\r\nIronHal\r\n100\r\n60\r\n3\r\n1\r\n";
  struct Row {
    const char* name;
    const char* first;   // the file
    const char* second;  // its other name, made as a link to it
    bool hard;           // a hard link, else a symbolic one
  };
  const Row rows[] = {
      {"TwoListedNamesSymbolicLink", "DOOR32.SYS", "CALLINFO.BBS", false},
      {"TwoListedNamesHardLink", "DOOR32.SYS", "CALLINFO.BBS", true},
      // The record, read after both drop files and before the listed ones.
      {"RecordSymbolicLinkToDoorSys", "DOOR.SYS", "QUELL.DAT", false},
      {"RecordHardLinkToDoorSys", "DOOR.SYS", "QUELL.DAT", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear(node);
    WriteFile(node + "/QUELL.CFG", "\r\n\r\n\r\n.\r\nR\r\nA\r\nDOOR32.SYS\r\nCALLINFO.BBS\r\n");
    WriteFile(node + "/DOOR.SYS", ExampleFile("DOOR.SYS"));
    WriteFile(node + "/USERINFO.DAT", ExampleFile("USERINFO.DAT"));
    WriteFile(node + "/DOOR32.SYS", door32);
    const std::string second = node + "/" + row.second;
    const int made = row.hard ? link((node + "/" + row.first).c_str(), second.c_str())
                              : symlink(row.first, second.c_str());
    ASSERT_EQ(made, 0) << std::strerror(errno);
    const DirState before = Snapshot(node);
    const std::string why = std::string(row.first) + " and " + row.second + " in .\\ (" + node +
                            "/) are one file: neither is edited";

    const RunResult check = RunQuell(node, {"--check"});
    EXPECT_EQ(check.exit_code, 1) << check.Describe();
    EXPECT_NE(check.out.find("\r\nfails: " + why + ", an apply is refused (code 70)\r\n"), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("\r\ncheck: an apply would fail\r\n"), std::string::npos) << check.out;
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(Snapshot(node), before) << "the check changed the node";

    const RunResult r = RunQuell(node, {});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
    EXPECT_EQ(r.err, "quell: " + why + " (code 70)\n");
    EXPECT_EQ(Snapshot(node), before);  // no record, no drop file changed
  }
}

}  // namespace
}  // namespace rig
