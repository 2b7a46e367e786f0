// Running out of memory for texts: the text checks for room before it
// grows, and the operation fails with code 14 without a change.
#include <gtest/gtest.h>

#include <new>

#include "console/failure.h"
#include "edits/run_values.h"
#include "store/channels.h"
#include "store/line_table.h"
#include "test_platform.h"

namespace quell {
namespace {

using testing::RunToEnd;
using testing::TempDir;
using testing::TestPlatform;

// A host with a fixed amount of memory for any one text.
class ShortOfMemory : public TestPlatform {
 public:
  std::size_t largest = 0;
  int asked = 0;
  bool RoomForText(std::size_t bytes) override {
    ++asked;
    return bytes <= largest;
  }
};

class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetEditorState();
    quell::Run().drop_directory = dir.path() + "/";
  }
  void TearDown() override { testing::ResetEditorState(); }

  ShortOfMemory os;
  TempDir dir;
};

TEST_F(Memory, ALineThatFindsNoRoomFailsWithCode14) {
  os.largest = 1000;
  const std::string path = dir.Write("QUELL.CFG", "short\r\n" + std::string(5000, 'x') + "\r\nlast\r\n");
  OpenForReading(path, 2);
  std::string line = "kept";
  ASSERT_TRUE(ReadTextLine(2, line));
  EXPECT_EQ(line, "short");
  EXPECT_EQ(RunToEnd([&] { ReadTextLine(2, line); }), 255);
  EXPECT_EQ(LastErrorCode(), 14);
  EXPECT_EQ(line, "short");  // the failed read delivered nothing
  EXPECT_GT(os.asked, 0);
}

TEST_F(Memory, ALineTakenByteByByteAsksForRoomToo) {
  os.largest = 1000;
  // NUL bytes are dropped: the line is put together piece by piece.
  std::string text;
  for (int i = 0; i < 400; ++i) text += std::string("abcdefghi") + '\0';
  const std::string path = dir.Write("QUELL.CFG", text + "\r\n");
  OpenForReading(path, 2);
  std::string line = "kept";
  EXPECT_EQ(RunToEnd([&] { ReadTextLine(2, line); }), 255);
  EXPECT_EQ(LastErrorCode(), 14);
  EXPECT_EQ(line, "kept");
}

TEST_F(Memory, ADropFileThatDoesNotFitFailsBeforeAnythingIsWritten) {
  os.largest = 20000;
  const std::string big(15000, 'y');
  const std::string door = big + "\r\n" + big + "\r\nRIP\r\n";
  dir.Write("DOOR.SYS", door);
  InstallErrorTrap();
  EXPECT_EQ(RunToEnd([] { LoadDropFile(quell::Run().drop_directory, kDoorSys); }), 0);  // the trap ends the run
  EXPECT_EQ(LastErrorCode(), 14);
  EXPECT_EQ(LineCount(), 0);
  EXPECT_EQ(dir.Read("DOOR.SYS"), door);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
}

TEST_F(Memory, EnoughRoomLoadsTheSameFile) {
  os.largest = 1 << 20;
  const std::string big(15000, 'y');
  dir.Write("DOOR.SYS", big + "\r\n" + big + "\r\nRIP\r\n");
  LoadDropFile(quell::Run().drop_directory, kDoorSys);
  EXPECT_EQ(LineCount(), 3);
  EXPECT_EQ(Line(2), big);
  EXPECT_EQ(Line(3), "RIP");
}

// An allocation that finds no memory at all (the standard library's
// included) ends through the failure path with code 14, trapped or not as
// the run stands; a file being written is dropped, its original kept.
TEST_F(Memory, AnAllocationThatFindsNoMemoryEndsWithCode14) {
  os.largest = 1 << 20;
  KeepMemoryReserve();
  const std::new_handler handler = std::get_new_handler();
  ASSERT_NE(handler, nullptr);
  struct Row {
    bool trapped;
    int status;
    std::string shown;  // what standard output ends with
  };
  const Row rows[] = {
      {false, 255, "Out of string space in line 0 of module QUELL20  at address "},
      {true, 0, "An unexpected FATAL error has occurred.\r\nCannot continue.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trapped ? "trapped" : "untrapped");
    testing::ResetEditorState();
    os.stdout_bytes.clear();
    const std::string path = dir.Write("DOOR.SYS", "old\r\n");
    if (row.trapped) InstallErrorTrap();
    OpenForWriting(path, kDropChannel);
    WriteTextLine(kDropChannel, "new");
    EXPECT_EQ(RunToEnd(handler), row.status);
    EXPECT_EQ(LastErrorCode(), 14);
    EXPECT_NE(os.stdout_bytes.find(row.shown), std::string::npos) << os.stdout_bytes;
    EXPECT_EQ(dir.Read("DOOR.SYS"), "old\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
  }
  std::set_new_handler(nullptr);
}

}  // namespace
}  // namespace quell
