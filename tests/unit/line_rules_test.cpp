// The text-line rules, seen through a load and a save of a real file.
#include <gtest/gtest.h>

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

// Gives a test its own platform and directory. TearDown runs before the members are destroyed, so
// channels a test left open are let go while the platform and the directory still exist.
class LineRules : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetEditorState();
    quell::Run().drop_directory = dir.path() + "/";
  }
  void TearDown() override { testing::ResetEditorState(); }

  TestPlatform os;
  TempDir dir;
};

// One file taken through a load and a save: the bytes on disk, the lines expected in the table,
// and the bytes expected back. Input and saved differ where the load drops bytes or the save
// supplies a CR LF.
struct RuleCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  std::string saved;
};

// Takes ints so that bytes such as 0x80 and 0xFF can be listed without a narrowing cast for each.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// CR LF, a lone LF and a lone CR each end a line. The save keeps LF as LF and writes CR LF for the
// rest, also for a last line without an end. NUL bytes vanish, but only after they have parted a
// CR from an LF: in "a\r\0\nb\r\n" the CR ends "a", the LF ends an empty line, and the save gives
// "a\r\n\nb\r\n".
TEST_F(LineRules, LoadThenSave) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL, where a plain literal would be cut short on
  // conversion. "\x1a" "c" is split because the c would otherwise be read as a further hex digit.
  const RuleCase cases[] = {
      {"crlf lines", "a\r\nb\r\n", {"a", "b"}, "a\r\nb\r\n"},
      {"last line without end", "a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
      {"empty last line kept", "a\r\n\r\n", {"a", ""}, "a\r\n\r\n"},
      {"lf only lines keep their lf", "a\nb\nc\n", {"a", "b", "c"}, "a\nb\nc\n"},
      {"mixed ends each kept", "a\r\nb\nc\r\nd\n", {"a", "b", "c", "d"}, "a\r\nb\nc\r\nd\n"},
      {"lf-only last line without end", "a\nb", {"a", "b"}, "a\nb\r\n"},
      {"empty lf lines", "\n\n", {"", ""}, "\n\n"},
      {"lone cr ends a line", "a\rb\r\n", {"a", "b"}, "a\r\nb\r\n"},
      {"lf cr: two line ends", "a\n\rb\r\n", {"a", "", "b"}, "a\n\r\nb\r\n"},
      {"lf cr cr", "a\n\r\rb\r\n", {"a", "", "", "b"}, "a\n\r\n\r\nb\r\n"},
      {"lf lf cr", "\n\n\rx\r\n", {"", "", "", "x"}, "\n\n\r\nx\r\n"},
      {"cr nul lf: the nul parts them", "a\r\0\nb\r\n"s, {"a", "", "b"}, "a\r\n\nb\r\n"},
      {"nul before lf", "a\0\nb\n"s, {"a", "b"}, "a\nb\n"},
      {"lf before ctrl-z", "a\nb\n\x1a" "c\n", {"a", "b"}, "a\nb\n"},
      {"ctrl-z after lf-ended lines, mid-line", "a\nb\x1a", {"a", "b"}, "a\nb\r\n"},
      {"nul dropped", "a\0b\r\n\0\r\n"s, {"ab", ""}, "ab\r\n\r\n"},
      {"ctrl-z ends the file", "a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}, "a\r\nb\r\n"},
      {"ctrl-z after cr", "a\r\x1a" "b", {"a"}, "a\r\n"},
      {"cr at the very end", "a\r", {"a"}, "a\r\n"},
      {"cr then other byte", "a\r\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"high bytes and tabs", Bytes({0x80, 9, 0xFF, 13, 10}), {Bytes({0x80, 9, 0xFF})}, Bytes({0x80, 9, 0xFF, 13, 10})},
      {"lf at the end of the file", "a\n", {"a"}, "a\n"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The table keeps slots and line ends from one load to the next, so a case must start from a
    // fresh state.
    testing::ResetEditorState();
    quell::Run().drop_directory = dir.path() + "/";
    dir.Write("DOOR.SYS", c.input);
    LoadDropFile(quell::Run().drop_directory, kDoorSys);
    ASSERT_FALSE(FileMissing());
    // Stops here on a wrong count, so the loop below doesn't compare slots this load never filled.
    ASSERT_EQ(LineCount(), static_cast<int>(c.lines.size()));
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Line(static_cast<int>(i + 1)), c.lines[i]) << "line " << i + 1;
    SaveDropFile(quell::Run().drop_directory, kDoorSys);
    EXPECT_EQ(dir.Read("DOOR.SYS"), c.saved);
  }
}

TEST_F(LineRules, ReadsAcrossBufferBoundaries) {
  // Each line end (and a NUL beside one) at every offset around the end of
  // the 512-byte buffer: after `pad` bytes of a first line, the bytes of
  // `between`, then a line "y" ended by a lone LF.
  using namespace std::string_literals;
  // The first line and the closing "y\n" are the same in each case, so only the bytes between them
  // and their saved form are listed.
  struct Boundary {
    std::string between;
    std::vector<std::string> after_head;  // the lines after the first
    std::string saved_between;
  };
  const Boundary cases[] = {
      {"\r\n", {"y"}, "\r\n"},
      {"\n", {"y"}, "\n"},
      {"\r", {"y"}, "\r\n"},
      {"\n\r", {"", "y"}, "\n\r\n"},
      {"\r\0\n"s, {"", "y"}, "\r\n\n"},
      {"\0\n"s, {"y"}, "\n"},
      {"\0\r\n"s, {"y"}, "\r\n"},
  };
  for (const Boundary& c : cases) {
    // With pad 511 and "\r\n", the CR is the last byte of the first buffer and the LF the first of
    // the next. Pad 505 leaves the whole file inside one buffer, and 515 puts the line end wholly
    // in the second.
    for (std::size_t pad = 505; pad <= 515; ++pad) {
      // PrintToString shows the control bytes as escapes, so a failing case can be told from the
      // trace.
      SCOPED_TRACE(::testing::PrintToString(c.between) + " after " + std::to_string(pad));
      testing::ResetEditorState();
      quell::Run().drop_directory = dir.path() + "/";
      const std::string head(pad, 'x');
      dir.Write("DOOR.SYS", head + c.between + "y\n");
      LoadDropFile(quell::Run().drop_directory, kDoorSys);
      ASSERT_EQ(LineCount(), static_cast<int>(c.after_head.size() + 1));
      EXPECT_EQ(Line(1), head);
      for (std::size_t i = 0; i < c.after_head.size(); ++i) EXPECT_EQ(Line(static_cast<int>(i + 2)), c.after_head[i]);
      SaveDropFile(quell::Run().drop_directory, kDoorSys);
      EXPECT_EQ(dir.Read("DOOR.SYS"), head + c.saved_between + "y\n");
    }
  }
}

TEST_F(LineRules, ValuePutIntoASlotTakesItsEnd) {
  // Line 1 ended in LF, line 2 in CR LF, line 3 in a lone CR, line 4 with the file.
  dir.Write("DOOR.SYS", "one\ntwo\r\nthree\rfour");
  LoadDropFile(quell::Run().drop_directory, kDoorSys);
  ASSERT_EQ(LineCount(), 4);
  SetLine(1, Line(2));
  SetLine(2, "B");
  SetLine(3, "C");
  SetLine(4, "D");
  SetLine(1, "A");  // set twice: still the end it was loaded with
  SaveDropFile(quell::Run().drop_directory, kDoorSys);
  // Only slot 1 had a lone LF. The lone CR of slot 3 and the missing end of slot 4 are both
  // written as CR LF.
  EXPECT_EQ(dir.Read("DOOR.SYS"), "A\nB\r\nC\r\nD\r\n");

  // A later load gives the slots the ends of its own lines, also slots that
  // were set; slots above it keep theirs.
  dir.Write("USERINFO.DAT", "u1\r\nu2\n");
  // The ends trade places here: slot 1 goes from LF to CR LF and slot 2 from CR LF to LF, so an
  // end left over from DOOR.SYS would show in the save.
  LoadDropFile(quell::Run().drop_directory, kUserInfoDat);
  SetLine(1, "U");
  SetLine(2, "V");
  SaveDropFile(quell::Run().drop_directory, kUserInfoDat);
  EXPECT_EQ(dir.Read("USERINFO.DAT"), "U\r\nV\n");
  dir.Write("DOOR.SYS", "d1\nd2\nd3\r\n");
  LoadDropFile(quell::Run().drop_directory, kDoorSys);
  SetLine(3, "E");
  SaveDropFile(quell::Run().drop_directory, kDoorSys);
  EXPECT_EQ(dir.Read("DOOR.SYS"), "d1\nd2\nE\r\n");
}

TEST_F(LineRules, ShorterFileLeavesUpperSlots) {
  std::string door, user;
  for (int i = 1; i <= 40; ++i) door += "door" + std::to_string(i) + "\r\n";
  for (int i = 1; i <= 20; ++i) user += "user" + std::to_string(i) + "\r\n";
  dir.Write("DOOR.SYS", door);
  dir.Write("USERINFO.DAT", user);
  LoadDropFile(quell::Run().drop_directory, kDoorSys);
  LoadDropFile(quell::Run().drop_directory, kUserInfoDat);
  // Both files load into the same slots. The second load sets the count to 20 but leaves door21 to
  // door40 where they are, and the save below must stop at the count or it would write them into
  // USERINFO.DAT.
  EXPECT_EQ(LineCount(), 20);
  EXPECT_EQ(Line(20), "user20");
  EXPECT_EQ(Line(21), "door21");
  EXPECT_EQ(Line(40), "door40");
  SaveDropFile(quell::Run().drop_directory, kUserInfoDat);
  EXPECT_EQ(dir.Read("USERINFO.DAT"), user);
}

TEST_F(LineRules, SixtyLinesFitAndSixtyOneFail) {
  std::string sixty;
  for (int i = 1; i <= 60; ++i) sixty += std::to_string(i) + "\r\n";
  dir.Write("DOOR.SYS", sixty);
  LoadDropFile(quell::Run().drop_directory, kDoorSys);
  EXPECT_EQ(LineCount(), 60);
  EXPECT_EQ(Line(60), "60");

  testing::ResetEditorState();
  quell::Run().drop_directory = dir.path() + "/";
  dir.Write("DOOR.SYS", sixty + "61\r\n");
  // The failure ends the run, so the load goes through RunToEnd, which hands back the exit status;
  // 255 is that of a failure without an error trap.
  EXPECT_EQ(RunToEnd([] { LoadDropFile(quell::Run().drop_directory, kDoorSys); }), 255);
  EXPECT_EQ(LastErrorCode(), kTooManyLines);
  // The count is 0, not 60: one line too many fails the load as a whole.
  EXPECT_EQ(LineCount(), 0);
}

TEST_F(LineRules, FailuresOfTheLoad) {
  struct FailCase {
    const char* name;
    std::string input;
    ErrorCode code;
  };
  // A Ctrl-Z as the first byte leaves nothing to read, so that file fails with 62 just as the
  // empty one does. 32767 bytes is one more than the longest line that loads, whichever line end
  // follows.
  const FailCase cases[] = {
      {"empty file", "", 62},
      {"only ctrl-z", "\x1a\r\n", 62},
      {"line of 32767 bytes", std::string(32767, 'a') + "\r\n", 5},
      {"line of 32767 bytes ended by lf", std::string(32767, 'a') + "\n", 5},
      {"61 lines ended by lf", [] {
         std::string s;
         for (int i = 0; i < 61; ++i) s += "x\n";
         return s;
       }(), kTooManyLines},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetEditorState();
    quell::Run().drop_directory = dir.path() + "/";
    SetLine(1, "kept");
    dir.Write("DOOR.SYS", c.input);
    EXPECT_EQ(RunToEnd([] { LoadDropFile(quell::Run().drop_directory, kDoorSys); }), 255);
    EXPECT_EQ(LastErrorCode(), c.code);
    EXPECT_EQ(Line(1), "kept");  // a failed read delivers no line
    EXPECT_EQ(LineCount(), 0);
  }
}

// The size is asked of the file opened, before the first read: a byte over
// 60 lines of 32,768 (NUL bytes count) is code 14 with nothing read, and a
// size that can't be told fails the load as a read would.
TEST_F(LineRules, TheSizeIsAskedBeforeAnyRead) {
  std::string most;
  for (int i = 0; i < 60; ++i) most += std::string(32766, 'a') + "\r\n";
  ASSERT_EQ(most.size(), kMostDropFileBytes);
  struct SizeCase {
    const char* name;
    std::string input;
    ErrorCode size_fault;  // FileSize fails so
    ErrorCode code;        // the load's failure, 0: it loads
  };
  const SizeCase cases[] = {
      {"the most bytes", most, 0, 0},
      {"a nul byte over", most + std::string(1, '\0'), 0, kOutOfStringSpace},
      {"a short file of nul bytes far over", std::string(3, 'x') + std::string(kMostDropFileBytes, '\0'), 0,
       kOutOfStringSpace},
      {"no size told", "a\r\nb\r\n", kDeviceIoError, kDeviceIoError},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetEditorState();
    quell::Run().drop_directory = dir.path() + "/";
    SetLine(1, "kept");
    dir.Write("DOOR.SYS", c.input);
    if (c.size_fault) os.FailCall(testing::Call::FileSize, c.size_fault);
    const int reads_before = os.CallCount(testing::Call::Read);
    const int sizes_before = os.CallCount(testing::Call::FileSize);
    if (c.code == 0) {
      LoadDropFile(quell::Run().drop_directory, kDoorSys);
      EXPECT_EQ(LineCount(), 60);
      EXPECT_EQ(Line(60), std::string(32766, 'a'));
    } else {
      EXPECT_EQ(RunToEnd([] { LoadDropFile(quell::Run().drop_directory, kDoorSys); }), 255);
      EXPECT_EQ(LastErrorCode(), c.code);
      EXPECT_EQ(os.CallCount(testing::Call::Read), reads_before) << "the file was read";
      EXPECT_EQ(Line(1), "kept");
      EXPECT_EQ(LineCount(), 0);
    }
    EXPECT_EQ(os.CallCount(testing::Call::FileSize), sizes_before + 1);
  }
}

TEST_F(LineRules, LongestLineLoads) {
  const std::string longest(32766, 'z');
  // The middle line is ten NUL bytes. They are dropped, which leaves an empty line that still
  // counts and is saved as a bare CR LF.
  const std::string file = longest + "\r\n" + std::string(10, '\0') + "\r\n" + longest + "\n";
  dir.Write("DOOR.SYS", file);
  LoadDropFile(quell::Run().drop_directory, kDoorSys);
  EXPECT_EQ(Line(1), longest);
  EXPECT_EQ(Line(3), longest);
  EXPECT_EQ(LineCount(), 3);
  SaveDropFile(quell::Run().drop_directory, kDoorSys);
  EXPECT_EQ(dir.Read("DOOR.SYS"), longest + "\r\n\r\n" + longest + "\n");
}

TEST_F(LineRules, EndOfFileTestConsumesNothing) {
  const std::string path = dir.Write("QUELL.CFG", "a\r\n\r\n");
  OpenForReading(path, 2);
  std::string line;
  // Asked twice in a row: a test that used up a byte would spoil the "a" read next.
  EXPECT_FALSE(AtEndOfFile(2));
  EXPECT_FALSE(AtEndOfFile(2));
  ASSERT_TRUE(ReadTextLine(2, line));
  EXPECT_EQ(line, "a");
  EXPECT_FALSE(AtEndOfFile(2));  // another CR LF follows: one more, empty, line
  ASSERT_TRUE(ReadTextLine(2, line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(AtEndOfFile(2));
  // Reading on past the end is a failure with code 62, not a false return, so callers ask
  // AtEndOfFile first.
  EXPECT_EQ(RunToEnd([&] { ReadTextLine(2, line); }), 255);
  EXPECT_EQ(LastErrorCode(), 62);
}

TEST_F(LineRules, LfLinesThroughTheLineReader) {
  // The reader of QUELL.CFG and QUELL.DAT: lone LF ends a line as CR LF does.
  const std::string path = dir.Write("QUELL.CFG", "one\ntwo\r\n\nfour\n");
  OpenForReading(path, 2);
  // The same string is used for each read, so the empty third line also shows that old text is
  // replaced.
  std::string line = "old";
  for (const char* want : {"one", "two", "", "four"}) {
    EXPECT_FALSE(AtEndOfFile(2));
    ASSERT_TRUE(ReadTextLine(2, line));
    EXPECT_EQ(line, want);
  }
  EXPECT_TRUE(AtEndOfFile(2));
  EXPECT_EQ(RunToEnd([&] { ReadTextLine(2, line); }), 255);
  EXPECT_EQ(LastErrorCode(), 62);
  EXPECT_EQ(line, "four");  // a failed read delivers no line
}

TEST_F(LineRules, WriteKeepsEveryByte) {
  const std::string path = dir.path() + "/OUT.TXT";
  OpenForWriting(path, 1);
  // The length of 4 is given because the text holds a NUL. These are bytes the reader would act on
  // or drop; the writer passes them through unchanged.
  const std::string odd = std::string("\r\n\0\x1a", 4) + std::string(1000, 'q');
  WriteTextLine(1, odd);
  WriteTextLine(1, "");
  WriteTextLine(1, "lf", LineEnd::kLf);  // fits the buffer
  WriteTextLine(1, odd, LineEnd::kLf);   // runs past it
  // The close comes before the check, since text may still wait in the buffer until then.
  CloseFile(1);
  EXPECT_EQ(dir.Read("OUT.TXT"), odd + "\r\n\r\nlf\n" + odd + "\n");
}

TEST_F(LineRules, ChannelMisuse) {
  const std::string path = dir.Write("A.TXT", "x\r\n");
  std::string line;
  CloseFile(7);  // closing what isn't open does nothing
  CloseAllFiles();
  EXPECT_EQ(RunToEnd([&] { ReadTextLine(1, line); }), 255);
  EXPECT_EQ(LastErrorCode(), 52);
  EXPECT_EQ(RunToEnd([&] { WriteTextLine(3, "x"); }), 255);
  EXPECT_EQ(LastErrorCode(), 52);

  OpenForReading(path, 1);
  OpenForReading(path, 2);  // readers may share a file
  EXPECT_EQ(RunToEnd([&] { OpenForReading(path, 1); }), 255);
  EXPECT_EQ(LastErrorCode(), 55);  // channel already open
  // The failed open leaves channels 1 and 2 open. Without the reset, the next open of channel 1
  // would fail with 55 for the wrong reason.
  testing::ResetEditorState();
  OpenForReading(path, 1);
  EXPECT_EQ(RunToEnd([&] { OpenForWriting(path, 2); }), 255);
  EXPECT_EQ(LastErrorCode(), 55);  // a writer needs the file to itself
  testing::ResetEditorState();
  OpenForWriting(path, 1);
  EXPECT_EQ(RunToEnd([&] { OpenForReading(path, 2); }), 255);
  EXPECT_EQ(LastErrorCode(), 55);

  // One file under two spellings: relative to the current directory, and
  // absolute through a drive.
  testing::ResetEditorState();
  os.current_directory = dir.path();
  // Drive C stands for the test directory, so "C:\A.TXT" and "a.txt" name one file. The sharing
  // rule has to compare the files meant, not the spellings.
  os.environment = {{"QUELL_DRIVE_C", dir.path()}};
  OpenForWriting("a.txt", 1);
  EXPECT_EQ(RunToEnd([&] { OpenForReading("C:\\A.TXT", 2); }), 255);
  EXPECT_EQ(LastErrorCode(), 55);
  testing::ResetEditorState();
  // The same clash the other way round: the reader holds the file and the writer is refused.
  OpenForReading("C:\\A.TXT", 1);
  EXPECT_EQ(RunToEnd([&] { OpenForWriting("A.TXT", 2); }), 255);
  EXPECT_EQ(LastErrorCode(), 55);
}

}  // namespace
}  // namespace quell
