// The example launch scripts of the door-setup guide, run the way a BBS runs
// them: with a stand-in door that notes what it finds, under sh and bash,
// ending normally, with a status of its own, or by a hangup or a kill.
// After every run the drop files must be byte for byte as the BBS wrote them
// and no QUELL.DAT may be left.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "world.h"

namespace fs = std::filesystem;

namespace quell_docs {
namespace {

// Notes what the door sees, runs DOOR_DO (a shell command: what a door does
// to the files), then ends with DOOR_STATUS.  With DOOR_WAIT set, it writes
// its process id into that file and waits: to be killed, or with DOOR_GO set
// until that file is there, then notes "$DOOR_GO.ended" and ends by itself.
// DOOR_ON_HUP=ignore ignores a hangup; =note notes it in "$DOOR_WAIT.hup"
// and ends with 7.  A signal that dumps core leaves no core file among the
// drop files.
const char kDoor[] = R"(#!/bin/sh
{ sed -n '10p;20p' DOOR.SYS; sed -n '1p;4p' USERINFO.DAT; ls; } >"$SEEN"
ulimit -c 0
[ -z "${DOOR_DO:-}" ] || sh -c "$DOOR_DO"
case ${DOOR_ON_HUP:-} in
  ignore) trap '' HUP ;;
  note) trap ': >"$DOOR_WAIT.hup"; exit 7' HUP ;;
esac
if [ -n "${DOOR_WAIT:-}" ]; then
  echo $$ >"$DOOR_WAIT.pid" && mv "$DOOR_WAIT.pid" "$DOOR_WAIT"
  [ -n "${DOOR_GO:-}" ] || [ "${DOOR_ON_HUP:-}" = note ] || exec sleep 300
  i=0
  while [ ! -e "${DOOR_GO:-$DOOR_WAIT.never}" ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i + 1)); done
  : >"${DOOR_GO:-$DOOR_WAIT}.ended"
fi
exit "${DOOR_STATUS:-0}"
)";

// Stands in for the emulator: takes the mount and the batch command as the
// arena script passes them and reads the drop files where the batch file
// would find them, C:\NODEn on the mounted directory.
const char kEmulator[] = R"(#!/bin/sh
printf '%s\n' "$@" >"$SEEN.args"
case $2 in "mount c "*) drive_c=${2#mount c } ;; *) exit 90 ;; esac
node=${4##* }
cd "$drive_c/NODE$node" || exit 91
{ sed -n '10p;20p' DOOR.SYS; sed -n '1p;4p' USERINFO.DAT; ls; } >"$SEEN"
exit 5
)";

// What the stand-ins note when quell has done its work on the example files.
const std::string kEditedView = "IronHal\r\nGR\r\nIronHal\r\nY\r\nDOOR.SYS\nQUELL.CFG\nQUELL.DAT\nUSERINFO.DAT\n";
const std::string kApplied = "alias instead of the real name, standard graphics instead of RIP";
// The one line of such a call, once the undo has put the files back.
const std::string kAppliedAndBack = kApplied + "; undo: put back";

class Bbs {
 public:
  // A native node 1 (/srv/bbs/node1) and a node 1 for DOS doors
  // (/srv/bbs/dos_c/NODE1), each holding its QUELL.CFG in CR LF form and
  // the bundled drop files.
  Bbs() {
    world.Install("bin/door-launch", "bin/door-launch");
    world.Install("bin/arena", "bin/arena");
    for (const auto& [example, dir] : {std::pair{"node1/QUELL.CFG", "node1"}, {"dos_c/NODE1/QUELL.CFG", "dos_c/NODE1"}}) {
      world.Install(example, std::string(dir) + "/QUELL.CFG");
      const std::string cfg = world.bbs() + "/" + dir + "/QUELL.CFG";
      WriteFile(cfg, WithCrLf(ReadFile(cfg)));
      PutDropFiles(world.bbs() + "/" + dir);
    }
    fs::create_directories(world.bbs() + "/logs");
    WriteFile(world.path_dir() + "/door", kDoor, 0755);
    WriteFile(world.path_dir() + "/dosbox", kEmulator, 0755);
  }

  static void PutDropFiles(const std::string& dir) {
    WriteFile(dir + "/DOOR.SYS", World::Node1("DOOR.SYS"));
    WriteFile(dir + "/USERINFO.DAT", World::Node1("USERINFO.DAT"));
  }

  std::string node() const { return world.bbs() + "/node1"; }
  std::string seen() const { return world.root() + "/seen"; }

  std::vector<std::string> Env(std::vector<std::string> more = {}) const {
    more.push_back("SEEN=" + seen());
    more.push_back("QUELL_LOG=" + world.bbs() + "/logs/quell.log");
    return more;
  }

  std::string LastLogLine() const {
    const std::string log = ReadFile(world.bbs() + "/logs/quell.log");
    const std::size_t end = log.size() - (log.empty() || log.back() != '\n' ? 0 : 1);
    const std::size_t start = log.rfind('\n', end == 0 ? 0 : end - 1);
    return log.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
  }

  // The drop files of `dir` are the bundled ones (with `lf`, in the LF-only
  // form the BBS wrote them in), and nothing but them and QUELL.CFG is left there.
  void ExpectPutBack(const std::string& dir, bool lf = false) const {
    for (const char* name : {"DOOR.SYS", "USERINFO.DAT"}) {
      const std::string bundled = World::Node1(name);
      EXPECT_EQ(ReadFile(dir + "/" + name), lf ? ReplaceAll(bundled, "\r\n", "\n") : bundled) << name;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DOOR.SYS", "QUELL.CFG", "USERINFO.DAT"}));
  }

  World world;
};

// The end of `line` is `tail`.
::testing::AssertionResult EndsWith(const std::string& line, const std::string& tail) {
  if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << line << "\" does not end with \"" << tail << "\"";
}

class LaunchUnder : public ::testing::TestWithParam<std::string> {};

TEST_P(LaunchUnder, DoorSeesTheEditsAndItsStatusComesThrough) {
  for (const int door_status : {0, 4}) {
    SCOPED_TRACE("door status " + std::to_string(door_status));
    Bbs bbs;
    const auto result = bbs.world.Run({GetParam(), bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"},
                                      bbs.node(), bbs.Env({"DOOR_STATUS=" + std::to_string(door_status)}));
    EXPECT_EQ(result.status, door_status) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFile(bbs.seen()), kEditedView);
    bbs.ExpectPutBack(bbs.node());
    EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: " + kAppliedAndBack));
  }
}

// A drop file beside the two that QUELL.CFG doesn't list, holding the real
// name: --check ends 2, a warning.  The door runs all the same, with the
// edits, the log names the file, and everything comes back.
TEST_P(LaunchUnder, CheckWarningStillRunsTheDoor) {
  Bbs bbs;
  const std::string chain = "1\r\nIronHal\r\nHarold Stinson\r\n";
  WriteFile(bbs.node() + "/CHAIN.TXT", chain);
  const auto result = bbs.world.Run({GetParam(), bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"},
                                    bbs.node(), bbs.Env({"DOOR_STATUS=4"}));
  EXPECT_EQ(result.status, 4) << result.out;
  EXPECT_EQ(ReadFile(bbs.seen()), ReplaceAll(kEditedView, "DOOR.SYS\n", "CHAIN.TXT\nDOOR.SYS\n"));
  for (const char* name : {"DOOR.SYS", "USERINFO.DAT"}) EXPECT_EQ(ReadFile(bbs.node() + "/" + name), World::Node1(name));
  EXPECT_EQ(ReadFile(bbs.node() + "/CHAIN.TXT"), chain);
  EXPECT_FALSE(fs::exists(bbs.node() + "/QUELL.DAT"));
  const std::string log = ReadFile(bbs.world.bbs() + "/logs/quell.log");
  EXPECT_NE(log.find(bbs.node() + "/: check warns (status 2), the door runs: a door that reads CHAIN.TXT sees \"Harold "
                                  "Stinson\": list CHAIN.TXT in QUELL.CFG\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: " + kAppliedAndBack));
}

// A node that gets DOOR32.SYS alone (ENiGMA's DOOR32 type), listed in
// QUELL.CFG without a conference: --check finds no DOOR.SYS but DOOR32.SYS
// standing in for it, so the launcher applies all the same.  The door reads
// the alias in DOOR32.SYS line 6, and everything comes back.
TEST(Launch, Door32SysAloneIsApplied) {
  Bbs bbs;
  const std::string door32 = "2\r\n0\r\n38400\r\nBBS\r\n1\r\nHarold Stinson\r\nIronHal\r\n1\r\n60\r\n1\r\n1\r\n";
  fs::remove(bbs.node() + "/DOOR.SYS");
  fs::remove(bbs.node() + "/USERINFO.DAT");
  WriteFile(bbs.node() + "/DOOR32.SYS", door32);
  const std::string cfg = ReadFile(bbs.node() + "/QUELL.CFG");
  std::size_t line5 = 0;
  for (int n = 0; n < 4; ++n) line5 = cfg.find('\n', line5) + 1;
  WriteFile(bbs.node() + "/QUELL.CFG", cfg.substr(0, line5) + "R\r\nA\r\nDOOR32.SYS\r\n");
  const auto result = bbs.world.Run({"sh", bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"}, bbs.node(),
                                    bbs.Env({"DOOR_DO=sed -n 6p DOOR32.SYS >\"$SEEN.door32\""}));
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFile(bbs.seen() + ".door32"), "IronHal\r\n");
  EXPECT_EQ(ReadFile(bbs.node() + "/DOOR32.SYS"), door32);
  EXPECT_FALSE(fs::exists(bbs.node() + "/QUELL.DAT"));
  const std::string line = bbs.LastLogLine();
  EXPECT_EQ(line.find("nothing to do"), std::string::npos) << line;
}

// Without QUELL_LOG the notes go beside the drop files: nothing to set up.
TEST(Launch, LogsIntoTheNodeDirectoryByDefault) {
  Bbs bbs;
  fs::remove_all(bbs.world.bbs() + "/logs");
  const auto result = bbs.world.Run({"sh", bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"},
                                    bbs.node(), {"SEEN=" + bbs.seen()});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "");
  // The door finds the log among the drop files.
  EXPECT_EQ(ReadFile(bbs.seen()), kEditedView + "quell.log\n");
  const std::string log = ReadFile(bbs.node() + "/quell.log");
  EXPECT_NE(log.find(bbs.node() + "/: " + kAppliedAndBack + "\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(bbs.world.bbs() + "/logs"));
}

// Every signal whose default action ends a process, with its name as the
// launcher's log writes it.
struct EndingSignal {
  int number;
  const char* name;
};
constexpr EndingSignal kEndingSignals[] = {
    {SIGHUP, "HUP"},   {SIGINT, "INT"},     {SIGQUIT, "QUIT"}, {SIGILL, "ILL"},   {SIGTRAP, "TRAP"},
    {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},     {SIGFPE, "FPE"},   {SIGUSR1, "USR1"}, {SIGSEGV, "SEGV"},
    {SIGUSR2, "USR2"}, {SIGPIPE, "PIPE"},   {SIGALRM, "ALRM"}, {SIGTERM, "TERM"}, {SIGXCPU, "XCPU"},
    {SIGXFSZ, "XFSZ"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGSYS, "SYS"}};

// Whether the process is stopped (state T in /proc/PID/stat).
bool Stopped(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// Starts the launcher around the door, which waits (with `go`, until that
// file is there); false when the door never started.
bool StartWaitingDoor(const Bbs& bbs, const std::string& shell, int& pid, const std::string& go = "",
                      const std::string& status = "0", std::vector<std::string> more = {}) {
  const std::string started = bbs.world.root() + "/door-started";
  std::vector<std::string> env = {"DOOR_WAIT=" + started, "DOOR_STATUS=" + status};
  env.insert(env.end(), more.begin(), more.end());
  if (!go.empty()) env.push_back("DOOR_GO=" + go);
  pid = bbs.world.Start({shell, bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"}, bbs.node(),
                        bbs.Env(env));
  // If the door never starts, the bound keeps the test from hanging (this
  // is no timing check).
  for (int i = 0; i < 600 && !fs::exists(started); ++i) ::usleep(100 * 1000);
  return fs::exists(started);
}

TEST_P(LaunchUnder, HangupOrKillWhileTheDoorRunsStillPutsTheFilesBack) {
  for (const auto& [sig, name] : kEndingSignals) {
    const int status = 128 + sig;
    SCOPED_TRACE(std::string("signal ") + ::strsignal(sig));
    Bbs bbs;
    const std::string started = bbs.world.root() + "/door-started";
    const int pid = bbs.world.Start({GetParam(), bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"},
                                    bbs.node(), bbs.Env({"DOOR_WAIT=" + started}));
    // The door waits until it is killed; if it never starts, the bound
    // keeps the test from hanging (this is no timing check).
    for (int i = 0; i < 600 && !fs::exists(started); ++i) ::usleep(100 * 1000);
    const bool door_started = fs::exists(started);
    // The BBS signals the whole process group, as a hangup does.
    ::kill(-pid, door_started ? sig : SIGKILL);
    const auto result = bbs.world.Finish(pid);
    ::kill(-pid, SIGKILL);  // nothing of the group may outlive the case
    ASSERT_TRUE(door_started) << result.out;
    EXPECT_EQ(result.status, status) << result.out;
    EXPECT_EQ(ReadFile(bbs.seen()), kEditedView);
    bbs.ExpectPutBack(bbs.node());
    // The door had the signal from the BBS and from the launcher alike.
    const std::string log = ReadFile(bbs.world.bbs() + "/logs/quell.log");
    EXPECT_NE(log.find(bbs.node() + "/: " + name + " while the door ran: passed on to it; the door ended\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: " + kAppliedAndBack)) << log;
  }
}

// Signals that end nothing by default: a child's end, a resized window,
// urgent data, a stop and the go-on.  The door goes on and ends by itself,
// then the usual undo runs and the door's status comes through.
TEST_P(LaunchUnder, SignalsThatEndNothingLeaveTheDoorRunning) {
  const std::vector<std::vector<int>> rows = {{SIGCHLD}, {SIGWINCH}, {SIGURG}, {SIGCONT}, {SIGSTOP, SIGCONT},
                                              {SIGTSTP, SIGCONT}};
  for (const std::vector<int>& signals : rows) {
    std::string names;
    for (const int sig : signals) names += std::string(names.empty() ? "" : ", ") + ::strsignal(sig);
    SCOPED_TRACE(names);
    Bbs bbs;
    const std::string go = bbs.world.root() + "/go";
    int pid = 0;
    const bool door_started = StartWaitingDoor(bbs, GetParam(), pid, go, "6");
    for (const int sig : signals) {
      ::kill(-pid, door_started ? sig : SIGKILL);
      // A stop stops the launcher before it goes on (its process's state
      // is T); only a bound, no timing check.
      for (int i = 0; sig == SIGSTOP && i < 600 && !Stopped(pid); ++i) ::usleep(10 * 1000);
    }
    WriteFile(go, "");
    const auto result = bbs.world.Finish(pid);
    ::kill(-pid, SIGKILL);
    ASSERT_TRUE(door_started) << result.out;
    EXPECT_EQ(result.status, 6) << result.out;
    EXPECT_TRUE(fs::exists(go + ".ended"));
    EXPECT_EQ(ReadFile(bbs.seen()), kEditedView);
    bbs.ExpectPutBack(bbs.node());
  }
}

// A hangup as ENiGMA½ sends it: to the launcher alone, not to its process
// group.  The launcher passes it on to the door; a door that ignores it is
// ended once the grace time is over.  Either way the undo runs and the
// launcher ends with 129 long before the door would end by itself (after 300
// s, and the run's own bound is 300 s), and the log says how the door ended.
TEST_P(LaunchUnder, HangupToTheLauncherAloneEndsTheDoorAndUndoes) {
  struct Row {
    std::string door;  // DOOR_ON_HUP
    bool door_notes;   // the door's own trap ran
    std::string logged;
  };
  const std::vector<Row> rows = {
      {"note", true, "HUP while the door ran: passed on to it; the door ended"},
      {"ignore", false, "HUP while the door ran: passed on to it; still running after 5 s: ended with KILL"}};
  for (const Row& row : rows) {
    SCOPED_TRACE("a door that does " + row.door + " on a hangup");
    Bbs bbs;
    const std::string started = bbs.world.root() + "/door-started";
    int pid = 0;
    const bool door_started = StartWaitingDoor(bbs, GetParam(), pid, "", "0", {"DOOR_ON_HUP=" + row.door});
    const int door_pid = door_started ? std::stoi(ReadFile(started)) : 0;
    ::kill(pid, door_started ? SIGHUP : SIGKILL);  // the launcher alone
    const auto result = bbs.world.Finish(pid);
    ::kill(-pid, SIGKILL);
    ASSERT_TRUE(door_started) << result.out;
    EXPECT_EQ(result.status, 129) << result.out;
    EXPECT_EQ(fs::exists(started + ".hup"), row.door_notes);
    EXPECT_EQ(ReadFile(bbs.seen()), kEditedView);
    bbs.ExpectPutBack(bbs.node());
    const std::string log = ReadFile(bbs.world.bbs() + "/logs/quell.log");
    EXPECT_NE(log.find(bbs.node() + "/: " + row.logged + "\n"), std::string::npos) << log;
    EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: " + kAppliedAndBack)) << log;
    // The launcher waited for the door: no door of this call runs on.
    EXPECT_NE(::kill(door_pid, 0), 0) << "the door, process " << door_pid << ", still runs";
  }
}

// A hangup that comes while quell applies (here quell's stand-in sends it
// to the launcher, its process group's leader, once the apply is done): the
// door never starts, and the undo still puts the files back.
TEST_P(LaunchUnder, HangupDuringTheApplyStillUndoes) {
  Bbs bbs;
  const std::string real = bbs.world.path_dir() + "/quell.real";
  fs::rename(bbs.world.path_dir() + "/quell", real);
  WriteFile(bbs.world.path_dir() + "/quell",
            "#!/bin/sh\n\"" + real + "\" \"$@\"\nstatus=$?\n"
            "[ $# -gt 0 ] || kill -HUP \"$(sed 's/.*) //' /proc/$$/stat | cut -d ' ' -f 3)\"\nexit $status\n",
            0755);
  const auto result = bbs.world.Run({GetParam(), bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"},
                                    bbs.node(), bbs.Env());
  EXPECT_EQ(result.status, 129) << result.out;
  EXPECT_FALSE(fs::exists(bbs.seen())) << "the door ran";
  bbs.ExpectPutBack(bbs.node());
  EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: the apply cut short by a signal; undo: put back"));
}

INSTANTIATE_TEST_SUITE_P(Shells, LaunchUnder, ::testing::Values("sh", "bash"));

TEST(Launch, LeftoverRecordOfAnotherCallerIsNotPutBack) {
  Bbs bbs;
  // A session cut off before its undo ran left the last caller's values.
  WriteFile(bbs.node() + "/QUELL.DAT",
            WithCrLf(bbs.node() + "/\nOtherAlias\nOther Caller\nRIP\nR\n"));
  const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"}, bbs.node(),
                                    bbs.Env());
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFile(bbs.seen()), kEditedView);
  bbs.ExpectPutBack(bbs.node());
}

TEST(Launch, DropFilesAndConfigWithLfLineEndsAreEditedAndPutBackAsWritten) {
  Bbs bbs;
  for (const char* name : {"DOOR.SYS", "USERINFO.DAT", "QUELL.CFG"}) {
    const std::string path = bbs.node() + "/" + name;
    WriteFile(path, ReplaceAll(ReadFile(path), "\r\n", "\n"));
  }
  const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"}, bbs.node(),
                                    bbs.Env());
  EXPECT_EQ(result.status, 0) << result.out;
  // The door finds the edited lines with the LF ends they had.
  EXPECT_EQ(ReadFile(bbs.seen()), ReplaceAll(kEditedView, "\r\n", "\n"));
  bbs.ExpectPutBack(bbs.node(), /*lf=*/true);
  EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: " + kAppliedAndBack));
}

TEST(Launch, DoorStillRunsWhenQuellCannotStart) {
  Bbs bbs;
  // A QUELL.CFG of three lines: reading line 4 fails.
  const std::string cfg = bbs.node() + "/QUELL.CFG";
  WriteFile(cfg, "one\r\ntwo\r\nthree\r\n");
  const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"}, bbs.node(),
                                    bbs.Env({"DOOR_STATUS=6"}));
  EXPECT_EQ(result.status, 6) << result.out;
  EXPECT_EQ(ReadFile(bbs.seen()), "Harold Stinson\r\nRIP\r\nHarold Stinson\r\nR\r\nDOOR.SYS\nQUELL.CFG\nUSERINFO.DAT\n");
  EXPECT_EQ(ReadFile(bbs.node() + "/DOOR.SYS"), World::Node1("DOOR.SYS"));
  const std::string log = ReadFile(bbs.world.bbs() + "/logs/quell.log");
  const std::string report = "(255): Input past end of file in line 0 of module QUELL20  at address ";
  EXPECT_NE(log.find(bbs.node() + ": quell did not start " + report), std::string::npos) << log;
  // Nothing was edited, so nothing is put back: no undo, no failure of one.
  EXPECT_TRUE(EndsWith(bbs.LastLogLine(), "; no undo")) << log;
  EXPECT_EQ(log.find("undo failed"), std::string::npos) << log;
}

TEST(Launch, DosDoorFindsTheEditsOnTheEmulatorsDriveC) {
  Bbs bbs;
  const std::string dos_node = bbs.world.bbs() + "/dos_c/NODE1";
  const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/arena", "1"}, bbs.world.root(), bbs.Env());
  EXPECT_EQ(result.status, 5) << result.out;  // the emulator's status
  EXPECT_EQ(ReadFile(bbs.seen() + ".args"),
            "-c\nmount c " + bbs.world.bbs() + "/dos_c\n-c\nC:\\DOORS\\ARENA\\ARENA.BAT 1\n-c\nexit\n");
  EXPECT_EQ(ReadFile(bbs.seen()), kEditedView);
  bbs.ExpectPutBack(dos_node);
  EXPECT_TRUE(EndsWith(bbs.LastLogLine(), dos_node + "/: " + kAppliedAndBack));
  // C:\NODE1 of QUELL.CFG is the node directory the script was given.
  EXPECT_EQ(ReadFile(bbs.world.bbs() + "/logs/quell.log").find("another directory"), std::string::npos);
}

// A BBS that starts each door in a start-up directory of its own, with a
// relative command and the drop file's path as an argument: the door starts
// there, not in the node directory.
TEST(Launch, RelativeDoorCommandStartsWhereTheBbsStartedIt) {
  Bbs bbs;
  const std::string doors = bbs.world.bbs() + "/doors/fake";
  fs::create_directories(doors);
  WriteFile(doors + "/fakedoor",
            "#!/bin/sh\n{ pwd; sed -n '10p;20p' \"$1\"; } >\"$SEEN\"\n", 0755);
  const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", bbs.node(), "./fakedoor",
                                     bbs.node() + "/DOOR.SYS"},
                                    doors, bbs.Env());
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFile(bbs.seen()), doors + "\nIronHal\r\nGR\r\n");
  bbs.ExpectPutBack(bbs.node());
  EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: " + kAppliedAndBack));
}

// QUELL set before the script keeps QUELL.CFG outside the drop directory.
TEST(Launch, ConfigOutsideTheDropDirectory) {
  Bbs bbs;
  const std::string etc = bbs.world.bbs() + "/etc/node1";
  fs::create_directories(etc);
  fs::rename(bbs.node() + "/QUELL.CFG", etc + "/QUELL.CFG");
  const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"}, bbs.node(),
                                    bbs.Env({"QUELL=" + etc}));
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFile(bbs.seen()), "IronHal\r\nGR\r\nIronHal\r\nY\r\nDOOR.SYS\nQUELL.DAT\nUSERINFO.DAT\n");
  for (const char* name : {"DOOR.SYS", "USERINFO.DAT"}) EXPECT_EQ(ReadFile(bbs.node() + "/" + name), World::Node1(name));
  EXPECT_FALSE(fs::exists(bbs.node() + "/QUELL.DAT"));
  EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: " + kAppliedAndBack));
}

// Node 2's QUELL.CFG, copied from node 1 with line 4 unchanged, names node
// 1's files: quell leaves both nodes alone and the log says why.
TEST(Launch, CopiedConfigWithAnotherNodesLine4) {
  Bbs bbs;
  const std::string node2 = bbs.world.bbs() + "/node2";
  fs::create_directories(node2);
  fs::copy_file(bbs.node() + "/QUELL.CFG", node2 + "/QUELL.CFG");
  Bbs::PutDropFiles(node2);
  const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", node2, "door"}, node2, bbs.Env());
  EXPECT_EQ(result.status, 0) << result.out;
  // The door ran, with the files as the BBS wrote them.
  EXPECT_EQ(ReadFile(bbs.seen()), "Harold Stinson\r\nRIP\r\nHarold Stinson\r\nR\r\nDOOR.SYS\nQUELL.CFG\nUSERINFO.DAT\n");
  bbs.ExpectPutBack(bbs.node());
  bbs.ExpectPutBack(node2);
  EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: QUELL.CFG line 4 names another directory than the node's, " +
                                              node2 + ": quell not run"));
}

// Every byte of the log below 32 (but the line ends) or 127.
std::string ControlBytesIn(const std::string& log) {
  std::string found;
  for (const char c : log)
    if ((static_cast<unsigned char>(c) < 32 && c != '\n') || c == 127) found += std::to_string(c) + " ";
  return found;
}

// What a file or the BBS wrote, quoted in the log: a planted record whose
// line 1 holds ESC and BEL (the undo fails on it and says why), and a node
// directory with both in its name (quell can't find QUELL.CFG there, the
// notes name the directory).
// The log shows them as \x1B and \x07 and holds no such byte itself.
TEST(Launch, ControlBytesGoIntoTheLogAsHex) {
  {
    SCOPED_TRACE("planted record");
    Bbs bbs;
    WriteFile(bbs.node() + "/QUELL.DAT", WithCrLf("\x1b[2J\a\nIronHal\nHarold Stinson\nRIP\nR\n"));
    const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"}, bbs.node(),
                                      bbs.Env({"DOOR_STATUS=4"}));
    EXPECT_EQ(result.status, 4) << result.out;
    EXPECT_EQ(ReadFile(bbs.seen()), kEditedView);
    const std::string log = ReadFile(bbs.world.bbs() + "/logs/quell.log");
    EXPECT_EQ(ControlBytesIn(log), "") << log;
    EXPECT_NE(log.find("quell: QUELL.DAT in " + bbs.node() + "/ sends the undo to \\x1B[2J\\x07, the drop directory "
                       "of its line 1\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("quell: cannot look for \\x1B[2J\\x07DOOR.SYS: not a valid file name (code 64)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(bbs.node() + "/: " + kApplied + "; undo failed (255): Bad file name in line 0 of module"),
              std::string::npos)
        << log;
  }
  {
    SCOPED_TRACE("node directory");
    Bbs bbs;
    const std::string node = bbs.world.bbs() + "/node\x1b[2J\a1";
    fs::create_directories(node);
    WriteFile(node + "/QUELL.CFG", WithCrLf("a\nb\nc\n" + node + "\nR\nA\n"));
    Bbs::PutDropFiles(node);
    const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", node, "door"}, bbs.node(),
                                      bbs.Env({"DOOR_STATUS=5"}));
    EXPECT_EQ(result.status, 5) << result.out;
    bbs.ExpectPutBack(node);
    const std::string log = ReadFile(bbs.world.bbs() + "/logs/quell.log");
    EXPECT_EQ(ControlBytesIn(log), "") << log;
    const std::string shown = bbs.world.bbs() + "/node\\x1B[2J\\x071";
    EXPECT_NE(log.find(shown + ": check: no QUELL.CFG at " + shown + "\\QUELL.CFG (QUELL=" + shown + ") "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("quell: cannot look for " + shown + "\\QUELL.CFG: not a valid file name (code 64)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(shown + ": quell did not start (255): Bad file name in line 0 of module"), std::string::npos)
        << log;
  }
}

// No QUELL.CFG at all: quell shows its usage screen and ends with 255; the
// log keeps one short line of it, without the screen or its bell.
TEST(Launch, Status255IsLoggedShort) {
  Bbs bbs;
  fs::remove(bbs.node() + "/QUELL.CFG");
  const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"}, bbs.node(),
                                    bbs.Env({"DOOR_STATUS=3"}));
  EXPECT_EQ(result.status, 3) << result.out;
  const std::string log = ReadFile(bbs.world.bbs() + "/logs/quell.log");
  EXPECT_NE(log.find(bbs.node() + ": quell did not start (255): Input past end of file in line 0 of module QUELL20  at "
                                  "address "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(bbs.node() + ": check: no QUELL.CFG at "), std::string::npos) << log;
  EXPECT_EQ(log.find("Press any key"), std::string::npos) << log;
  for (const char c : log) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << "a control byte in " << log;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LT(end - start, 400u) << log.substr(start, end - start);
}

// The lines of a log, without their date and time.
std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    lines.push_back(line.size() > 20 && line[4] == '-' && line[13] == ':' ? line.substr(20) : line);
  }
  return lines;
}

// Waits until `file` is there; false when it never comes (the bound keeps
// the test from hanging: no timing check).
bool Appears(const std::string& file) {
  for (int i = 0; i < 600 && !fs::exists(file); ++i) ::usleep(100 * 1000);
  return fs::exists(file);
}

// The node was handed to the next caller while the first caller's door still
// ran (the hangup had reached the launcher alone, or the door went on after
// it): the BBS wrote the second caller's drop files, whose launcher applied
// and started that caller's door.  Then the first launcher ends.  It leaves
// the second caller's record and edited files alone and says why in the log;
// the second caller's own launcher puts them back when that door ends.
TEST(Launch, NodeHandedOnWhileTheDoorRunsKeepsTheNextCallersRecord) {
  struct Row {
    std::string name;
    bool hangup;  // the first launcher gets a hangup; else its door ends by itself
    int status;
  };
  for (const Row& row : {Row{"hangup to the first launcher", true, 129}, Row{"first door ends", false, 0}}) {
    SCOPED_TRACE(row.name);
    Bbs bbs;
    const std::string root = bbs.world.root(), log_file = bbs.world.bbs() + "/logs/quell.log";
    auto env = [&](const std::string& who) {
      return std::vector<std::string>{"SEEN=" + root + "/seen-" + who, "QUELL_LOG=" + log_file,
                                      "DOOR_WAIT=" + root + "/" + who + "-started", "DOOR_GO=" + root + "/" + who + "-go"};
    };
    const std::vector<std::string> launch = {bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"};
    const int first = bbs.world.Start(launch, bbs.node(), env("first"));
    const bool first_started = Appears(root + "/first-started");
    // The second caller: another real name and alias in the same node.
    std::map<std::string, std::string> second;
    for (const char* name : {"DOOR.SYS", "USERINFO.DAT"}) {
      second[name] = ReplaceAll(ReplaceAll(World::Node1(name), "Harold Stinson", "Marta Quill"), "IronHal", "Quillpen");
      WriteFile(bbs.node() + "/" + name, second[name]);
    }
    const int next = bbs.world.Start(launch, bbs.node(), env("second"));
    const bool second_started = Appears(root + "/second-started");
    const std::string record = ReadFile(bbs.node() + "/QUELL.DAT");
    const std::string edited = ReadFile(bbs.node() + "/DOOR.SYS");
    if (row.hangup) ::kill(first, SIGHUP);
    else WriteFile(root + "/first-go", "");
    const auto first_result = bbs.world.Finish(first);
    // What the second caller's door finds now, and the record it relies on.
    const std::string door_sys_now = ReadFile(bbs.node() + "/DOOR.SYS");
    const std::string record_now = ReadFile(bbs.node() + "/QUELL.DAT");
    WriteFile(root + "/second-go", "");
    const auto second_result = bbs.world.Finish(next);
    ::kill(-first, SIGKILL);
    ::kill(-next, SIGKILL);
    ASSERT_TRUE(first_started && second_started) << first_result.out << second_result.out;
    EXPECT_EQ(first_result.status, row.status) << first_result.out;
    EXPECT_EQ(ReadFile(root + "/seen-second"), ReplaceAll(kEditedView, "IronHal", "Quillpen"));
    EXPECT_NE(record.find("Quillpen\r\nMarta Quill\r\n"), std::string::npos) << record;
    EXPECT_EQ(door_sys_now, edited);
    EXPECT_EQ(record_now, record);
    const std::string log = ReadFile(log_file);
    EXPECT_NE(log.find(bbs.node() + "/: " + kApplied +
                       "; undo: not run: QUELL.DAT is now another caller's (alias Quillpen), whose apply replaced it "
                       "while the door ran\n"),
              std::string::npos)
        << log;
    // The second caller's undo: that caller's files as the BBS wrote them.
    EXPECT_EQ(second_result.status, 0) << second_result.out;
    for (const char* name : {"DOOR.SYS", "USERINFO.DAT"}) EXPECT_EQ(ReadFile(bbs.node() + "/" + name), second[name]);
    EXPECT_FALSE(fs::exists(bbs.node() + "/QUELL.DAT"));
    EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: " + kAppliedAndBack)) << log;
  }
}

// A BBS that makes node directories on demand (ENiGMA½, Mystic): where the
// node has no QUELL.CFG, the launcher writes one from the template, with
// line 4 the node directory and the line ends of the template; the door sees
// the edits.  A node that has one keeps it, and a template that can't be
// read makes none (the door still runs).
TEST(Launch, TemplateMakesTheNodesQuellCfg) {
  struct Row {
    std::string name;
    bool by_option;       // --template=, else QUELL_TEMPLATE
    bool crlf;            // the template's line ends
    std::string quell;    // QUELL, under /srv/bbs ("": the node)
    bool node_has_cfg;    // the node keeps its own
    bool readable = true;
  };
  const std::vector<Row> rows = {
      {"option, CR LF, the node's directory", true, true, "", false},
      {"variable, LF, a QUELL directory not made yet", false, false, "quell/7", false},
      {"a node with its own QUELL.CFG", true, true, "", true},
      {"a template that isn't there", true, true, "", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bbs bbs;
    const std::string node = bbs.world.bbs() + "/enigma/drop/node7";  // made by the BBS, empty
    fs::create_directories(node);
    Bbs::PutDropFiles(node);
    // The node's own: the alias, no R.
    const std::string own_cfg = WithCrLf("QUELL.CFG of node 7\n\n\n" + node + "\nA\n");
    if (row.node_has_cfg) WriteFile(node + "/QUELL.CFG", own_cfg);
    const std::string tpl = bbs.world.bbs() + "/etc/QUELL.CFG";
    const std::string tpl_text = "QUELL.CFG made for a node from the template\nby door-launch\n\n(line 4: the node)\nR\nA\n";
    if (row.readable) WriteFile(tpl, row.crlf ? WithCrLf(tpl_text) : tpl_text);
    const std::string cfg_dir = row.quell.empty() ? node : bbs.world.bbs() + "/" + row.quell;
    std::vector<std::string> argv = {bbs.world.bbs() + "/bin/door-launch", node, "door"};
    std::vector<std::string> env = {"SEEN=" + bbs.seen()};
    if (row.by_option) argv.insert(argv.begin() + 1, "--template=" + tpl);
    else env.push_back("QUELL_TEMPLATE=" + tpl);
    if (!row.quell.empty()) env.push_back("QUELL=" + cfg_dir);
    const auto result = bbs.world.Run(argv, node, env);
    EXPECT_EQ(result.status, 0) << result.out;
    // No QUELL_LOG: the log beside QUELL.CFG.
    const std::string log = ReadFile(cfg_dir + "/quell.log");
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_FALSE(lines.empty()) << log;
    if (!row.readable) {
      EXPECT_EQ(ReadFile(bbs.seen()), "Harold Stinson\r\nRIP\r\nHarold Stinson\r\nR\r\nDOOR.SYS\nUSERINFO.DAT\nquell.log\n");
      EXPECT_FALSE(fs::exists(node + "/QUELL.CFG"));
      EXPECT_EQ(lines.back().rfind(node + ": no QUELL.CFG made: the template " + tpl + " can't be read; quell did not start (255)", 0), 0u) << log;
      continue;
    }
    const std::string seen_cfg = cfg_dir == node ? "QUELL.CFG\nQUELL.DAT\n" : "QUELL.DAT\n";
    // R only where the template made QUELL.CFG.
    EXPECT_EQ(ReadFile(bbs.seen()), "IronHal\r\n" + std::string(row.node_has_cfg ? "RIP" : "GR") + "\r\nIronHal\r\n" +
                                        (row.node_has_cfg ? "R" : "Y") + "\r\nDOOR.SYS\n" + seen_cfg +
                                        "USERINFO.DAT\n" + (cfg_dir == node ? "quell.log\n" : ""));
    const std::string made = ReplaceAll(tpl_text, "(line 4: the node)", node);
    EXPECT_EQ(ReadFile(cfg_dir + "/QUELL.CFG"), row.node_has_cfg ? own_cfg : row.crlf ? WithCrLf(made) : made);
    for (const char* name : {"DOOR.SYS", "USERINFO.DAT"}) EXPECT_EQ(ReadFile(node + "/" + name), World::Node1(name));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(cfg_dir)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, cfg_dir == node ? (std::vector<std::string>{"DOOR.SYS", "QUELL.CFG", "USERINFO.DAT", "quell.log"})
                                    : (std::vector<std::string>{"QUELL.CFG", "quell.log"}));
    EXPECT_EQ(lines, (std::vector<std::string>{node + "/: " +
                                               (row.node_has_cfg ? "alias instead of the real name; undo: put back"
                                                                 : "QUELL.CFG made from " + tpl + "; " + kAppliedAndBack)}))
        << log;
  }
}

// A node where quell has nothing to do: ENiGMA½'s DOOR32 type writes only
// door32.sys, and a conference without aliases on a node without R asks
// for no change.  The launcher runs no apply and no undo, writes one line
// and runs the door, whose status comes through.
TEST(Launch, NothingToDoIsOneLineAndNoUndo) {
  struct Row {
    std::string name;
    std::vector<std::string> files;  // the drop files the BBS wrote
    std::string cfg;                  // lines 5 on of QUELL.CFG
    std::string logged;
  };
  const std::string enigma = std::string(QUELL_SOURCE_DIR) + "/tests/fixtures/bbs-writers/enigma-ansi/";
  const std::vector<Row> rows = {
      {"door32.sys alone", {"door32.sys"}, "R\nA\n", "nothing to do: no DOOR.SYS in the drop directory; no undo"},
      {"alias only in conference 9, the caller in 5", {"DOOR.SYS"}, "A\n9\n",
       "nothing to do: the drop files ask for no change; no undo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bbs bbs;
    const std::string node = bbs.world.bbs() + "/enigma/drop/node3";
    fs::create_directories(node);
    std::map<std::string, std::string> written;
    for (const std::string& name : row.files) {
      written[name] = ReadFile(enigma + name);
      WriteFile(node + "/" + name, written[name]);
    }
    WriteFile(node + "/QUELL.CFG", WithCrLf("QUELL.CFG\n\n\n" + node + "\n" + row.cfg));
    const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", node, "door"}, node,
                                      bbs.Env({"DOOR_STATUS=6"}));
    EXPECT_EQ(result.status, 6) << result.out;
    for (const auto& [name, bytes] : written) EXPECT_EQ(ReadFile(node + "/" + name), bytes) << name;
    EXPECT_FALSE(fs::exists(node + "/QUELL.DAT"));
    const std::string log = ReadFile(bbs.world.bbs() + "/logs/quell.log");
    EXPECT_EQ(LogLines(log), (std::vector<std::string>{node + "/: " + row.logged})) << log;
  }
}

// The log goes beside QUELL.CFG (the directory QUELL names), not into the
// drop directory, and its one line per call says what the undo did: put
// back; QUELL.DAT kept because the door cut DOOR.SYS short (quell's own line
// above it says so); nothing to put back where the record is gone.
TEST(Launch, LogBesideQuellCfgSaysWhatTheUndoDid) {
  struct Row {
    std::string door_does;  // DOOR_DO, in the node directory
    std::string undo;
    std::string quell_line;  // quell's own line before it ("": none)
    bool record_left;
  };
  const std::vector<Row> rows = {
      {"", "undo: put back", "", false},
      {"sed -i '20,$d' DOOR.SYS", "undo: QUELL.DAT kept (quell's line above says why)", "has 19 lines", true},
      {"rm QUELL.DAT", "undo: nothing to put back, QUELL.DAT is gone", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.door_does);
    Bbs bbs;
    const std::string etc = bbs.world.bbs() + "/etc/node1";
    fs::create_directories(etc);
    fs::rename(bbs.node() + "/QUELL.CFG", etc + "/QUELL.CFG");
    const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"}, bbs.node(),
                                      {"SEEN=" + bbs.seen(), "QUELL=" + etc, "DOOR_DO=" + row.door_does});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(fs::exists(bbs.node() + "/quell.log"));
    const std::string log = ReadFile(etc + "/quell.log");
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_FALSE(lines.empty()) << log;
    EXPECT_EQ(lines.back(), bbs.node() + "/: " + kApplied + "; " + row.undo) << log;
    ASSERT_EQ(lines.size(), row.quell_line.empty() ? 1u : 2u) << log;
    if (!row.quell_line.empty()) {
      EXPECT_EQ(lines[0].rfind("quell: ", 0), 0u) << log;
      EXPECT_NE(lines[0].find(row.quell_line), std::string::npos) << log;
    }
    EXPECT_EQ(fs::exists(bbs.node() + "/QUELL.DAT"), row.record_left);
    if (row.door_does.empty()) {
      for (const char* name : {"DOOR.SYS", "USERINFO.DAT"})
        EXPECT_EQ(ReadFile(bbs.node() + "/" + name), World::Node1(name)) << name;
    }
  }
}

// A BBS whose door environment has no PATH that finds quell (ENiGMA½'s env
// block replaces the whole environment): QUELL_PROGRAM names it.
TEST(Launch, QuellProgramNamesQuellWhereNoPathFindsIt) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"})
    if (fs::exists(std::string(dir) + "/quell")) GTEST_SKIP() << dir << "/quell is on every PATH: nothing to show";
  Bbs bbs;
  const std::string quell = bbs.world.bbs() + "/bin/quell";
  fs::rename(bbs.world.path_dir() + "/quell", quell);
  const auto result = bbs.world.Run({bbs.world.bbs() + "/bin/door-launch", bbs.node(), "door"}, bbs.node(),
                                    bbs.Env({"QUELL_PROGRAM=" + quell}));
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFile(bbs.seen()), kEditedView);
  bbs.ExpectPutBack(bbs.node());
  EXPECT_TRUE(EndsWith(bbs.LastLogLine(), bbs.node() + "/: " + kAppliedAndBack));
}

}  // namespace
}  // namespace quell_docs
