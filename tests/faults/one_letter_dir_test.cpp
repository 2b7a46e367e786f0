// A drop directory named by one letter, relative to where the run starts
// (QUELL.CFG line 4 "A\"): its host name "A" is a directory like any other,
// not the root, so the new files, the renames and the removal of a killed
// run's leftovers all stay inside A/.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "rig.h"
#include "strace_log.h"

namespace rig {
namespace {

// The calls that make, move or remove a name.
bool ChangesNames(const Call& c) {
  if (c.name == "openat" || c.name == "open" || c.name == "creat") return c.name == "creat" || c.Flag("O_CREAT");
  return c.name.rfind("rename", 0) == 0 || c.name.rfind("unlink", 0) == 0 || c.name.rfind("link", 0) == 0 ||
         c.name == "symlink" || c.name == "symlinkat" || c.name == "mkdir" || c.name == "mkdirat" ||
         c.name == "rmdir";
}

TEST(OneLetterDropDirectory, EverythingStaysInsideIt) {
  ScratchDir root;
  const std::string parent = root / "parent";
  const std::string drop = parent + "/A";
  ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(drop.c_str(), 0755), 0);
  // Options R and A from lines 5 and 6, no conference list.
  WriteFile(parent + "/QUELL.CFG", "Node 1\r\nnotes\r\nnotes\r\nA\\\r\nR\r\nA\r\n");
  // A name in the starting directory that looks like a killed run's
  // leftover is not the drop directory's and must stay; the one in A/ goes.
  WriteFile(parent + "/.quell-DOOR", "not the drop directory's\r\n");
  WriteFile(drop + "/.quell-DOOR", "left by a killed run\r\n");
  WriteFile(drop + "/DOOR.SYS", ExampleFile("DOOR.SYS"));
  WriteFile(drop + "/USERINFO.DAT", ExampleFile("USERINFO.DAT"));
  const DirState parent_before = Snapshot(parent);

  // The same run in a drop directory given by drive, for the files it should leave.
  ScratchDir reference;
  WriteFile(reference / "QUELL.CFG", "Node 1\r\nnotes\r\nnotes\r\nC:\\\r\nR\r\nA\r\n");
  WriteFile(reference / "DOOR.SYS", ExampleFile("DOOR.SYS"));
  WriteFile(reference / "USERINFO.DAT", ExampleFile("USERINFO.DAT"));
  Launch plain;
  plain.argv = QuellCommand();
  plain.cwd = reference.path();
  plain.env = InheritedEnvironment({"QUELL=C:\\", "QUELL_DRIVE_C=."});
  const RunResult expected = rig::Run(plain);
  ASSERT_EQ(expected.exit_code, 3) << expected.Describe();
  DirState expected_drop = Snapshot(reference.path());
  expected_drop.erase("QUELL.CFG");
  // The record's line 1 names the drop directory as QUELL.CFG spells it.
  std::string& record = expected_drop["QUELL.DAT"];
  ASSERT_EQ(record.rfind("C:\\\r\n", 0), 0u) << Escape(record);
  record.replace(0, 3, "A\\");

  const std::optional<std::string> no_strace = StraceUnavailable();
  const std::string log = root / "strace.log";
  Launch launch;
  launch.argv = QuellCommand();
  if (!no_strace) launch.argv.insert(launch.argv.begin(), {"strace", "-f", "-o", log});
  launch.cwd = parent;
  launch.env = InheritedEnvironment({"QUELL="});
  const RunResult r = rig::Run(launch);
  EXPECT_EQ(r.exit_code, 3) << r.Describe();
  EXPECT_EQ(r.out, expected.out);

  EXPECT_EQ(Snapshot(drop), expected_drop);
  DirState parent_after = Snapshot(parent);
  EXPECT_EQ(parent_after, parent_before);
  struct stat seen;
  EXPECT_NE(lstat("/.quell-DOOR", &seen), 0) << "a temporary file was made in the root";

  if (no_strace) GTEST_SKIP() << "skipped: the trace of the run: " << *no_strace;
  char real[PATH_MAX];
  ASSERT_NE(realpath(parent.c_str(), real), nullptr);
  const std::string inside = std::string(real) + "/A/";
  const std::vector<Call> calls = ParseStraceLog(ReadFile(log), real);
  int changes = 0;
  for (const Call& c : calls) {
    if (!ChangesNames(c)) continue;
    ++changes;
    EXPECT_EQ(c.path.rfind(inside, 0), 0u) << c.text;
    if (!c.path2.empty()) {
      EXPECT_EQ(c.path2.rfind(inside, 0), 0u) << c.text;
    }
  }
  // The record made, both drop files placed, the leftover removed.
  EXPECT_GE(changes, 4) << "the trace shows too few changes to the drop directory";
}

}  // namespace
}  // namespace rig
