// New files placed in two steps, as on a host whose rename can't replace a
// file (DOS), run in-process on the test platform: a power cut at each step
// of an apply leaves every drop file and the record whole, and the next run
// finishes what the cut left.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/main_flow.h"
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
const std::vector<std::string> kDropNames = {"DOOR.SYS", "USERINFO.DAT"};
const std::vector<std::string> kAllNames = {"DOOR.SYS", "QUELL.DAT", "USERINFO.DAT"};

// A host as DOS is: no rename over a file, no directory locks.
class TwoSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    os.current_directory = dir.path();
    os.one_step_replace = false;
    os.locks_unsupported = true;
    Lay();
  }
  void TearDown() override { testing::ResetEditorState(); }

  // The drop files as the BBS wrote them, and nothing else.
  void Lay() {
    for (const std::string& name : dir.Names()) std::filesystem::remove(dir.path() + "/" + name);
    dir.Write("DOOR.SYS", kDoor);
    dir.Write("USERINFO.DAT", kUser);
  }
  // One run with these arguments: its exit status, or -1 when the power
  // was cut during it.
  int RunQuell(std::vector<std::string> args) {
    testing::ResetEditorState();
    os.arguments = std::move(args);
    os.stdout_bytes.clear();
    int status = -1;
    try {
      status = RunToEnd([] { RunMainFlow(); });
    } catch (const testing::PowerCut&) {
    }
    testing::ResetEditorState();  // powered off, this touches nothing
    os.PowerOn();
    return status;
  }
  bool Untouched() const {
    return dir.Read("DOOR.SYS") == kDoor && dir.Read("USERINFO.DAT") == kUser && !dir.Exists("QUELL.DAT");
  }
  bool Applied() const {
    return dir.Read("DOOR.SYS") == kDoorApplied && dir.Read("USERINFO.DAT") == kUserApplied &&
           dir.Read("QUELL.DAT") == kRecord;
  }
  // A file is whole under its name, the old content or the new; when it is
  // not there, its new content is whole under the second name.  `before`
  // empty: the file wasn't there before.
  void ExpectWhole(const std::string& name, const std::string& second, const std::string& before,
                   const std::string& after) const {
    if (dir.Exists(name)) {
      const std::string got = dir.Read(name);
      EXPECT_TRUE(got == before || got == after) << name << " holds " << got.size() << " bytes";
    } else if (!before.empty() || dir.Exists(second)) {
      EXPECT_TRUE(dir.Exists(second)) << name << " is gone, and no whole new file stands beside it";
      EXPECT_EQ(dir.Read(second), after) << second;
    }
  }

  TempDir dir;
  TestPlatform os;
};

TEST_F(TwoSteps, APowerCutAtEachStepLeavesWholeFilesAndTheNextRunFinishes) {
  int steps = 0;
  for (int n = 1; n < 200; ++n) {
    SCOPED_TRACE("power cut at the change " + std::to_string(n));
    Lay();
    os.CutPowerAt(n);
    const int status = RunQuell({"/R", "/A"});
    if (status != -1) {  // the run is shorter than n changes: it is done
      EXPECT_EQ(status, 3);
      EXPECT_TRUE(Applied());
      EXPECT_EQ(dir.Names(), kAllNames);
      steps = n - 1;
      break;
    }
    ExpectWhole("DOOR.SYS", "DOOR.~QB", kDoor, kDoorApplied);
    ExpectWhole("USERINFO.DAT", "USERINFO.~QB", kUser, kUserApplied);
    ExpectWhole("QUELL.DAT", "QUELL.~QB", "", kRecord);
    // The next run finds a consistent state: an undo gives the files back
    // (with the record, or without one before any drop file changed) ...
    EXPECT_EQ(RunQuell({"/U"}), 0);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(dir.Names(), kDropNames);
    // ... and the apply after it makes them again.
    EXPECT_EQ(RunQuell({"/R", "/A"}), 3);
    EXPECT_TRUE(Applied());
    EXPECT_EQ(dir.Names(), kAllNames);
  }
  // Three files written, committed and placed: every one of those steps was cut.
  EXPECT_GE(steps, 3 * 7);
}

TEST_F(TwoSteps, TheOriginalGoesOnlyOnceTheNewFileIsWholeUnderItsSecondName) {
  std::vector<std::string> steps;
  os.before_call = [&](Call call, const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (call == Call::Create) steps.push_back("create " + name);
    if (call == Call::Rename) steps.push_back("rename to " + name);
    if (call == Call::Remove && dir.Exists(name)) steps.push_back("remove " + name);
    if (call == Call::Rename && name == "DOOR.SYS") {
      EXPECT_FALSE(dir.Exists("DOOR.SYS"));
    }
  };
  EXPECT_EQ(RunQuell({"/R", "/A"}), 3);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "create DOOR.~QA", "create USERINFO.~QA", "create QUELL.~QA",              //
                       "rename to QUELL.~QB", "rename to QUELL.DAT",                              //
                       "rename to USERINFO.~QB", "remove USERINFO.DAT", "rename to USERINFO.DAT",  //
                       "rename to DOOR.~QB", "remove DOOR.SYS", "rename to DOOR.SYS"}));
  EXPECT_TRUE(Applied());
  EXPECT_EQ(dir.Names(), kAllNames);
}

TEST_F(TwoSteps, TheNextRunFinishesOrDropsWhatACutLeft) {
  // Cut short: DOOR.SYS's new file while it was written, USERINFO.DAT's
  // after its original went, and a second record after the first stood.
  dir.Write("DOOR.~QA", kDoorApplied.substr(0, 100));
  std::filesystem::remove(dir.path() + "/USERINFO.DAT");
  dir.Write("USERINFO.~QB", kUserApplied);
  dir.Write("QUELL.DAT", kRecord);
  dir.Write("QUELL.~QB", "\r\nOther\r\nSomeone\r\nGR\r\nY\r\n");
  // Before the undo looks at anything, the whole USERINFO.DAT takes its
  // place and the rest goes; the undo then gives both files back.
  EXPECT_EQ(RunQuell({"/U"}), 0);
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(dir.Names(), kDropNames);
}

TEST_F(TwoSteps, AFailureBeforeTheOriginalGoesKeepsIt) {
  struct Row {
    const char* name;
    Call call;
    int nth;
    const char* path_part;
  };
  // Each fails at the placing of USERINFO.DAT, after the record stood.
  const Row rows[] = {
      {"second name", Call::Rename, 1, "USERINFO.~QB"},
      {"commit of the second name", Call::SyncDir, 3, ""},
      {"removal of the original", Call::Remove, 1, "USERINFO.DAT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lay();
    TestPlatform faulty;
    faulty.current_directory = dir.path();
    faulty.one_step_replace = false;
    faulty.locks_unsupported = true;
    faulty.FailCall(row.call, kDeviceIoError, row.nth, row.path_part);
    testing::ResetEditorState();
    faulty.arguments = {"/R", "/A"};
    EXPECT_EQ(RunToEnd([] { RunMainFlow(); }), 0);
    testing::ResetEditorState();
    SetPlatform(&os);
    EXPECT_EQ(dir.Read("USERINFO.DAT"), kUser);
    EXPECT_EQ(dir.Read("DOOR.SYS"), kDoor);
    EXPECT_EQ(dir.Read("QUELL.DAT"), kRecord);
  }
}

// An extra drop file that QUELL.CFG lists is placed in two steps as the
// others are: a cut at any step leaves it whole, and the next run settles
// what the cut left before it looks at the file.  Listed by its name, or
// taken by the entry * (then the undo can't know it from QUELL.CFG alone).
class TwoStepsExtra : public TwoSteps, public ::testing::WithParamInterface<const char*> {
 protected:
  void LayExtra() {
    Lay();
    dir.Write("QUELL.CFG", std::string("\r\n\r\n\r\n.\r\n") + GetParam() + "\r\n");
    dir.Write("DOOR32.SYS", kDoor32);
  }
  const std::string kDoor32 = quell::testing::NumberedLines(11, {{6, "Real Name"}, {7, "Nick"}, {10, "3"}});
  const std::string kDoor32Applied = quell::testing::NumberedLines(11, {{6, "Nick"}, {7, "Nick"}, {10, "1"}});
  const std::string kExtraRecord = ".\\\r\nNick\r\nReal Name\r\nRIP\r\nR\r\nDOOR32.SYS\r\n6:Real Name\r\n10:3\r\n";
  const std::vector<std::string> kBefore = {"DOOR.SYS", "DOOR32.SYS", "QUELL.CFG", "USERINFO.DAT"};
  const std::vector<std::string> kAfter = {"DOOR.SYS", "DOOR32.SYS", "QUELL.CFG", "QUELL.DAT", "USERINFO.DAT"};
};

TEST_P(TwoStepsExtra, APowerCutAtEachStepLeavesTheExtraFileWholeAndTheNextRunFinishes) {
  int steps = 0;
  for (int n = 1; n < 200; ++n) {
    SCOPED_TRACE("power cut at the change " + std::to_string(n));
    LayExtra();
    os.CutPowerAt(n);
    const int status = RunQuell({"/R", "/A"});
    if (status != -1) {
      EXPECT_EQ(status, 3);
      EXPECT_EQ(dir.Read("DOOR32.SYS"), kDoor32Applied);
      EXPECT_EQ(dir.Read("QUELL.DAT"), kExtraRecord);
      EXPECT_EQ(dir.Names(), kAfter);
      steps = n - 1;
      break;
    }
    ExpectWhole("DOOR32.SYS", "DOOR32.~QB", kDoor32, kDoor32Applied);
    ExpectWhole("DOOR.SYS", "DOOR.~QB", kDoor, kDoorApplied);
    ExpectWhole("QUELL.DAT", "QUELL.~QB", "", kExtraRecord);
    // The undo settles DOOR32.SYS first, then gives every file back.
    EXPECT_EQ(RunQuell({"/U"}), 0);
    EXPECT_EQ(dir.Read("DOOR32.SYS"), kDoor32);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(dir.Names(), kBefore);
  }
  // Four files written, committed and placed: every one of those steps was cut.
  EXPECT_GE(steps, 4 * 7);
}

TEST_P(TwoStepsExtra, TheNextRunThatListsTheFileSettlesIt) {
  struct Row {
    const char* name;
    bool original_there;
    const char* unfinished;  // under the first name, or nullptr
    const char* complete;    // under the second name, or nullptr
  };
  const std::string applied = kDoor32Applied;
  // Each as a cut left it: the new file unfinished, whole beside the
  // original, or whole after the original went.
  const Row rows[] = {
      {"unfinished", true, "line 1\r\nli", nullptr},
      {"whole beside the original", true, nullptr, applied.c_str()},
      {"whole, the original gone", false, "x", applied.c_str()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LayExtra();
    if (!row.original_there) std::filesystem::remove(dir.path() + "/DOOR32.SYS");
    if (row.unfinished) dir.Write("DOOR32.~QA", row.unfinished);
    if (row.complete) dir.Write("DOOR32.~QB", row.complete);
    const std::string before = row.original_there ? kDoor32 : applied;
    // An apply that lists it: the file as settled is what it edits.
    EXPECT_EQ(RunQuell({"/R"}), 1);
    EXPECT_EQ(dir.Names(), kAfter);
    EXPECT_EQ(dir.Read("DOOR32.SYS"), row.original_there ? quell::testing::NumberedLines(11, {{6, "Real Name"}, {7, "Nick"}, {10, "1"}})
                                                         : applied);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, TwoStepsExtra, ::testing::Values("DOOR32.SYS", "*"),
                         [](const ::testing::TestParamInfo<const char*>& entry) {
                           return std::string(entry.param[0] == '*' ? "every_entry" : "named");
                         });

}  // namespace
}  // namespace quell
