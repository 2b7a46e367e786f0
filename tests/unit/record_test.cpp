// The backup record's part in an apply, run in-process on the test
// platform: every call of the run fails in turn, and a drop file that has
// taken its new content always has a complete record beside it; a failure
// while the record is made or placed ends the run there, code 53 included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/failure.h"
#include "base/failure_codes.h"
#include "control/main_flow.h"
#include "edits/backup_record.h"
#include "edits/extra_files.h"
#include "store/extra_names.h"
#include "small_node.h"
#include "store/channels.h"
#include "store/save_two_steps.h"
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
// Left by another caller whose undo never came.
const std::string kOtherRecord = "\r\nOther\r\nOther Name\r\nGR\r\nY\r\n";
const std::string kTrapped = "An unexpected FATAL error has occurred.\r\nCannot continue.\r\n";

constexpr Call kEveryCall[] = {Call::Probe,   Call::List,  Call::OpenRead, Call::OpenWrite, Call::Create, Call::Read,
                               Call::Write,   Call::Truncate, Call::Sync,  Call::Chown,     Call::Close,  Call::Rename,
                               Call::Remove,  Call::SyncDir, Call::Lock,   Call::PlaceNew};
bool NamesAFile(Call call) {
  return call == Call::OpenRead || call == Call::OpenWrite || call == Call::Create || call == Call::Rename ||
         call == Call::PlaceNew || call == Call::Remove || call == Call::Sync || call == Call::SyncDir;
}
constexpr ErrorCode kCodes[] = {kFileNotFound, kDeviceIoError, kDiskFull, kPathFileAccessError};

class Record : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetEditorState(); }
  void TearDown() override { testing::ResetEditorState(); }

  void Lay(const std::string* record) {
    for (const std::string& name : dir.Names()) std::filesystem::remove_all(dir.path() + "/" + name);
    dir.Write("DOOR.SYS", kDoor);
    dir.Write("USERINFO.DAT", kUser);
    if (record) dir.Write("QUELL.DAT", *record);
  }
  // One run on `os` with these arguments; its exit status.
  static int RunOn(TestPlatform& os, std::vector<std::string> args) {
    testing::ResetEditorState();
    os.arguments = std::move(args);
    os.stdout_bytes.clear();
    const int status = RunToEnd([] { RunMainFlow(); });
    testing::ResetEditorState();
    return status;
  }
  std::string Content(const std::string& name) const { return dir.Exists(name) ? dir.Read(name) : "<absent>"; }
  // What follows the banner line.
  static std::string AfterBanner(const std::string& out) {
    const std::size_t end = out.find("\r\n");
    return end == std::string::npos ? out : out.substr(end + 2);
  }

  TempDir dir;
};

struct Start {
  const char* name;
  const std::string* record;  // QUELL.DAT before the run (null: none)
  bool one_step;              // false: the host renames onto no existing name
};

// Each line of the record reads and writes its own value, through a record
// that may change and through one that may not.
TEST(RecordLines, EachLineHasItsOwnValue) {
  BackupRecord record;
  record.drop_directory = "C:\\BBS\\";
  record.alias = "JoeAlias";
  record.name = "Joe Caller";
  record.graphics = "RIP";
  record.user_graphics = "R";
  const BackupRecord& fixed = record;
  const struct {
    int line;
    const std::string* value;
  } rows[] = {{kRecordDirectory, &record.drop_directory}, {kRecordAlias, &record.alias},
              {kRecordName, &record.name},           {kRecordGraphics, &record.graphics},
              {kRecordUserGraphics, &record.user_graphics}};
  for (const auto& row : rows) {
    EXPECT_EQ(&record.Value(row.line), row.value) << "line " << row.line;
    EXPECT_EQ(&fixed.Value(row.line), row.value) << "line " << row.line;
  }
  record.Value(kRecordName) = "Other Name";
  EXPECT_EQ(fixed.Value(kRecordName), "Other Name");
  EXPECT_EQ(fixed.Value(kRecordAlias), "JoeAlias");
}

TEST_F(Record, NoDropFileChangesWithoutACompleteRecord) {
  const Start starts[] = {
      {"fresh", nullptr, true},
      {"another caller's record", &kOtherRecord, true},
      {"this caller's record", &kRecord, true},
      {"fresh, two-step saves", nullptr, false},
      {"another caller's record, two-step saves", &kOtherRecord, false},
  };
  int faults = 0;
  for (const Start& start : starts) {
    for (Call call : kEveryCall) {
      for (ErrorCode code : kCodes) {
        // 53 comes from opens and from the calls that name a file; a look-up
        // reports a missing name as Missing, and a read or write has its file.
        if (code == kFileNotFound && !NamesAFile(call)) continue;
        const std::string only;
        for (int nth = 1;; ++nth) {
          ASSERT_LT(nth, 200) << "the countdown does not end";
          SCOPED_TRACE(std::string(start.name) + ", call kind " + std::to_string(static_cast<int>(call)) +
                       " #" + std::to_string(nth) + " fails with " + std::to_string(code));
          Lay(start.record);
          bool hit = false;
          int status = -1;
          {
            TestPlatform os;
            os.current_directory = dir.path();
            os.one_step_replace = start.one_step;
            int calls = 0;
            os.before_call = [&](Call c, const std::string& path) {
              if (c == call && path.find(only) != std::string::npos) ++calls;
            };
            os.FailCall(call, code, nth, only);
            status = RunOn(os, {"/R", "/A"});
            hit = calls >= nth;
          }
          if (!hit) {
            EXPECT_EQ(status, 3);
            EXPECT_EQ(Content("DOOR.SYS"), kDoorApplied);
            EXPECT_EQ(Content("USERINFO.DAT"), kUserApplied);
            EXPECT_EQ(Content("QUELL.DAT"), kRecord);
            break;
          }
          ++faults;
          TestPlatform later;  // what the next run sees, with a cut save finished
          later.current_directory = dir.path();
          later.one_step_replace = start.one_step;
          if (!start.one_step) RunToEnd([&] { SettleTwoStepSaves(dir.path()); EndProcess(0); });
          const std::string door = Content("DOOR.SYS"), user = Content("USERINFO.DAT");
          EXPECT_TRUE(door == kDoor || door == kDoorApplied) << door;
          EXPECT_TRUE(user == kUser || user == kUserApplied) << user;
          // Trapped (0), before the trap (255), or finished.
          const bool unchanged = door == kDoor && user == kUser;
          EXPECT_TRUE(status == 0 || (status == 255 && unchanged) ||
                      (status == 3 && door == kDoorApplied && user == kUserApplied))
              << status;
          const std::string record = Content("QUELL.DAT");
          if (door != kDoor || user != kUser) {
            ASSERT_EQ(record, kRecord) << "a drop file took its new content without the caller's record";
            EXPECT_EQ(RunOn(later, {"/U"}), 0);
            EXPECT_EQ(Content("DOOR.SYS"), kDoor);
            EXPECT_EQ(Content("USERINFO.DAT"), kUser);
            EXPECT_EQ(Content("QUELL.DAT"), "<absent>");
          } else {
            // Nothing placed: the old record or the new one, whole.
            const std::string before = start.record ? *start.record : "<absent>";
            EXPECT_TRUE(record == before || record == kRecord) << record;
          }
        }
      }
    }
  }
  EXPECT_GT(faults, 500);
}

struct EndRow {
  const char* name;
  const std::string* record;
  bool one_step;
  Call call;
  int nth;
  const char* path_part;
  bool quiet;             // the trap's quiet end after a failed open
  const char* record_after;  // null: as before the run
};

// Code 53 where the record is written, synced or placed ends the run as
// the other codes do; only a failed open of the record ends it quietly.
TEST_F(Record, NotFoundWhileTheRecordIsMadeEndsTheRun) {
  const EndRow rows[] = {
      {"new record's open", nullptr, true, Call::Create, 1, ".quell-QUELL", true, nullptr},
      {"new record's sync", nullptr, true, Call::Sync, 1, ".quell-QUELL", false, nullptr},
      {"new record's close", nullptr, true, Call::Close, 1, ".quell-QUELL", false, nullptr},
      {"new record placed", nullptr, true, Call::PlaceNew, 1, "QUELL.DAT", false, nullptr},
      // The record stands; the drop files wait for the next run.
      {"directory synced after the record", nullptr, true, Call::SyncDir, 1, "", false, "new"},
      {"old record's open", &kOtherRecord, true, Call::OpenRead, 1, "QUELL.DAT", true, nullptr},
      {"old record's read", &kOtherRecord, true, Call::Read, 1, "QUELL.DAT", false, nullptr},
      {"old record's rewrite opened", &kOtherRecord, true, Call::OpenWrite, 1, "QUELL.DAT", true, nullptr},
      {"new record put over the old", &kOtherRecord, true, Call::Rename, 1, "QUELL.DAT", false, nullptr},
      {"new record's second name", nullptr, false, Call::Rename, 1, "QUELL", false, nullptr},
      {"new record takes its name", nullptr, false, Call::Rename, 2, "QUELL", false, nullptr},
      {"old record removed", &kOtherRecord, false, Call::Remove, 1, "QUELL.DAT", false, nullptr},
  };
  for (const EndRow& row : rows) {
    SCOPED_TRACE(row.name);
    Lay(row.record);
    TestPlatform os;
    os.current_directory = dir.path();
    os.one_step_replace = row.one_step;
    os.stderr_log = true;
    os.FailCall(row.call, kFileNotFound, row.nth, row.path_part);
    EXPECT_EQ(RunOn(os, {"/R", "/A"}), 0);
    EXPECT_GE(os.CallCount(row.call), row.nth) << "the fault never came";
    EXPECT_EQ(AfterBanner(os.stdout_bytes), row.quiet ? "" : kTrapped);
    EXPECT_NE(os.stderr_bytes.find("(code 53)\n"), std::string::npos) << os.stderr_bytes;
    EXPECT_EQ(Content("DOOR.SYS"), kDoor);
    EXPECT_EQ(Content("USERINFO.DAT"), kUser);
    const std::string before = row.record ? *row.record : "<absent>";
    if (row.one_step) {
      EXPECT_EQ(Content("QUELL.DAT"), row.record_after ? kRecord : before);
    }
  }
}

// The two rules the apply and --check share for a listed file's section:
// which line a record line couldn't hold with its "n:", and which sections
// a found record keeps.  Lines by number from a table of sizes.
std::string_view SizedLine(const void* sizes, int number) {
  static const std::string room(40000, 'x');
  return std::string_view(room).substr(0, static_cast<const std::vector<std::size_t>*>(sizes)->at(number - 1));
}

TEST(RecordRules, UnrecordableLine) {
  struct Row {
    const char* file;
    std::vector<std::size_t> sizes;  // of lines 1..n
    int expected;
  };
  const std::vector<std::size_t> sfdoors(34, 4);
  auto with = [](std::vector<std::size_t> sizes, int line, std::size_t size) {
    sizes.at(static_cast<std::size_t>(line - 1)) = size;
    return sizes;
  };
  const Row rows[] = {
      {"CHAIN.TXT", {1, 8, 32764}, 0},      // "3:" and 32,764 bytes: 32,766
      {"CHAIN.TXT", {1, 8, 32765}, 3},
      {"CHAIN.TXT", {1, 32766, 10}, 0},     // line 2 is read, not recorded
      {"CHAIN.TXT", {1, 32766}, 0},         // no line 3: nothing recorded
      {"SFDOORS.DAT", with(sfdoors, 34, 32763), 0},  // "34:" takes a byte more
      {"SFDOORS.DAT", with(sfdoors, 34, 32764), 34},
      {"SFDOORS.DAT", with(with(sfdoors, 34, 32764), 2, 32765), 2},  // the first in the file's order
      {"DOOR32.SYS", {1, 1, 1, 1, 1, 1, 1, 1, 1, 32764}, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " of " + std::to_string(row.sizes.size()) + " lines");
    const int kind = ExtraKindNamed(row.file);
    ASSERT_NE(kind, 0);
    EXPECT_EQ(UnrecordableLine(kind, static_cast<int>(row.sizes.size()), SizedLine, &row.sizes), row.expected);
  }
}

TEST(RecordRules, KeptSections) {
  ExtraList listed;
  listed.Add("DOOR32.SYS");
  listed.Add("CHAIN.TXT");
  listed.Add("TRIBBS.SYS");
  ASSERT_EQ(listed.count, 3);
  EXPECT_EQ(ListedBit(listed, ExtraKindNamed("CHAIN.TXT")), 2u);
  EXPECT_EQ(ListedBit(listed, ExtraKindNamed("TRIBBS.SYS")), 4u);
  EXPECT_EQ(ListedBit(listed, ExtraKindNamed("SFDOORS.DAT")), 0u);  // not listed
  EXPECT_EQ(ListedBit(listed, 0), 0u);                               // no name
  struct Row {
    Whose whose;
    int lines;
    unsigned expected;
  };
  const unsigned named = 2u;
  const Row rows[] = {
      {Whose::kCallers, 7, named},  {Whose::kUntold, 5, named},   {Whose::kCallers, kMostRecordLines, named},
      {Whose::kAnothers, 7, 0u},    // written anew: every section
      {Whose::kCallers, 4, ~0u},    {Whose::kUntold, 2, ~0u},     // too short to take sections
      {Whose::kCallers, kMostRecordLines + 1, ~0u},              // more than a run reads
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.lines) + " lines");
    EXPECT_EQ(KeptSections(row.whose, row.lines, named), row.expected);
  }
}

}  // namespace
}  // namespace quell
