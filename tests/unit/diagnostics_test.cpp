// The diagnostic line, in-process: which file and operation a failure is
// put down to, and when the line is written at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/diagnostics.h"
#include "console/failure.h"
#include "edits/run_values.h"
#include "store/channels.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "test_platform.h"

namespace quell {
namespace {

using testing::Call;
using testing::RunToEnd;
using testing::TempDir;
using testing::TestPlatform;

std::string DoorBytes(int lines) {
  std::string s;
  for (int i = 1; i <= lines; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

class Diagnostic : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetEditorState();
    os.stderr_log = true;
    quell::Run().drop_directory = dir.path() + "/";
    dir.Write("DOOR.SYS", DoorBytes(52));
  }
  void TearDown() override { testing::ResetEditorState(); }
  std::string Door() const { return quell::Run().drop_directory + "DOOR.SYS"; }

  TestPlatform os;
  TempDir dir;
};

// An open refused and let pass (53), then the read of the channel that
// isn't open (52): the line names the open, the cause.
TEST_F(Diagnostic, TheFailedOpenNotTheReadAfterIt) {
  os.FailCall(Call::OpenRead, kFileNotFound, 1, "DOOR.SYS");
  const int status = RunToEnd([&] {
    InstallErrorTrap();
    LoadDropFile(quell::Run().drop_directory, kDoorSys);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(os.stdout_bytes, "");  // the quiet end of code 52
  EXPECT_EQ(os.stderr_bytes, "quell: cannot read " + Door() + ": no such file (code 53)\n");
}

// A failure after the read has returned (too many lines) is put down to the
// channel's file.
TEST_F(Diagnostic, AFailureAfterTheReadNamesTheChannelsFile) {
  dir.Write("DOOR.SYS", DoorBytes(61));
  const int status = RunToEnd([&] {
    InstallErrorTrap();
    LoadDropFile(quell::Run().drop_directory, kDoorSys);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(os.stderr_bytes, "quell: cannot read " + Door() + ": more than 60 lines (code 9)\n");
}

// A write that fails names the file being rewritten; the reason is the
// editor's own when the host gave none.
TEST_F(Diagnostic, AFailedWriteNamesTheFileBeingRewritten) {
  os.FailCall(Call::Write, kDiskFull, 1, "DOOR.SYS");
  const int status = RunToEnd([&] {
    InstallErrorTrap();
    LoadDropFile(quell::Run().drop_directory, kDoorSys);
    SaveDropFile(quell::Run().drop_directory, kDoorSys);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(os.stderr_bytes, "quell: cannot rewrite " + Door() + ": the disk is full (code 61)\n");
}

// The line comes only where standard error is a log, and only at the end.
TEST_F(Diagnostic, NothingOnATerminal) {
  os.stderr_log = false;
  dir.Write("DOOR.SYS", "");
  const int status = RunToEnd([&] {
    InstallErrorTrap();
    LoadDropFile(quell::Run().drop_directory, kDoorSys);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(os.stderr_bytes, "");
  EXPECT_NE(os.stdout_bytes.find("An unexpected FATAL error has occurred."), std::string::npos);
}

TEST_F(Diagnostic, NoLineForARunThatGoesOn) {
  const int status = RunToEnd([&] {
    InstallErrorTrap();
    LoadDropFile(quell::Run().drop_directory, kDoorSys);
    SaveDropFile(quell::Run().drop_directory, kDoorSys);
    EndProcess(0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(os.stderr_bytes, "");
}

}  // namespace
}  // namespace quell
