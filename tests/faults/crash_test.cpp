// Crash at every point: the process is killed (SIGKILL) on entry to its Nth
// system call, for every N of a run.  Each drop file and the record must be
// whole afterwards, old or new.  A killed run may leave its temporary file;
// that is counted and printed, and one more run of the same command must
// end exactly where a clean run ends, with nothing left over.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <iostream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "rig.h"
#include "scenarios.h"
#include "strace_log.h"

namespace rig {
namespace {

class CrashAtEveryCall : public testing::TestWithParam<std::string> {};

TEST_P(CrashAtEveryCall, FilesStayWhole) {
  if (auto why = StraceUnavailable()) GTEST_SKIP() << "skipped: " << *why;
  const Scenario& s = GetScenario(GetParam());
  ScratchDir root;
  const std::string node = root / "node";
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  const std::string log = root / "strace.log";

  // One traced clean run lists the calls; the run is the same every time.
  Restore(node, s.before);
  Launch trace;
  trace.cwd = node;
  trace.env = InheritedEnvironment(s.env);
  trace.argv = {"strace", "-f", "-o", log};
  for (const std::string& word : QuellCommand(s.args)) trace.argv.push_back(word);
  const RunResult traced = rig::Run(trace);
  ASSERT_EQ(traced.exit_code, s.clean_status) << traced.Describe();
  char real[PATH_MAX];
  ASSERT_NE(realpath(node.c_str(), real), nullptr);
  const std::vector<Call> calls = ParseStraceLog(ReadFile(log), real);
  ASSERT_GT(calls.size(), 10u);
  // Nothing before the first call on the node directory can touch it (a
  // sanitizer runtime starts with hundreds of calls), and calls that only
  // manage memory leave the files as the next call finds them.
  const std::size_t first = FirstCallUnder(calls, real);
  ASSERT_LT(first, calls.size());

  std::map<std::string, int> seen_count;
  int killed = 0, left_temp = 0, changed_some = 0, points = 0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const std::string& name = calls[k].name;
    const int m = ++seen_count[name];
    if (k < first || name == "mmap" || name == "munmap" || name == "mprotect" || name == "madvise" || name == "brk")
      continue;
    ++points;
    Restore(node, s.before);
    Launch launch;
    launch.cwd = node;
    launch.env = InheritedEnvironment(s.env);
    launch.argv = {"strace", "-f", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                 "inject=" + name + ":signal=KILL:when=" + std::to_string(m)};
    for (const std::string& word : QuellCommand(s.args)) launch.argv.push_back(word);
    const RunResult r = rig::Run(launch);
    std::ostringstream where;
    where << s.name << ", killed before call " << (k + 1) << " (" << calls[k].text << "): " << r.Describe();
    // strace dies with its tracee's signal.
    const bool was_killed = r.signal == SIGKILL || r.exit_code == 128 + SIGKILL;
    EXPECT_TRUE(was_killed) << where.str() << ": the run was not killed";
    if (was_killed) ++killed;

    const StateCheck state = CheckState(s, Snapshot(node));
    for (const std::string& p : state.problems) ADD_FAILURE() << where.str() << ": " << p;
    if (!state.all_old) ++changed_some;
    if (!state.temporaries.empty()) ++left_temp;

    // One more run of the same command ends where a clean run ends, with
    // no temporary file left: the leftover is the next run's to remove.
    Launch rerun;
    rerun.argv = QuellCommand(s.args);
    rerun.cwd = node;
    rerun.env = InheritedEnvironment(s.env);
    const RunResult again = rig::Run(rerun);
    EXPECT_EQ(Snapshot(node), s.after) << where.str() << ": the run after it: " << again.Describe();
    if (s.untrapped) {
      // A kill after the record was deleted leaves nothing to undo.
      EXPECT_EQ(again.exit_code, 0) << where.str() << ": the run after it: " << again.Describe();
    } else {
      EXPECT_EQ(again.out, BannerLine()) << where.str() << ": the run after it: " << again.Describe();
      EXPECT_TRUE(again.exit_code >= 0 && again.exit_code <= 3) << where.str() << ": the run after it: "
                                                                << again.Describe();
    }
  }
  EXPECT_EQ(killed, points);
  // The kills must have reached the saves, or the test proves nothing.
  EXPECT_GT(changed_some, 0);
  EXPECT_GT(left_temp, 0);
  std::cout << s.name << ": killed at each of " << points << " calls; " << changed_some
            << " runs had changed files when killed, " << left_temp << " left a temporary file behind\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashAtEveryCall, testing::Values("ApplyFresh", "ApplyRecordKept", "ApplyRecordReplaced", "ApplyWithConfig",
                                         "ApplyRecordGains", "UndoAll",
                                         "UndoWithConfig"),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace rig
