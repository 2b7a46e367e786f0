// The drop directory looked up once: each file of it is then found by its
// name in that host directory exactly as a lookup of its whole path finds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/failure.h"
#include "platform/host_paths.h"
#include "store/drop_directory.h"
#include "store/paths.h"
#include "test_platform.h"

namespace quell {
namespace {

using testing::RunToEnd;
using testing::TempDir;
using testing::TestPlatform;

class DropDirectoryLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetEditorState();
    dir.Write("c/BBS/NODE1/DOOR.SYS", "x\r\n");
    dir.Write("c/BBS/NODE1/userinfo.dat", "y\r\n");
    dir.Write("c/BBS/Node2/Door.Sys", "z\r\n");
    dir.Write("c/BBS/Node2/DOOR.sys", "w\r\n");
    // A directory that differs from the file in case only never hides it.
    std::filesystem::create_directories(dir.path() + "/c/BBS/NODE3/Door.Sys");
    dir.Write("c/BBS/NODE3/door.sys", "f\r\n");
    std::filesystem::create_directories(dir.path() + "/c/BBS/NODE3/QUELL.DAT");
    std::filesystem::create_directories(dir.path() + "/c/BBS/NODE3/UserInfo.Dat");  // only a directory matches
    std::filesystem::create_directories(dir.path() + "/c/BBS/EMPTY");
    dir.Write("c/BBS/PLAIN", "");
    os.environment = {{"QUELL_DRIVE_C", dir.path() + "/c"}};
    os.current_directory = dir.path() + "/c/BBS";
  }
  void TearDown() override { testing::ResetEditorState(); }

  // What a lookup tells: found or not, the host path, the directory and
  // the name, the kind of entry; or the failure code that ended the run.
  static std::string Outcome(const std::function<bool(ResolvedPath&)>& look) {
    std::string told;
    const int status = RunToEnd([&] {
      ResolvedPath found;
      const bool there = look(found);
      told = std::string(there ? "found " : "absent ") + found.host + " in " + found.directory + " as " + found.name +
             " kind " + std::to_string(static_cast<int>(found.info.kind)) +
             (found.directory_missing ? " directory missing" : "");
      EndProcess(0);
    });
    if (status != 0) return "failed " + std::to_string(LastErrorCode());
    return told;
  }

  // The file through the directory looked up once, and through its whole path.
  static void ExpectSameLookups(const std::string& spelled) {
    for (const char* name : {"DOOR.SYS", "USERINFO.DAT", "QUELL.DAT"}) {
      const std::string path = spelled + name;
      const std::string whole = Outcome([&](ResolvedPath& found) { return FileExists(path, found); });
      const std::string once = Outcome([&](ResolvedPath& found) {
        DropDirectory drop;
        ResolveDropDirectory(spelled, drop);
        const std::string made = DropFilePath(drop, name);
        EXPECT_EQ(made, path);
        const bool there = FindDropFile(drop, name, made, found);
        EXPECT_EQ(std::string_view(found.spelled), path);
        return there;
      });
      EXPECT_EQ(once, whole) << path;
    }
  }

  TempDir dir;
  TestPlatform os;
};

TEST_F(DropDirectoryLookup, FindsEachFileAsTheWholePathDoes) {
  const char* directories[] = {
      "C:\\BBS\\NODE1\\", "c:\\bbs\\node1\\", "c:/bbs/NODE2/", "C:\\BBS\\NODE3\\", "C:BBS\\NODE1\\", "NODE1\\",
      "node2\\.\\..\\NODE1\\", "..\\BBS\\NODE1\\", "", "C:\\BBS\\EMPTY\\", "C:\\NO\\SUCH\\", "C:\\BBS\\PLAIN\\",
      "C:\\BBS\\NODE1",  // files named "C:\BBS\NODE1DOOR.SYS"
      "C:\\BBS\\NODE1\\   ", "C:\\BBS\\*\\", "C:\\BBS\\A;B\\", "Q:\\BBS\\", "C:\\..\\..\\",
  };
  for (const char* spelled : directories) ExpectSameLookups(spelled);
}

// DOS's limit holds for each file's whole path: a directory of 118
// characters takes DOOR.SYS (126) but not USERINFO.DAT (130).
TEST_F(DropDirectoryLookup, TheDosLimitIsOneOfEachFullPath) {
  os.host_paths = &DosPaths();
  os.drives = {{'C', dir.path() + "/c"}};
  os.current_directory = "/C:/BBS";
  os.drive_directories = {{'C', "/C:/BBS"}};
  std::string spelled = "C:\\", host = "c";
  for (int i = 0; i < 12; ++i) {
    spelled += "ABCDEFGH\\";
    host += "/ABCDEFGH";
  }
  spelled += "ABCDEF\\";
  host += "/ABCDEF";
  ASSERT_EQ(spelled.size(), 118u);
  dir.Write(host + "/DOOR.SYS", "x\r\n");
  dir.Write(host + "/USERINFO.DAT", "y\r\n");
  ExpectSameLookups(spelled);
  DropDirectory drop;
  ResolveDropDirectory(spelled, drop);
  ASSERT_FALSE(drop.missing);
  EXPECT_EQ(Outcome([&](ResolvedPath& found) { return FindDropFile(drop, "DOOR.SYS", spelled + "DOOR.SYS", found); })
                .rfind("found ", 0),
            0u);
  const std::string user = spelled + "USERINFO.DAT";
  EXPECT_EQ(Outcome([&](ResolvedPath& found) { return FindDropFile(drop, "USERINFO.DAT", user, found); }),
            "failed 64");
}

}  // namespace
}  // namespace quell
