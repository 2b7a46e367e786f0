#include <gtest/gtest.h>

#include <filesystem>

#include "console/failure.h"
#include "store/paths.h"
#include "test_platform.h"

namespace quell {
namespace {

using testing::RunToEnd;
using testing::TempDir;
using testing::TestPlatform;

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetEditorState();
    dir.Write("c/BBS/NODE1/DOOR.SYS", "x\r\n");
    dir.Write("c/BBS/NODE1/door.sys", "y\r\n");
    dir.Write("c/BBS/Node2/Door.Sys", "z\r\n");
    dir.Write("c/BBS/Node2/DOOR.sys", "w\r\n");
    dir.Write("c/long name.with.dots", "");
    std::filesystem::create_directories(dir.path() + "/c/BBS/EMPTY");
    os.environment = {{"QUELL_DRIVE_C", dir.path() + "/c"}};
    os.current_directory = dir.path() + "/c/BBS";
  }
  void TearDown() override { testing::ResetEditorState(); }

  std::string Host(const std::string& rel) const { return dir.path() + "/c" + rel; }

  TempDir dir;
  TestPlatform os;
};

TEST_F(Paths, MapsDrivesAndNamesOntoTheHost) {
  struct Row {
    const char* path;
    std::string host;
    bool exists;
  };
  const Row rows[] = {
      {"C:\\BBS\\NODE1\\DOOR.SYS", Host("/BBS/NODE1/DOOR.SYS"), true},
      {"c:/bbs/node1/door.sys", Host("/BBS/NODE1/door.sys"), true},       // exact match wins
      {"C:\\bbs\\NODE2\\door.SYS", Host("/BBS/Node2/DOOR.sys"), true},    // first in byte order
      {"C:BBS\\NODE1\\DOOR.SYS   ", Host("/BBS/NODE1/DOOR.SYS"), true},   // a drive's directory is its root
      {"C:\\BBS\\.\\X\\..\\NODE1\\DOOR.SYS", Host("/BBS/NODE1/DOOR.SYS"), true},
      // Relative to the current directory, and left so unless ".." climbs above it.
      {"NODE1\\DOOR.SYS", "NODE1/DOOR.SYS", true},
      {"node2\\.\\..\\NODE2\\DOOR.SYS", "Node2/DOOR.sys", true},
      {"node1", "NODE1", true},
      {".", ".", true},
      {"..\\BBS\\NODE1\\DOOR.SYS", Host("/BBS/NODE1/DOOR.SYS"), true},
      {"C:\\LONG NAME.WITH.DOTS", Host("/long name.with.dots"), true},
      {"C:\\BBS\\NODE1\\QUELL.DAT", Host("/BBS/NODE1/QUELL.DAT"), false},  // a new name keeps its spelling
  };
  for (const Row& r : rows) {
    ResolvedPath out;
    ASSERT_EQ(ResolvePath(r.path, false, out), 0) << r.path;
    EXPECT_EQ(out.host, r.host) << r.path;
    EXPECT_EQ(out.info.kind != EntryKind::Missing, r.exists) << r.path;
    EXPECT_FALSE(out.directory_missing) << r.path;
  }
  ResolvedPath out;
  ASSERT_EQ(ResolvePath(dir.path() + "/c/BBS/node1/DOOR.SYS", false, out), 0);
  EXPECT_EQ(out.host, Host("/BBS/NODE1/DOOR.SYS"));  // a host path without a drive
  ASSERT_EQ(ResolvePath("C:\\NOPE\\DOOR.SYS", false, out), 0);
  EXPECT_TRUE(out.directory_missing);
  ASSERT_EQ(ResolvePath("C:\\BBS\\NODE1\\DOOR.SYS\\X", false, out), 0);
  EXPECT_TRUE(out.directory_missing);  // a file where a directory should be
}

TEST_F(Paths, RefusesMalformedPathsAndUnknownDrives) {
  struct Row {
    std::string path;
    ErrorCode code;
  };
  const Row rows[] = {
      {"D:\\DOOR.SYS", 68},          {"1:\\DOOR.SYS", 68},          {"::DOOR.SYS", 68},
      {"C:\\BB;S\\DOOR.SYS", 64},    {"C:\\BBS\tX\\DOOR.SYS", 64},   {"C:\\A\"B", 64},
      {"C:\\A+B", 64},               {"C:\\A,B", 64},               {"C:\\A:B", 64},
      {"C:\\A<B", 64},               {"C:\\A=B", 64},               {"C:\\A>B", 64},
      {"C:\\A[B", 64},               {"C:\\A]B", 64},               {"C:\\A|B", 64},
      {"C:\\ LEADING", 64},          {"C:\\.HIDDEN", 64},           {"C:\\..\\DOOR.SYS", 64},
      {"C:\\BBS\\..\\..\\X", 64},     {"C:\\DOOR.S?S", 64},          {"C:\\*\\DOOR.SYS", 64},
      {"C:\\" + std::string(256, 'N'), 64}, {std::string(1, '\x01'), 64},
  };
  for (const Row& r : rows) {
    ResolvedPath out;
    EXPECT_EQ(ResolvePath(r.path, false, out), r.code) << r.path;
  }
  ResolvedPath out;
  EXPECT_EQ(ResolvePath("C:\\BBS\\NODE1\\DOOR.S?S", true, out), 0);  // wildcards in the last name of a search
  // In a directory's name they find no directory, as a search would not.
  ASSERT_EQ(ResolvePath("C:\\BB?\\DOOR.SYS", true, out), 0);
  EXPECT_TRUE(out.directory_missing);
  os.environment = {{"QUELL_DRIVE_D", "./NODE1/../NODE1/."}};  // relative to the current directory
  ASSERT_EQ(ResolvePath("D:DOOR.SYS", false, out), 0);
  EXPECT_EQ(out.host, Host("/BBS/NODE1/DOOR.SYS"));
  EXPECT_EQ(ResolvePath("D:\\..\\DOOR.SYS", false, out), 64);  // not above the drive's root
  os.environment.clear();
  EXPECT_EQ(ResolvePath("C:\\DOOR.SYS", false, out), 68);  // unmapped
}

TEST_F(Paths, FileExistsFindsOnlyPlainFiles) {
  dir.Write("c/BBS/NODE1/READONLY.SYS", "", 0444);
  std::filesystem::create_symlink(dir.path() + "/c/BBS/NODE1/DOOR.SYS", dir.path() + "/c/LINK.SYS");
  std::filesystem::create_symlink(dir.path() + "/c/LOOP.SYS", dir.path() + "/c/LOOP.SYS");
  std::filesystem::create_symlink(dir.path() + "/c/GONE", dir.path() + "/c/DANGLING.SYS");
  EXPECT_TRUE(FileExists("C:\\BBS\\NODE1\\DOOR.SYS"));
  EXPECT_TRUE(FileExists("C:\\BBS\\NODE1\\READONLY.SYS"));
  EXPECT_TRUE(FileExists("C:\\LINK.SYS"));
  EXPECT_TRUE(FileExists("C:\\BBS\\NODE1\\D*.S?S"));
  EXPECT_TRUE(FileExists("c:\\bbs\\node2\\*"));
  EXPECT_FALSE(FileExists("C:\\BBS\\NODE1\\Q*"));
  EXPECT_FALSE(FileExists("C:\\BBS\\EMPTY"));      // a directory
  EXPECT_FALSE(FileExists("C:\\BBS\\*"));          // only directories there
  EXPECT_FALSE(FileExists("C:\\LOOP.SYS"));
  EXPECT_FALSE(FileExists("C:\\DANGLING.SYS"));
  EXPECT_FALSE(FileExists("C:\\NO\\SUCH\\DIR\\DOOR.SYS"));
  EXPECT_FALSE(FileExists("/dev/null"));           // a device
  EXPECT_EQ(RunToEnd([] { FileExists("Q:\\DOOR.SYS"); }), 255);
  EXPECT_EQ(LastErrorCode(), 68);
}

TEST_F(Paths, CaseBlindMatchesTakeFilesLastAndDirectoriesBefore) {
  // A directory that differs in case only comes first in byte order but
  // never hides the file, nor a file the directory.
  std::filesystem::create_directories(dir.path() + "/c/BBS/NODE3/Door.Sys");
  dir.Write("c/BBS/NODE3/door.sys", "f\r\n");
  dir.Write("c/Bbs4", "");
  dir.Write("c/bbs4/DOOR.SYS", "g\r\n");
  ResolvedPath out;
  ASSERT_EQ(ResolvePath("C:\\BBS\\NODE3\\DOOR.SYS", false, out), 0);
  EXPECT_EQ(out.host, Host("/BBS/NODE3/door.sys"));
  EXPECT_TRUE(FileExists("C:\\BBS\\NODE3\\DOOR.SYS"));
  ASSERT_EQ(ResolvePath("C:\\BBS4\\DOOR.SYS", false, out), 0);
  EXPECT_EQ(out.host, Host("/bbs4/DOOR.SYS"));
  EXPECT_TRUE(FileExists("C:\\BBS4\\DOOR.SYS"));
  // With only a directory of that name, the lookup still finds the directory.
  ASSERT_EQ(ResolvePath("C:\\BBS\\empty", false, out), 0);
  EXPECT_EQ(out.info.kind, EntryKind::Directory);
}

TEST_F(Paths, WildcardsInADirectoryNameFindNothing) {
  EXPECT_FALSE(FileExists("C:\\B?S\\NODE1\\DOOR.SYS"));
  EXPECT_FALSE(FileExists("C:\\BBS\\*\\DOOR.SYS"));
  EXPECT_FALSE(FileExists("NODE?\\D*"));
  EXPECT_EQ(LastErrorCode(), 0);  // no failure
  // Opens still refuse a wildcard anywhere.
  ResolvedPath out;
  EXPECT_EQ(ResolvePath("C:\\B?S\\NODE1\\DOOR.SYS", false, out), 64);
}

TEST_F(Paths, HardwareFailuresOfTheSearchAreReported) {
  for (ErrorCode code : {57, 71, 72}) {
    os.FailCall(testing::Call::Probe, code, 1, "NODE1");
    EXPECT_EQ(RunToEnd([] { FileExists("C:\\BBS\\NODE1\\DOOR.SYS"); }), 255);
    EXPECT_EQ(LastErrorCode(), code);
    testing::ResetEditorState();
  }
}

TEST(Wildcards, MatchIgnoringLetterCase) {
  EXPECT_TRUE(WildcardMatch("*.DAT", "quell.dat"));
  EXPECT_TRUE(WildcardMatch("Q?ELL.*", "QUELL.DAT"));
  EXPECT_TRUE(WildcardMatch("*", "anything"));
  EXPECT_FALSE(WildcardMatch("?", "ab"));
  EXPECT_FALSE(WildcardMatch("*.SYS", "DOOR.SYX"));
  EXPECT_TRUE(WildcardMatch("A*B*C", "AxxBxxC"));
}

}  // namespace
}  // namespace quell
