// The modification times of rewritten drop files, run in-process on the test
// platform: every file an apply or an undo rewrites keeps the time it had,
// by each way a file is put in place (one rename, two steps as on DOS, in
// place), a listed file that would get its own bytes again is not written,
// and a host that refuses a time costs one line in the log, not the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <map>
#include <string>
#include <vector>

#include "control/main_flow.h"
#include "small_node.h"
#include "test_platform.h"

namespace quell {
namespace {

using testing::Call;
using testing::NumberedLines;
using testing::RunToEnd;
using testing::TempDir;
using testing::TestPlatform;
using namespace std::string_literals;

const std::string kChain = "1\r\nNick\r\nReal Name\r\n";
const std::string kDoor32 = NumberedLines(11, {{6, "Real Name"}, {7, "Nick"}, {10, "3"}});

struct Stamp {
  timespec mtime{};
  ino_t inode = 0;
};

Stamp StampOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_mtim, st.st_ino};
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

class Times : public ::testing::Test {
 protected:
  void SetUp() override {
    os.current_directory = dir.path();
    os.stderr_log = true;
  }
  void TearDown() override { testing::ResetEditorState(); }

  // The node's files, each with its own old time (an hour ago and more, a
  // minute apart, with nanoseconds that a copy of whole seconds would lose).
  void Lay(const std::string& chain = kChain) {
    dir.Write("QUELL.CFG", "\r\n\r\n\r\n.\r\nDOOR32.SYS\r\nCHAIN.TXT\r\n");
    dir.Write("DOOR.SYS", testing::kSmallDoor);
    dir.Write("USERINFO.DAT", testing::kSmallUser);
    dir.Write("DOOR32.SYS", kDoor32);
    dir.Write("CHAIN.TXT", chain);
    const time_t hour_ago = time(nullptr) - 3600;
    long minute = 0;
    for (const char* name : kFiles) {
      const timespec old[2] = {{hour_ago - 60 * minute, 123456789 + minute}, {hour_ago - 60 * minute, 987654321 - minute}};
      ++minute;
      ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() + "/" + name).c_str(), old, 0), 0) << name;
    }
  }
  std::map<std::string, Stamp> Stamps() const {
    std::map<std::string, Stamp> out;
    for (const char* name : kFiles) out[name] = StampOf(dir.path() + "/" + name);
    return out;
  }
  int Run(std::vector<std::string> args) {
    testing::ResetEditorState();
    os.arguments = std::move(args);
    const int status = RunToEnd([] { RunMainFlow(); });
    testing::ResetEditorState();
    return status;
  }
  void ExpectTimesAsBefore(const std::map<std::string, Stamp>& before) const {
    for (const auto& [name, stamp] : Stamps()) {
      const timespec& was = before.at(name).mtime;
      EXPECT_TRUE(SameTime(stamp.mtime, was))
          << name << ": " << stamp.mtime.tv_sec << "." << stamp.mtime.tv_nsec << ", before " << was.tv_sec << "."
          << was.tv_nsec;
    }
  }

  static constexpr const char* kFiles[] = {"DOOR.SYS", "USERINFO.DAT", "DOOR32.SYS", "CHAIN.TXT"};
  TempDir dir;
  TestPlatform os;
};

TEST_F(Times, EveryRewrittenFileKeepsItsTimeThroughTheApplyAndTheUndo) {
  struct Row {
    const char* how;
    bool one_step;     // false: the two steps of a host whose rename can't replace (DOS)
    bool linked_door;  // DOOR.SYS has a second name: rewritten in place
  };
  const Row rows[] = {
      {"one rename", true, false},
      {"two steps", false, false},
      {"DOOR.SYS in place", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    for (const std::string& name : dir.Names()) unlink((dir.path() + "/" + name).c_str());
    os.one_step_replace = row.one_step;
    os.locks_unsupported = !row.one_step;
    Lay();
    if (row.linked_door) {
      ASSERT_EQ(link((dir.path() + "/DOOR.SYS").c_str(), (dir.path() + "/DOOR.LNK").c_str()), 0);
    }
    const auto before = Stamps();
    const int sets = os.CallCount(Call::SetTime);

    EXPECT_EQ(Run({"/R", "/A"}), 3);
    EXPECT_EQ(dir.Read("DOOR.SYS"), testing::kSmallDoorApplied);
    EXPECT_EQ(dir.Read("USERINFO.DAT"), testing::kSmallUserApplied);
    EXPECT_EQ(dir.Read("DOOR32.SYS"), NumberedLines(11, {{6, "Nick"}, {7, "Nick"}, {10, "1"}}));
    EXPECT_EQ(dir.Read("CHAIN.TXT"), "1\r\nNick\r\nNick\r\n");
    ExpectTimesAsBefore(before);
    EXPECT_EQ(os.CallCount(Call::SetTime), sets + 4);  // one for each file rewritten
    if (row.linked_door) {
      EXPECT_EQ(StampOf(dir.path() + "/DOOR.SYS").inode, before.at("DOOR.SYS").inode);
    }

    EXPECT_EQ(Run({"/U"}), 0);
    EXPECT_EQ(dir.Read("DOOR.SYS"), testing::kSmallDoor);
    EXPECT_EQ(dir.Read("USERINFO.DAT"), testing::kSmallUser);
    EXPECT_EQ(dir.Read("DOOR32.SYS"), kDoor32);
    EXPECT_EQ(dir.Read("CHAIN.TXT"), kChain);
    ExpectTimesAsBefore(before);
    EXPECT_EQ(os.stderr_bytes, "");
  }
}

// /R changes nothing in CHAIN.TXT (it has no graphics line): it is written
// only where its lines, as they go back, are not the bytes it holds.
TEST_F(Times, AListedFileIsWrittenOnlyWhereItsBytesWouldChange) {
  struct Row {
    const char* what;
    std::string bytes;
    bool written;
  };
  const Row rows[] = {
      {"CR LF lines", "1\r\nNick\r\nReal Name\r\n"s, false},
      {"LF lines", "1\nNick\nReal Name\n", false},
      {"CR LF and LF mixed", "1\r\nNick\nReal Name\r\n", false},
      {"one line", "1\r\n", false},
      {"the last line without its end", "1\r\nNick\r\nReal Name", true},
      {"a NUL in a line", "1\r\nNi\0ck\r\nReal Name\r\n"s, true},
      {"a lone CR", "1\rNick\r\nReal Name\r\n", true},
      {"a Ctrl-Z after the lines", "1\r\nNick\r\nReal Name\r\n\x1a", true},
      {"bytes after a Ctrl-Z", "1\r\nNick\r\n\x1aReal Name\r\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Lay(row.bytes);
    const auto before = Stamps();
    const int sets = os.CallCount(Call::SetTime);
    EXPECT_EQ(Run({"/R"}), 1);
    const Stamp chain = StampOf(dir.path() + "/CHAIN.TXT");
    // DOOR.SYS, USERINFO.DAT and DOOR32.SYS (its line 10) are rewritten in any case.
    EXPECT_EQ(os.CallCount(Call::SetTime), sets + 3 + (row.written ? 1 : 0));
    EXPECT_EQ(chain.inode != before.at("CHAIN.TXT").inode, row.written);
    if (row.written) {
      EXPECT_NE(dir.Read("CHAIN.TXT"), row.bytes);
    } else {
      EXPECT_EQ(dir.Read("CHAIN.TXT"), row.bytes);
    }
    ExpectTimesAsBefore(before);

    // The undo puts back what the apply left: the same bytes, so no write.
    const std::string applied = dir.Read("CHAIN.TXT");
    const Stamp applied_stamp = StampOf(dir.path() + "/CHAIN.TXT");
    const int undo_sets = os.CallCount(Call::SetTime);
    EXPECT_EQ(Run({"/U"}), 0);
    EXPECT_EQ(os.CallCount(Call::SetTime), undo_sets + 3);
    EXPECT_EQ(dir.Read("CHAIN.TXT"), applied);
    EXPECT_EQ(StampOf(dir.path() + "/CHAIN.TXT").inode, applied_stamp.inode);
    ExpectTimesAsBefore(before);
  }
}

TEST_F(Times, ARefusedTimeIsOneLineInTheLogAndTheRunGoesOn) {
  struct Row {
    const char* what;
    int refused;  // SetTime calls refused, from the first on
  };
  for (const Row& row : {Row{"the first file's", 1}, Row{"every file's", 4}}) {
    SCOPED_TRACE(row.what);
    Lay();
    os.stderr_bytes.clear();
    for (int i = 0; i < row.refused; ++i) os.FailCall(Call::SetTime, kPathFileAccessError);
    const auto before = Stamps();
    EXPECT_EQ(Run({"/R", "/A"}), 3);
    EXPECT_EQ(dir.Read("DOOR.SYS"), testing::kSmallDoorApplied);
    EXPECT_EQ(dir.Read("USERINFO.DAT"), testing::kSmallUserApplied);
    EXPECT_EQ(dir.Read("CHAIN.TXT"), "1\r\nNick\r\nNick\r\n");
    EXPECT_TRUE(dir.Exists("QUELL.DAT"));
    const std::string& err = os.stderr_bytes;
    EXPECT_EQ(err.rfind("quell: cannot set back the modification time of " + dir.path() + "/", 0), 0u) << err;
    EXPECT_NE(err.find(" (code 75); its new content is in place\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    // The files after the refused ones kept theirs.
    int kept = 0;
    for (const auto& [name, stamp] : Stamps()) kept += SameTime(stamp.mtime, before.at(name).mtime);
    EXPECT_EQ(kept, 4 - row.refused);

    // The undo, with every time set again, says nothing.
    os.stderr_bytes.clear();
    EXPECT_EQ(Run({"/U"}), 0);
    EXPECT_EQ(os.stderr_bytes, "");
  }
}

}  // namespace
}  // namespace quell
