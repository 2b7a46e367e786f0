#include <gtest/gtest.h>

#include <filesystem>

#include "console/failure.h"
#include "platform/host_paths.h"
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

// A path made for the lookup (a directory and a name glued together) is
// gone once the call returns: the spelling the lookup hands on for the
// open's failure report must still name it, in every copy of the result.
TEST_F(Paths, TheSpellingOfAPathMadeForTheLookupOutlivesIt) {
  const std::string directory = "C:\\BBS\\NODE1\\";
  const std::string expected = directory + "DOOR.SYS";
  ResolvedPath out;
  ASSERT_EQ(ResolvePath(directory + "DOOR.SYS", false, out), 0);
  // Heap traffic of the size the text had, to overwrite it were it freed.
  for (int i = 0; i < 4; ++i) {
    std::string other(expected.size(), static_cast<char>('a' + i));
    EXPECT_EQ(other.size(), expected.size());
  }
  EXPECT_EQ(std::string_view(out.spelled), expected);
  EXPECT_EQ(out.host, Host("/BBS/NODE1/DOOR.SYS"));
  ResolvedPath copy;
  {
    ResolvedPath scratch;
    ASSERT_EQ(ResolvePath(std::string(directory) + "door.sys", false, scratch), 0);
    copy = scratch;  // the original and its kept text go at the brace
  }
  EXPECT_EQ(std::string_view(copy.spelled), directory + "door.sys");
  ResolvedPath moved(std::move(copy));
  EXPECT_EQ(std::string_view(moved.spelled), directory + "door.sys");
  // A path that outlives the lookup is looked at where it is.
  const std::string kept = expected;
  ASSERT_EQ(ResolvePath(kept, false, out), 0);
  EXPECT_EQ(std::string_view(out.spelled).data(), kept.data());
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

TEST_F(Paths, MatchesComeInByteOrderWhateverTheListingsOrder) {
  // Enough names that the sort's gaps pass over one another, in no order.
  const std::vector<std::string> names = {"N7.SYS", "N10.SYS", "N1.SYS", "N9.SYS",  "N_.SYS", "N3.SYS",
                                          "N0.SYS", "N8.SYS",  "N2.SYS", "N11.SYS", "N5.SYS", "N4.SYS", "N6.SYS"};
  for (const std::string& n : names) dir.Write("c/MANY/" + n, "");
  ResolvedPath path;
  ASSERT_EQ(ResolvePath("C:\\MANY\\N*.SYS", true, path), 0);
  std::string first;
  std::vector<std::string> all;
  ASSERT_EQ(MatchingPlainFiles(path, nullptr, &all), 0);
  ASSERT_EQ(MatchingPlainFiles(path, &first, nullptr), 0);
  std::vector<std::string> expected;
  for (const char* n : {"N0.SYS", "N1.SYS", "N10.SYS", "N11.SYS", "N2.SYS", "N3.SYS", "N4.SYS", "N5.SYS", "N6.SYS",
                        "N7.SYS", "N8.SYS", "N9.SYS", "N_.SYS"})
    expected.push_back(Host(std::string("/MANY/") + n));
  EXPECT_EQ(all, expected);
  EXPECT_EQ(first, Host("/MANY/N0.SYS"));
  // Spellings that differ in case only: the first in byte order wins.
  for (const char* n : {"drop.sys", "DROP.sys", "Drop.Sys", "DROP.SYS", "dROP.SYS", "DrOp.sYs"})
    dir.Write(std::string("c/CASES/") + n, "");
  ResolvedPath one;
  ASSERT_EQ(ResolvePath("C:\\CASES\\DROP.SYS", false, one), 0);
  EXPECT_EQ(one.host, Host("/CASES/DROP.SYS"));
  ASSERT_EQ(ResolvePath("C:\\CASES\\drop.sy?", true, one), 0);
  ASSERT_EQ(MatchingPlainFiles(one, &first, nullptr), 0);
  EXPECT_EQ(first, Host("/CASES/DROP.SYS"));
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

// Paths as DOS and Windows map them, on drives that stand for theirs: C: is
// the current drive (its current directory C:\BBS); DOS keeps one for each
// drive, D:\WORK for D:.
class DriveLetters : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetEditorState();
    dir.Write("c/BBS/NODE1/DOOR.SYS", "x\r\n");
    dir.Write("c/LONGDIRE.CTO/DOOR.SYS", "l\r\n");
    dir.Write("d/DOOR.SYS", "r\r\n");
    dir.Write("d/WORK/NODE/DOOR.SYS", "w\r\n");
    os.drives = {{'C', dir.path() + "/c"}, {'D', dir.path() + "/d"}};
    os.current_directory = "/C:/BBS";
    os.drive_directories = {{'C', "/C:/BBS"}, {'D', "/D:/WORK"}};
  }
  void TearDown() override { testing::ResetEditorState(); }

  // The host path, or the failure code in brackets.
  static std::string Resolved(const std::string& path) {
    ResolvedPath out;
    if (ErrorCode code = ResolvePath(path, false, out)) return "[" + std::to_string(code) + "]";
    return out.host;
  }

  TempDir dir;
  TestPlatform os;
};

TEST_F(DriveLetters, DosAndWindowsMapPathsTheirOwnWay) {
  // n directories of eight letters after the start, and a last name.
  auto deep = [](std::string start, int n, const std::string& last) {
    for (int i = 0; i < n; ++i) start += "ABCDEFGH\\";
    return start + last;
  };
  auto host = [&](const std::string& start, int n, const std::string& last) {
    std::string h = start;
    for (int i = 0; i < n; ++i) h += "/ABCDEFGH";
    return h + "/" + last;
  };
  struct Row {
    std::string path;
    std::string dos;
    std::string windows;
  };
  const Row rows[] = {
      {"NODE1\\DOOR.SYS", "/C:/BBS/NODE1/DOOR.SYS", "/C:/BBS/NODE1/DOOR.SYS"},
      {"C:NODE1\\DOOR.SYS", "/C:/BBS/NODE1/DOOR.SYS", "/C:/BBS/NODE1/DOOR.SYS"},
      {"\\BBS\\NODE1\\DOOR.SYS", "/C:/BBS/NODE1/DOOR.SYS", "/C:/BBS/NODE1/DOOR.SYS"},
      // Another drive goes on from its own current directory under DOS,
      // from its root under Windows.
      {"D:NODE\\DOOR.SYS", "/D:/WORK/NODE/DOOR.SYS", "/D:/NODE/DOOR.SYS"},
      {"d:..\\door.sys", "/D:/DOOR.SYS", "[64]"},
      {"D:\\WORK\\NODE\\DOOR.SYS", "/D:/WORK/NODE/DOOR.SYS", "/D:/WORK/NODE/DOOR.SYS"},
      {"..\\..\\DOOR.SYS", "[64]", "[64]"},
      {"E:\\DOOR.SYS", "[68]", "[68]"},
      // The 8.3 form under DOS; names of any length under Windows.
      {"C:\\LONGDIRECTORY\\DOOR.SYS", "/C:/LONGDIRE.CTO/DOOR.SYS", "/C:/LONGDIRECTORY/DOOR.SYS"},
      {"C:\\BBS\\NODE1\\DOOR.SYSTEM", "/C:/BBS/NODE1/DOOR.SYS", "/C:/BBS/NODE1/DOOR.SYSTEM"},
      {"C:\\BBS\\NODE1\\DOOR.", "/C:/BBS/NODE1/DOOR", "/C:/BBS/NODE1/DOOR."},
      {"A.B.C", "[64]", "/C:/BBS/A.B.C"},
      {"ABCDEFGHI.X", "[64]", "/C:/BBS/ABCDEFGHI.X"},
      {"C:\\BBS\\A;B", "[64]", "[64]"},
      // 129 characters as DOS writes them, with the drive and the current
      // directory in front, and one more.
      {deep("C:\\", 13, "ABCDE.XYZ"), host("/C:", 13, "ABCDE.XYZ"), host("/C:", 13, "ABCDE.XYZ")},
      {deep("C:\\", 13, "ABCDEF.XYZ"), "[64]", host("/C:", 13, "ABCDEF.XYZ")},
      {deep("", 13, "ABCDE"), host("/C:/BBS", 13, "ABCDE"), host("/C:/BBS", 13, "ABCDE")},
      {deep("", 13, "ABCDEF"), "[64]", host("/C:/BBS", 13, "ABCDEF")},
  };
  // Windows' platform keeps no current directory for each drive.
  const auto each_drive = os.drive_directories;
  for (const Row& r : rows) {
    os.host_paths = &DosPaths();
    os.drive_directories = each_drive;
    EXPECT_EQ(Resolved(r.path), r.dos) << "DOS: " << r.path;
    os.host_paths = &Win32Paths();
    os.drive_directories.clear();
    EXPECT_EQ(Resolved(r.path), r.windows) << "Windows: " << r.path;
  }
  // The lookup finds the files on the drives.
  EXPECT_TRUE(FileExists("D:DOOR.SYS"));
  os.host_paths = &DosPaths();
  os.drive_directories = each_drive;
  EXPECT_TRUE(FileExists("D:NODE\\DOOR.SYS"));
  EXPECT_TRUE(FileExists("C:\\LONGDIRECTORY\\DOOR.SYS"));
  EXPECT_FALSE(FileExists("D:DOOR.SYS"));  // D:\WORK holds none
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
