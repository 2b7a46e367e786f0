// The apply mode's order and the drop directory's lock, run in-process on
// the test platform: a fault at each step (nothing changes until the record
// is whole; after that "/U" gives the files back), a lock held by another
// run, a file system without locks, and the leftovers of killed runs.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/failure_codes.h"
#include "control/main_flow.h"
#include "store/dir_lock.h"
#include "small_node.h"
#include "test_platform.h"

namespace quell {
namespace {

using testing::Call;
using testing::RunToEnd;
using testing::TempDir;
using testing::TestPlatform;

const std::string& kDoor = testing::kSmallDoor;
const std::string& kUser = testing::kSmallUser;
const std::string& kDoorApplied = testing::kSmallDoorApplied;
const std::string& kUserApplied = testing::kSmallUserApplied;
const std::string& kRecord = testing::kSmallRecord;
const std::string kTrapped = "An unexpected FATAL error has occurred.\r\nCannot continue.\r\n";

class Order : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetEditorState();
    os.current_directory = dir.path();
    dir.Write("DOOR.SYS", kDoor);
    dir.Write("USERINFO.DAT", kUser);
  }
  void TearDown() override { testing::ResetEditorState(); }

  // One run of the whole program with these arguments; its exit status.
  int RunQuell(std::vector<std::string> args) {
    testing::ResetEditorState();
    os.arguments = std::move(args);
    os.stdout_bytes.clear();
    const int status = RunToEnd([] { RunMainFlow(); });
    testing::ResetEditorState();
    return status;
  }
  bool Untouched() const {
    return dir.Read("DOOR.SYS") == kDoor && dir.Read("USERINFO.DAT") == kUser && !dir.Exists("QUELL.DAT");
  }
  std::vector<std::string> Names() const { return dir.Names(); }

  TestPlatform os;
  TempDir dir;
};

const std::vector<std::string> kDropNames = {"DOOR.SYS", "USERINFO.DAT"};
const std::vector<std::string> kAllNames = {"DOOR.SYS", "QUELL.DAT", "USERINFO.DAT"};

struct FaultRow {
  const char* name;
  Call call;
  ErrorCode code;
  int nth;
  const char* path_part;
  bool record_made;  // the fault comes after the record is in place
};

TEST_F(Order, AFaultAtEachStepLeavesNothingOrAnUndoableRecord) {
  const FaultRow rows[] = {
      {"door written, disk full", Call::Write, kDiskFull, 1, ".quell-DOOR", false},
      {"door synced, drive fails", Call::Sync, kDeviceIoError, 1, ".quell-DOOR", false},
      {"user created, no room", Call::Create, kTooManyFiles, 1, ".quell-USERINFO", false},
      {"user written, disk full", Call::Write, kDiskFull, 1, ".quell-USERINFO", false},
      {"record created, no room", Call::Create, kTooManyFiles, 1, ".quell-QUELL", false},
      {"record written, disk full", Call::Write, kDiskFull, 1, ".quell-QUELL", false},
      {"record synced, drive fails", Call::Sync, kDeviceIoError, 1, ".quell-QUELL", false},
      {"record put in place, drive fails", Call::PlaceNew, kDeviceIoError, 1, "QUELL.DAT", false},
      {"directory synced after the record", Call::SyncDir, kDeviceIoError, 1, "", true},
      {"user put in place, drive fails", Call::Rename, kDeviceIoError, 1, "USERINFO.DAT", true},
      {"directory synced after user", Call::SyncDir, kDeviceIoError, 2, "", true},
      {"door put in place, drive fails", Call::Rename, kDeviceIoError, 1, "DOOR.SYS", true},
  };
  for (const FaultRow& row : rows) {
    SCOPED_TRACE(row.name);
    dir.Write("DOOR.SYS", kDoor);
    dir.Write("USERINFO.DAT", kUser);
    std::filesystem::remove(dir.path() + "/QUELL.DAT");
    {
      TestPlatform faulty;
      faulty.current_directory = dir.path();
      faulty.FailCall(row.call, row.code, row.nth, row.path_part);
      testing::ResetEditorState();
      faulty.arguments = {"/R", "/A"};
      EXPECT_EQ(RunToEnd([] { RunMainFlow(); }), 0);
      EXPECT_NE(faulty.stdout_bytes.find("Cannot continue."), std::string::npos) << faulty.stdout_bytes;
      testing::ResetEditorState();
    }
    SetPlatform(&os);  // the faulty platform put the host back on its way out
    if (!row.record_made) {
      EXPECT_TRUE(Untouched());
      EXPECT_EQ(Names(), kDropNames);
      continue;
    }
    EXPECT_EQ(dir.Read("QUELL.DAT"), kRecord);
    EXPECT_EQ(Names(), kAllNames);
    EXPECT_EQ(RunQuell({"/U"}), 0);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(Names(), kDropNames);
  }
}

TEST_F(Order, InPlaceRewriteWaitsForTheRecord) {
  // A second name makes DOOR.SYS be rewritten in place; its content waits
  // in memory, so a record that can't be made leaves both names as they were.
  std::filesystem::create_directory(dir.path() + "/other");
  ASSERT_EQ(link((dir.path() + "/DOOR.SYS").c_str(), (dir.path() + "/other/door.lnk").c_str()), 0);
  os.FailCall(Call::Create, kTooManyFiles, 1, ".quell-QUELL");
  EXPECT_EQ(RunQuell({"/R", "/A"}), 0);
  EXPECT_EQ(os.stdout_bytes.substr(os.stdout_bytes.find("\r\n") + 2), kTrapped);
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(dir.Read("other/door.lnk"), kDoor);
  EXPECT_EQ(os.CallCount(Call::Truncate), 0);

  // Without the fault, the original is cut only once the record is there.
  bool record_first = true;
  os.before_call = [&](Call call, const std::string&) {
    if (call == Call::Truncate && !dir.Exists("QUELL.DAT")) record_first = false;
  };
  EXPECT_EQ(RunQuell({"/R", "/A"}), 3);
  EXPECT_EQ(os.CallCount(Call::Truncate), 1);
  EXPECT_TRUE(record_first);
  EXPECT_EQ(dir.Read("DOOR.SYS"), kDoorApplied);
  EXPECT_EQ(dir.Read("other/door.lnk"), kDoorApplied);
  EXPECT_EQ(dir.Read("QUELL.DAT"), kRecord);
}

// A drop file put in place after the record is made: its failure is named
// by that file and the step, not by the file the channel had last.  An
// append-only DOOR.SYS, or one without room for its rewrite, fails while it
// is prepared, before anything changes.
TEST_F(Order, APlacingFailureNamesTheFileBeingPlaced) {
  struct Row {
    const char* name;
    bool linked;            // a second name: DOOR.SYS is rewritten in place
    Call call;              // the call that fails
    ErrorCode code;
    const char* append_only;  // the files Probe finds append-only
    std::string line;       // the diagnostic's operation, file and reason
    bool record_made;
  };
  const Row rows[] = {
      {"rename over a busy name", false, Call::Rename, kPermissionDenied, "",
       "cannot replace " + dir.path() + "/DOOR.SYS: Permission denied (code 70)", true},
      // The room is taken while DOOR.SYS is prepared: nothing is made or placed.
      {"no room for the rewrite", true, Call::Reserve, kDiskFull, "",
       "cannot rewrite DOOR.SYS (" + dir.path() + "/DOOR.SYS): the disk is full (code 61)", false},
      {"append-only", false, Call::Probe, 0, "DOOR.SYS",
       "cannot rewrite DOOR.SYS (" + dir.path() + "/DOOR.SYS): the file is append-only or immutable (code 75)",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir.Write("DOOR.SYS", kDoor);
    dir.Write("USERINFO.DAT", kUser);
    std::filesystem::remove(dir.path() + "/QUELL.DAT");
    std::filesystem::remove(dir.path() + "/other.lnk");
    if (row.linked) std::filesystem::create_hard_link(dir.path() + "/DOOR.SYS", dir.path() + "/other.lnk");
    std::string err;
    {
      TestPlatform faulty;
      faulty.current_directory = dir.path();
      faulty.stderr_log = true;
      faulty.append_only_part = row.append_only;
      if (row.code) faulty.FailCall(row.call, row.code, 1, "DOOR.SYS");
      testing::ResetEditorState();
      faulty.arguments = {"/R", "/A"};
      EXPECT_EQ(RunToEnd([] { RunMainFlow(); }), 0);
      EXPECT_NE(faulty.stdout_bytes.find(kTrapped), std::string::npos) << faulty.stdout_bytes;
      err = faulty.stderr_bytes;
      testing::ResetEditorState();
    }
    SetPlatform(&os);
    EXPECT_EQ(err, "quell: " + row.line + "\n");
    EXPECT_EQ(dir.Read("DOOR.SYS"), kDoor);  // never cut short
    if (row.record_made) {
      EXPECT_EQ(dir.Read("QUELL.DAT"), kRecord);
      EXPECT_EQ(RunQuell({"/U"}), 0);
    }
    EXPECT_TRUE(Untouched());
    std::filesystem::remove(dir.path() + "/other.lnk");
  }
}

TEST_F(Order, ARecordThatAppearsMeanwhileStays) {
  // Another program makes QUELL.DAT between the look and the placing.
  os.before_call = [&](Call call, const std::string& path) {
    if (call == Call::PlaceNew && path.find("QUELL.DAT") != std::string::npos) dir.Write("QUELL.DAT", "first\r\n");
  };
  EXPECT_EQ(RunQuell({"/R", "/A"}), 3);
  EXPECT_EQ(dir.Read("QUELL.DAT"), "first\r\n");
  EXPECT_EQ(dir.Read("DOOR.SYS"), kDoorApplied);
  EXPECT_EQ(dir.Read("USERINFO.DAT"), kUserApplied);
  EXPECT_EQ(Names(), kAllNames);
}

// The lock as another run holds it: flock() on the directory from here.
class HeldByAnother {
 public:
  explicit HeldByAnother(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY)) {
    ok_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldByAnother() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

TEST_F(Order, ALockHeldTooLongEndsTheRunWithPermissionDenied) {
  {
    HeldByAnother other(dir.path());
    ASSERT_TRUE(other.ok());
    // Trapped in the apply mode: nothing changed, status 0.
    EXPECT_EQ(RunQuell({"/R", "/A"}), 0);
    EXPECT_EQ(os.stdout_bytes.substr(os.stdout_bytes.find("\r\n") + 2), kTrapped);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(os.pauses, kLockWaitMilliseconds / 50);

    // Untrapped in the undo commands: the report, status 255.
    dir.Write("QUELL.DAT", kRecord);
    EXPECT_EQ(RunQuell({"/U"}), 255);
    EXPECT_NE(os.stdout_bytes.find("\r\nPermission denied in line 0 of module QUELL20  at address "),
              std::string::npos)
        << os.stdout_bytes;
    EXPECT_EQ(dir.Read("QUELL.DAT"), kRecord);
    std::filesystem::remove(dir.path() + "/QUELL.DAT");
  }
  // Once the other run is gone, this one gets the directory.
  EXPECT_EQ(RunQuell({"/R", "/A"}), 3);
  EXPECT_EQ(dir.Read("DOOR.SYS"), kDoorApplied);
}

TEST_F(Order, ALockFreedWhileWaitingLetsTheRunGoOn) {
  os.lock_busy = 5;
  EXPECT_EQ(RunQuell({"/R", "/A"}), 3);
  EXPECT_EQ(os.pauses, 5);
  EXPECT_EQ(os.locked, std::vector<std::string>{"."});
  EXPECT_EQ(dir.Read("QUELL.DAT"), kRecord);
}

TEST_F(Order, AFailingDriveAtTheLockEndsTheRun) {
  os.FailCall(Call::Lock, kDeviceIoError);
  EXPECT_EQ(RunQuell({"/R", "/A"}), 0);
  EXPECT_EQ(os.stdout_bytes.substr(os.stdout_bytes.find("\r\n") + 2),
            "You should probably format the diskette.\r\nCannot continue.\r\n");
  EXPECT_TRUE(Untouched());
}

TEST_F(Order, TemporaryNamesWithAndWithoutTheLock) {
  std::vector<std::string> created;
  os.before_call = [&](Call call, const std::string& path) {
    if (call == Call::Create) created.push_back(path);
  };
  // Under the lock: one fixed name per file.
  EXPECT_EQ(RunQuell({"/R", "/A"}), 3);
  EXPECT_EQ(created, (std::vector<std::string>{".quell-DOOR", ".quell-USERINFO", ".quell-QUELL"}));

  // Without one: names of the run's own, with its process id.
  created.clear();
  os.locks_unsupported = true;
  std::filesystem::remove(dir.path() + "/QUELL.DAT");
  EXPECT_EQ(RunQuell({"/R", "/A"}), 2);
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(created, (std::vector<std::string>{".DOOR.SYS.quell-" + pid, ".USERINFO.DAT.quell-" + pid,
                                               ".QUELL.DAT.quell-" + pid}));
  EXPECT_TRUE(os.locked.size() == 1);
  EXPECT_EQ(Names(), kAllNames);
}

TEST_F(Order, LeftoversOfAKilledRunAreRemovedByTheNextRun) {
  auto leave = [&] {
    for (const char* name : {".quell-DOOR", ".quell-USERINFO", ".quell-QUELL"})
      dir.Write(name, "half a file");
  };
  // An undo that finds no record writes nothing, and still clears them.
  leave();
  EXPECT_EQ(RunQuell({"/U"}), 0);
  EXPECT_EQ(Names(), kDropNames);
  // An apply beside an existing record makes no new record.
  leave();
  dir.Write("QUELL.DAT", kRecord);
  EXPECT_EQ(RunQuell({"/R", "/A"}), 3);
  EXPECT_EQ(Names(), kAllNames);
  EXPECT_EQ(dir.Read("DOOR.SYS"), kDoorApplied);
  // Something under the name that isn't a file is left alone: the run
  // takes a name of its own beside it.
  std::filesystem::create_directory(dir.path() + "/.quell-USERINFO");
  EXPECT_EQ(RunQuell({"/UR"}), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{".quell-USERINFO", "DOOR.SYS", "QUELL.DAT", "USERINFO.DAT"}));
  EXPECT_EQ(dir.Read("USERINFO.DAT"), testing::NumberedLines(18, {{1, "Nick"}, {4, "R"}, {15, "Nick"}}));
}

TEST_F(Order, UndoLocksTheDirectoryTheRecordNames) {
  // The record here names drive C, another directory.
  const std::string other = dir.path() + "/node2";
  std::filesystem::create_directory(other);
  dir.Write("node2/DOOR.SYS", kDoorApplied);
  dir.Write("QUELL.DAT", "C:\\\r\nNick\r\nReal Name\r\nRIP\r\nR\r\n");
  os.environment = {{"QUELL_DRIVE_C", other}};
  EXPECT_EQ(RunQuell({"/UA"}), 0);
  EXPECT_EQ(os.locked, (std::vector<std::string>{".", other}));
  EXPECT_EQ(dir.Read("node2/DOOR.SYS"), testing::NumberedLines(40, {{10, "Real Name"}, {20, "GR"}, {36, "Nick"}}));

  // Naming this same directory another way takes no second lock to wait for.
  os.locked.clear();
  dir.Write("QUELL.DAT", "C:\\\r\nNick\r\nReal Name\r\nRIP\r\nR\r\n");
  dir.Write("DOOR.SYS", kDoorApplied);
  dir.Write("USERINFO.DAT", kUserApplied);
  os.environment = {{"QUELL_DRIVE_C", dir.path()}};
  EXPECT_EQ(RunQuell({"/U"}), 0);
  EXPECT_EQ(os.pauses, 0);
  EXPECT_EQ(os.locked, (std::vector<std::string>{".", dir.path()}));
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(Names(), (std::vector<std::string>{"DOOR.SYS", "USERINFO.DAT", "node2"}));
}

}  // namespace
}  // namespace quell
