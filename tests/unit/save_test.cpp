// Saving a drop file: the original is replaced only by a whole new file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "console/failure.h"
#include "edits/run_values.h"
#include "store/channels.h"
#include "store/line_table.h"
#include "test_platform.h"

namespace quell {
namespace {

using testing::Call;
using testing::RunToEnd;
using testing::TempDir;
using testing::TestPlatform;

// Long enough that a save takes several buffers.
std::string OriginalBytes() {
  std::string s;
  for (int i = 1; i <= 40; ++i) s += "original line " + std::to_string(i) + std::string(30, '.') + "\r\n";
  return s;
}

class Save : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetEditorState();
    quell::Run().drop_directory = dir.path() + "/";
    dir.Write("DOOR.SYS", OriginalBytes());
  }
  // The save writes back what the load found: the file is set up first.
  void Load() {
    LoadDropFile(quell::Run().drop_directory, kDoorSys);
    SetLine(1, "changed");
  }
  void TearDown() override { testing::ResetEditorState(); }

  std::string Changed() const {
    std::string s = OriginalBytes();
    return "changed" + s.substr(s.find("\r\n"));
  }
  ino_t Inode(const std::string& name) const {
    struct stat st;
    return lstat((dir.path() + "/" + name).c_str(), &st) == 0 ? st.st_ino : 0;
  }

  TestPlatform os;
  TempDir dir;
};

TEST_F(Save, ReplacesTheFileWhole) {
  Load();
  const ino_t before = Inode("DOOR.SYS");
  SaveDropFile(quell::Run().drop_directory, kDoorSys);
  EXPECT_EQ(dir.Read("DOOR.SYS"), Changed());
  EXPECT_NE(Inode("DOOR.SYS"), before);  // a new file took the name
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
  EXPECT_GE(os.CallCount(Call::Sync), 1);
  EXPECT_GE(os.CallCount(Call::SyncDir), 1);
}

TEST_F(Save, AnyFailureLeavesTheOriginalAndNoNewFile) {
  struct Row {
    const char* name;
    Call call;
    ErrorCode code;
    int nth;
    const char* path_part = "";
  };
  const Row rows[] = {
      {"disk full on the first write", Call::Write, 61, 1},
      {"disk full on a later write", Call::Write, 61, 2},
      {"write fault", Call::Write, 25, 1},
      {"bad sector on write", Call::Write, 57, 3},
      {"sync fails", Call::Sync, 57, 1},
      {"close fails", Call::Close, 61, 1, ".quell-"},
      {"rename refused", Call::Rename, 75, 1},
      {"new file cannot be created", Call::Create, 67, 1},
      {"write-protected", Call::OpenWrite, 70, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Load();
    os.FailCall(r.call, r.code, r.nth, r.path_part);
    EXPECT_EQ(RunToEnd([] { SaveDropFile(quell::Run().drop_directory, kDoorSys); }), 255);
    EXPECT_EQ(LastErrorCode(), r.code);
    EXPECT_EQ(dir.Read("DOOR.SYS"), OriginalBytes());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
    ResetFailureState();
  }
}

TEST_F(Save, FailureUnderTheTrapStillLeavesTheOriginal) {
  // The trap ends the run, and ending the run closes the broken channel.
  Load();
  InstallErrorTrap();
  os.FailCall(Call::Write, 57, 1);
  EXPECT_EQ(RunToEnd([] { SaveDropFile(quell::Run().drop_directory, kDoorSys); }), 0);
  EXPECT_EQ(dir.Read("DOOR.SYS"), OriginalBytes());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
  EXPECT_NE(os.stdout_bytes.find("You should probably format the diskette.\r\nCannot continue.\r\n"),
            std::string::npos);
}

TEST_F(Save, ReadOnlyFileIsRefusedAndUntouched) {
  chmod((dir.path() + "/DOOR.SYS").c_str(), 0444);
  Load();
  EXPECT_EQ(RunToEnd([] { SaveDropFile(quell::Run().drop_directory, kDoorSys); }), 255);
  EXPECT_EQ(LastErrorCode(), 75);
  EXPECT_EQ(dir.Read("DOOR.SYS"), OriginalBytes());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
}

TEST_F(Save, KeepsPermissionBitsAndLinks) {
  chmod((dir.path() + "/DOOR.SYS").c_str(), 0640);
  std::filesystem::rename(dir.path() + "/DOOR.SYS", dir.path() + "/real.sys");
  std::filesystem::create_symlink("real.sys", dir.path() + "/DOOR.SYS");
  Load();
  SaveDropFile(quell::Run().drop_directory, kDoorSys);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/DOOR.SYS"));
  EXPECT_EQ(dir.Read("real.sys"), Changed());
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "/real.sys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"DOOR.SYS", "real.sys"}));
}

TEST_F(Save, RewritesInPlaceWhereANewFileCannotBeMade) {
  struct Row {
    const char* name;
    bool hard_link;
    Call call;
  };
  const Row rows[] = {
      {"several hard links", true, Call::Probe},
      {"directory refuses a new file", false, Call::Create},
      {"owner cannot be kept", false, Call::Chown},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dir.Write("DOOR.SYS", OriginalBytes());
    if (r.hard_link) std::filesystem::create_hard_link(dir.path() + "/DOOR.SYS", dir.path() + "/LINK.SYS");
    else os.FailCall(r.call, 75, 1);
    Load();
    const ino_t before = Inode("DOOR.SYS");
    SaveDropFile(quell::Run().drop_directory, kDoorSys);
    EXPECT_EQ(dir.Read("DOOR.SYS"), Changed());
    EXPECT_EQ(Inode("DOOR.SYS"), before);
    if (r.hard_link) {
      EXPECT_EQ(dir.Read("LINK.SYS"), Changed());
      std::filesystem::remove(dir.path() + "/LINK.SYS");
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
  }
}

// A rewrite in place takes the room for its new content before the first
// byte changes, writes over the old content and cuts the file last; where
// the file system can't make room first, it empties the file first.
TEST_F(Save, InPlaceRewriteMakesRoomBeforeTheFileChanges) {
  struct Row {
    const char* name;
    std::string first_line;    // the new line 1: shorter or longer than the old one
    bool reserve_unsupported;  // the file system can't make room first
    ErrorCode reserve_fails;   // or says there's no room (0: there is)
    std::vector<Call> calls;   // on DOOR.SYS after the open, in order
  };
  const std::string longer(3000, 'g');
  const Row rows[] = {
      {"shorter, room made first", "changed", false, 0, {Call::Reserve, Call::Write, Call::Truncate, Call::Sync}},
      {"longer, room made first", longer, false, 0, {Call::Reserve, Call::Write, Call::Truncate, Call::Sync}},
      {"no room for it", longer, false, kDiskFull, {Call::Reserve}},
      {"no room made first: emptied first", "changed", true, 0,
       {Call::Reserve, Call::Truncate, Call::Write, Call::Sync}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dir.Write("DOOR.SYS", OriginalBytes());
    std::filesystem::create_hard_link(dir.path() + "/DOOR.SYS", dir.path() + "/LINK.SYS");
    os.reserve_unsupported = r.reserve_unsupported;
    if (r.reserve_fails) os.FailCall(Call::Reserve, r.reserve_fails, 1);
    LoadDropFile(quell::Run().drop_directory, kDoorSys);
    SetLine(1, r.first_line);
    std::vector<Call> calls;
    os.before_call = [&](Call call, const std::string& path) {
      if (path.find("DOOR.SYS") == std::string::npos) return;
      if (call == Call::Reserve || call == Call::Write || call == Call::Truncate || call == Call::Sync)
        calls.push_back(call);
    };
    const std::string expected = r.first_line + OriginalBytes().substr(OriginalBytes().find("\r\n"));
    if (r.reserve_fails) {
      EXPECT_EQ(RunToEnd([] { SaveDropFile(quell::Run().drop_directory, kDoorSys); }), 255);
      EXPECT_EQ(LastErrorCode(), r.reserve_fails);
      EXPECT_EQ(dir.Read("DOOR.SYS"), OriginalBytes());
      ResetFailureState();
    } else {
      SaveDropFile(quell::Run().drop_directory, kDoorSys);
      EXPECT_EQ(dir.Read("DOOR.SYS"), expected);  // nothing of the old content past the new end
    }
    EXPECT_EQ(dir.Read("LINK.SYS"), dir.Read("DOOR.SYS"));  // the same file: rewritten in place
    EXPECT_EQ(calls, r.calls);
    os.before_call = nullptr;
    std::filesystem::remove(dir.path() + "/LINK.SYS");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
  }
}

// A mount point can't be renamed over: it is rewritten in place.  An
// append-only or immutable file can be neither replaced nor cut: the open
// for writing refuses it, before anything is written.
TEST_F(Save, MountPointsInPlaceAppendOnlyRefused) {
  {
    SCOPED_TRACE("mount point");
    os.mount_root_part = "DOOR.SYS";
    Load();
    const ino_t before = Inode("DOOR.SYS");
    SaveDropFile(quell::Run().drop_directory, kDoorSys);
    EXPECT_EQ(dir.Read("DOOR.SYS"), Changed());
    EXPECT_EQ(Inode("DOOR.SYS"), before);
    EXPECT_EQ(os.CallCount(Call::Create), 0);
    EXPECT_EQ(os.CallCount(Call::Rename), 0);
    os.mount_root_part.clear();
  }
  {
    SCOPED_TRACE("append-only");
    dir.Write("DOOR.SYS", OriginalBytes());
    os.append_only_part = "DOOR.SYS";
    Load();
    const int creates = os.CallCount(Call::Create), opens = os.CallCount(Call::OpenWrite);
    EXPECT_EQ(RunToEnd([] { SaveDropFile(quell::Run().drop_directory, kDoorSys); }), 255);
    EXPECT_EQ(LastErrorCode(), kPathFileAccessError);
    EXPECT_EQ(os.CallCount(Call::Create), creates);
    EXPECT_EQ(os.CallCount(Call::OpenWrite), opens);
    EXPECT_EQ(dir.Read("DOOR.SYS"), OriginalBytes());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
  }
}

TEST_F(Save, NewFileAppearsOnlyWhenComplete) {
  const std::string path = dir.path() + "/QUELL.DAT";
  OpenForWriting(path, 1);
  for (int i = 0; i < 100; ++i) WriteTextLine(1, std::string(20, 'r'));
  EXPECT_FALSE(dir.Exists("QUELL.DAT"));  // still under its temporary name
  CloseFile(1);
  EXPECT_EQ(dir.Read("QUELL.DAT").size(), 2200u);

  std::filesystem::remove(path);
  os.FailCall(Call::Sync, 61, 1);
  OpenForWriting(path, 1);
  WriteTextLine(1, "x");
  EXPECT_EQ(RunToEnd([] { CloseFile(1); }), 255);
  EXPECT_EQ(LastErrorCode(), 61);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
}

TEST_F(Save, WritesInFewSystemCalls) {
  Load();
  SaveDropFile(quell::Run().drop_directory, kDoorSys);
  // No more writes than the 512-byte buffers that the file fills.
  const std::size_t buffers = (dir.Read("DOOR.SYS").size() + 511) / 512;
  EXPECT_LE(static_cast<std::size_t>(os.CallCount(Call::Write)), buffers);
}

}  // namespace
}  // namespace quell
