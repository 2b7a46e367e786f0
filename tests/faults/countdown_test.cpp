// Countdown fault injection on the real binary: for N = 1, 2, ... strace
// fails the Nth call of one system call with one error, until a run meets no
// fault.  After every run the node directory must hold each file whole, old
// or new, with no temporary left, and the run must end the way a failure of
// that kind ends: trapped in the apply mode, reported in the undo commands.
#include <limits.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "rig.h"
#include "scenarios.h"
#include "strace_log.h"

namespace rig {
namespace {

struct ErrorKind {
  const char* name;
  std::vector<std::string> texts;  // the report texts it may give
  const char* trap_message;        // what the trap shows for it
  bool hardware;                   // a drive failure: never to be passed over
};

const ErrorKind kErrors[] = {
    {"EIO", {"Device I/O error"}, "You should probably format the diskette.", true},
    {"ENOSPC", {"Disk full", "Too many files"}, kUnexpected, false},
    {"EROFS", {"Permission denied"}, kUnexpected, false},
    {"ENOMEDIUM", {"Disk not ready"}, "The drive was not ready. Check the drive!", true},
    {"EMEDIUMTYPE", {"Disk-media error"}, kUnexpected, true},
    {"ENXIO", {"Device unavailable"}, "The drive you named is unavailable.", true},
    {"EACCES", {"Path/File access error"}, kUnexpected, false},
    // A file that vanishes between the search and the open.
    {"ENOENT", {"File not found", "Path not found"}, kUnexpected, false},
};

// What the injected call was, as far as the outcome depends on it.
enum class Target {
  Console, Foreign, Search, OpenFileLook, DirectorySync, CloseUnwritten, CreateTemp, Ownership, LeftoverSweep, Data
};

Target Classify(const std::vector<Call>& calls, std::size_t at, const std::string& node) {
  const Call& c = calls[at];
  if (c.fd == 1 || c.fd == 2) return Target::Console;
  const std::string path = c.path;
  if (path.rfind(node, 0) != 0) return Target::Foreign;
  const Call* open = OpenOf(calls, at);
  if (c.name == "getdents64") return Target::Search;
  if (c.name == "newfstatat") {
    // A look at an open file is a check of what was opened; anything else,
    // the directory read of opendir included, is part of a search.
    return c.fd >= 0 && open && !open->Flag("O_DIRECTORY") ? Target::OpenFileLook : Target::Search;
  }
  if (c.name == "openat") {
    if (c.Flag("O_DIRECTORY")) return c.Flag("O_NONBLOCK") ? Target::Search : Target::DirectorySync;
    if (c.Flag("O_CREAT")) return Target::CreateTemp;
    return Target::Data;
  }
  if (c.name == "close" && open && !open->Flag("O_CREAT")) return Target::CloseUnwritten;
  if (c.name == "fchmod" || c.name == "fchown") return Target::Ownership;
  if ((c.name == "unlink" || c.name == "unlinkat") && !TemporaryNames({{path.substr(path.rfind('/') + 1), ""}}).empty())
    return Target::LeftoverSweep;
  if (open && open->Flag("O_DIRECTORY")) return Target::DirectorySync;
  return Target::Data;
}

const char* TargetName(Target t) {
  switch (t) {
    case Target::Console: return "console";
    case Target::Foreign: return "foreign";
    case Target::Search: return "search";
    case Target::OpenFileLook: return "look at an open file";
    case Target::DirectorySync: return "directory sync";
    case Target::CloseUnwritten: return "close of an unwritten file";
    case Target::CreateTemp: return "create";
    case Target::Ownership: return "owner or mode of the new file";
    case Target::LeftoverSweep: return "removal of a temporary file";
    case Target::Data: return "data";
  }
  return "?";
}

std::string RealDir(const std::string& dir) {
  char buf[PATH_MAX];
  return realpath(dir.c_str(), buf) ? std::string(buf) : dir;
}

// The calls that get a test of their own; "other" takes the rest.
std::vector<std::string> NamedSyscalls() {
  return {"openat", "read", "write", "fsync", "renameat", "close", "unlinkat", "newfstatat", "getdents64", "fchmod",
          "faccessat2"};
}

struct Param {
  std::string scenario;
  std::string syscall;
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.scenario << "/" << p.syscall; }

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return info.param.scenario + "_" + info.param.syscall;
}

class Countdown : public testing::TestWithParam<Param> {};

TEST_P(Countdown, EveryCallFailsInTurn) {
  if (auto why = StraceUnavailable()) GTEST_SKIP() << "skipped: " << *why;
  const Scenario& s = GetScenario(GetParam().scenario);
  // The two main runs get every error; the others a few, so that every
  // error still meets every call kind in the main runs.  Under sanitizers
  // (a second pass over the same code, for memory faults on the failure
  // paths) every run gets the few.
  const bool main_run = (s.name == "ApplyFresh" || s.name == "UndoAll") && !SanitizedBinary();

  ScratchDir root;
  const std::string node = root / "node";
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  const std::string node_real = RealDir(node);
  const std::string log = root / "strace.log";
  std::map<std::string, int> outcomes;
  int runs = 0;

  // The calls of this kind made before the program first looks at the node
  // directory (a sanitizer runtime's start) are not counted down.
  Restore(node, s.before);
  Launch calibrate;
  calibrate.cwd = node;
  calibrate.env = InheritedEnvironment(s.env);
  calibrate.argv = {"strace", "-f", "-o", log};
  for (const std::string& word : QuellCommand(s.args)) calibrate.argv.push_back(word);
  const RunResult clean = rig::Run(calibrate);
  ASSERT_EQ(clean.exit_code, s.clean_status) << clean.Describe();
  const std::vector<Call> all_calls = ParseStraceLog(ReadFile(log), node_real);
  const std::size_t first = FirstCallUnder(all_calls, node_real);

  // "other": every further kind of call that the run makes on a file or a
  // descriptor, so that a new call in the program meets a fault too.
  std::vector<std::string> syscalls;
  if (GetParam().syscall != "other") {
    syscalls.push_back(GetParam().syscall);
  } else {
    const std::vector<std::string> named = NamedSyscalls();
    for (std::size_t i = first; i < all_calls.size(); ++i) {
      const Call& c = all_calls[i];
      const bool on_file = c.fd >= 0 || c.path.rfind(node_real, 0) == 0;
      if (on_file && std::find(named.begin(), named.end(), c.name) == named.end() &&
          std::find(syscalls.begin(), syscalls.end(), c.name) == syscalls.end())
        syscalls.push_back(c.name);
    }
  }

  for (const std::string& sc : syscalls) {
  int skipped = 0;
  for (std::size_t i = 0; i < first && i < all_calls.size(); ++i)
    if (all_calls[i].name == sc) ++skipped;
  const bool all_errors = main_run && GetParam().syscall != "other";

  for (const ErrorKind& e : kErrors) {
    const std::string en = e.name;
    if (en == "ENOENT" && sc != "openat") continue;
    if (!all_errors && en != "EIO" && en != "ENOSPC" && en != "EACCES" && en != "ENOENT") continue;
    for (int n = skipped + 1;; ++n) {
      ASSERT_LT(n, 400) << "the countdown does not end";
      Restore(node, s.before);
      Launch launch;
      launch.cwd = node;
      launch.env = InheritedEnvironment(s.env);
      launch.argv = {"strace", "-f", "-o", log, "-e",
                   "trace=" + sc + (sc == "openat" ? "" : ",openat") + (sc == "write" ? "" : ",write"), "-e",
                   "inject=" + sc + ":error=" + en + ":when=" + std::to_string(n)};
      for (const std::string& word : QuellCommand(s.args)) launch.argv.push_back(word);
      const RunResult r = rig::Run(launch);
      ++runs;
      const std::vector<Call> calls = ParseStraceLog(ReadFile(log), node_real);
      const auto at = InjectedCall(calls);
      const DirState seen = Snapshot(node);
      const StateCheck state = CheckState(s, seen);
      std::ostringstream where;
      where << s.name << ", " << sc << " #" << n << " fails with " << en;
      if (at) where << " (" << calls[*at].text << ")";
      where << ": " << r.Describe();

      for (const std::string& p : state.problems) ADD_FAILURE() << where.str() << ": " << p;
      for (const std::string& t : state.temporaries) ADD_FAILURE() << where.str() << ": temporary file left: " << t;

      if (!at) {
        // Past the last call: the run must be the clean one.
        EXPECT_EQ(r.exit_code, s.clean_status) << where.str();
        EXPECT_EQ(r.out, BannerLine()) << where.str();
        EXPECT_TRUE(state.all_new) << where.str() << ": a run without a fault did not finish the job";
        ++outcomes["no fault (end of countdown)"];
        break;
      }
      const Target target = Classify(calls, *at, node_real);
      if (target == Target::Foreign) {  // the sanitizer runtime's own calls
        ++outcomes["foreign call"];
        continue;
      }
      bool banner_written = false;
      for (std::size_t i = 0; i < *at; ++i)
        if (calls[i].name == "write" && calls[i].fd == 1) banner_written = true;
      const bool trapped = !s.untrapped && banner_written;

      const bool ran_clean = r.exit_code == s.clean_status && state.all_new;
      bool may_pass_over = false;  // the run may finish as if nothing happened
      bool may_end_quietly = false;  // the trap's quiet end after code 53, or "not found"
      switch (target) {
        case Target::Console:
          // The console is best effort: a lost line must not change the files.
          EXPECT_TRUE(ran_clean) << where.str() << ": a failed console call changed the run";
          ++outcomes["console call failed, run unchanged"];
          continue;
        case Target::CloseUnwritten:
          // Nothing written through it can be lost.
          may_pass_over = true;
          break;
        case Target::DirectorySync:
          // The rename stands; a file system that cannot sync a directory
          // is no failure, a failing drive is.
          may_pass_over = !e.hardware;
          break;
        case Target::CreateTemp:
          // No room for a new file beside the original: rewrite in place.
          may_pass_over = en == "EACCES";
          break;
        case Target::Search:
          // A search that cannot look is a search that finds nothing, unless
          // the drive itself failed.
          may_pass_over = !e.hardware;
          may_end_quietly = trapped && !e.hardware;
          break;
        case Target::Ownership:
          // Refused: the file is rewritten in place instead, keeping its
          // owner.  A failing drive must not be taken for a refusal.
          may_pass_over = !e.hardware;
          break;
        case Target::OpenFileLook:
          // A look at what was opened; a failing drive still ends the run.
          may_pass_over = !e.hardware;
          break;
        case Target::LeftoverSweep:
          // The removal of a killed run's file under the lock (there is
          // none here), or of this run's own after a failure: only a
          // failing drive ends the run there.
          may_pass_over = !e.hardware;
          break;
        case Target::Data:
        case Target::Foreign:
          break;
      }
      if (en == "ENOENT") may_end_quietly = trapped;

      std::string outcome;
      if (ran_clean && r.out == BannerLine()) {
        outcome = "passed over";
        EXPECT_TRUE(may_pass_over) << where.str() << ": the failure of a " << TargetName(target)
                                   << " call was passed over; it must end the run";
      } else if (trapped && r.exit_code == 0 && r.out == TrappedOutput(e.trap_message)) {
        outcome = "trapped";
      } else if (trapped && may_end_quietly && r.exit_code == 0 && r.out == BannerLine()) {
        outcome = "ended quietly";
      } else if (!trapped && r.exit_code == 255 &&
                 std::any_of(e.texts.begin(), e.texts.end(),
                             [&](const std::string& t) { return IsUntrappedReport(r.out, t, banner_written); })) {
        outcome = "reported";
      } else {
        outcome = "wrong ending";
        ADD_FAILURE() << where.str() << ": not an ending this failure allows (expected "
                      << (trapped ? std::string("exit 0 with \"") + e.trap_message + "\" and \"Cannot continue.\""
                                  : "exit 255 with the report for " + e.texts[0])
                      << ")";
      }
      ++outcomes[outcome + " (" + TargetName(target) + ")"];
    }
  }
  }
  std::cout << s.name << " / " << GetParam().syscall << ": " << runs << " runs\n";
  for (const auto& [what, count] : outcomes) std::cout << "  " << count << " x " << what << "\n";
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (const char* scenario : {"ApplyFresh", "ApplyRecordKept", "ApplyRecordReplaced", "ApplyWithConfig",
                               "ApplyRecordGains", "UndoAll", "UndoAlias", "UndoGraphics", "UndoWithConfig"}) {
    for (const std::string& sc : NamedSyscalls()) params.push_back({scenario, sc});
    params.push_back({scenario, "other"});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Faults, Countdown, testing::ValuesIn(AllParams()), ParamName);

}  // namespace
}  // namespace rig
