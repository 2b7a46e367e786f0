// A file the system cannot describe to this build (EOVERFLOW from a look at
// it, as a 32-bit build without large-file support would get for a file of
// 2 GiB or more) is there: the run fails as for any file it cannot reach,
// and never goes on as if the file were missing.  ENOENT, in the same place,
// is what a missing file gives; each row says how the two differ.
#include <gtest/gtest.h>

#include "rig.h"

namespace rig {
namespace {

struct Row {
  const char* id;
  const char* file;                // the one whose look fails
  std::vector<std::string> args;
  const char* error;
  int status;
  std::string (*expected_out)();   // the whole standard output
};

const Row kRows[] = {
    // Apply mode, trapped: a missing DOOR.SYS is no failure, a file out of
    // reach is the unexpected failure.
    {"apply_overflow", "DOOR.SYS", {"/R", "/A"}, "EOVERFLOW", 0, [] { return TrappedOutput(kUnexpected); }},
    {"apply_missing", "DOOR.SYS", {"/R", "/A"}, "ENOENT", 0, [] { return BannerLine(); }},
    // Undo, untrapped: the report names an access error, not a missing file.
    {"undo_overflow", "QUELL.DAT", {"/U"}, "EOVERFLOW", 255, nullptr},
};

TEST(LookThatOverflows, IsNeverAMissingFile) {
  if (auto why = StraceUnavailable()) GTEST_SKIP() << "skipped: " << *why;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.id);
    ScratchDir node;
    WriteFile(node / "DOOR.SYS", ExampleFile("DOOR.SYS"));
    WriteFile(node / "USERINFO.DAT", ExampleFile("USERINFO.DAT"));
    // A record, so that the undo reaches QUELL.DAT (and the apply mode
    // writes none of its own).
    ASSERT_EQ(RunQuell(node.path(), {"/R", "/A"}).exit_code, 3);
    const DirState before = Snapshot(node.path());

    Launch launch;
    launch.cwd = node.path();
    launch.argv = {"strace", "-f", "-o", "/dev/null", "-P", row.file, "-e", "trace=newfstatat,statx,stat,lstat",
                   "-e", std::string("inject=newfstatat,statx,stat,lstat:error=") + row.error};
    for (const std::string& word : QuellCommand(row.args)) launch.argv.push_back(word);
    const RunResult r = rig::Run(launch);

    EXPECT_EQ(r.exit_code, row.status) << r.Describe();
    if (row.expected_out) EXPECT_EQ(r.out, row.expected_out()) << r.Describe();
    else EXPECT_TRUE(IsUntrappedReport(r.out, "Path/File access error")) << r.Describe();
    // Nothing changed: a file out of reach is left as it is.
    EXPECT_EQ(Snapshot(node.path()), before);
  }
}

}  // namespace
}  // namespace rig
