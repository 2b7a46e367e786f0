// A name that changes between the run's look at it and its use, made at
// the one moment of the run that matters (the test platform calls back
// before each call): the file opened is what is checked, and a name is
// replaced, never written through.  In-process, as root in a directory
// where others may add names, so that the privileged run's checks apply.
#include <sys/stat.h>
#include <unistd.h>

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

const std::string kTrapped = "An unexpected FATAL error has occurred.\r\nCannot continue.\r\n";
constexpr uid_t kOtherUser = 54321;  // neither root nor the run's user

TEST(SwappedName, TheFileOpenedIsWhatIsChecked) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: the privileged run's checks and another user's link need root";
  enum class Swap { LinkOfAnotherUser, HardLinkOut, LinkOfRoot };
  struct Row {
    const char* name;
    Call before;       // the call on DOOR.SYS before which the name changes
    Swap swap;
    std::string line;  // the diagnostic, "" for none
    bool outside_changed;
  };
  TempDir node, outside;
  const std::string door = node.path() + "/DOOR.SYS";
  const Row rows[] = {
      // Swapped after the look, before the open for reading.
      {"a link of another user at the read", Call::OpenRead, Swap::LinkOfAnotherUser,
       "DOOR.SYS in " + node.path() + "/ is a symbolic link owned by 54321: not followed (code 70)", false},
      {"a second name of a file outside at the read", Call::OpenRead, Swap::HardLinkOut,
       "DOOR.SYS in " + node.path() + "/ has 2 hard links: not used (code 70)", false},
      // Root's own link is followed, once: the file behind it is the one read and rewritten.
      {"root's link at the read", Call::OpenRead, Swap::LinkOfRoot, "", true},
      // Swapped once the new DOOR.SYS is written, before it is put in place:
      // the rename replaces the link itself.
      {"a link of another user at the placing", Call::Rename, Swap::LinkOfAnotherUser, "", false},
  };
  ASSERT_EQ(chmod(node.path().c_str(), 0777), 0);  // the door may add names here
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(node.path());
    std::filesystem::create_directory(node.path());
    ASSERT_EQ(chmod(node.path().c_str(), 0777), 0);
    node.Write("DOOR.SYS", testing::kSmallDoor);
    node.Write("USERINFO.DAT", testing::kSmallUser);
    const std::string secret = outside.Write("secret", testing::kSmallDoor, 0600);
    std::string err, out;
    int status = -1;
    {
      TestPlatform os;
      os.current_directory = node.path();
      os.stderr_log = true;
      os.owners = true;
      os.arguments = {"/R", "/A"};
      bool swapped = false;
      os.before_call = [&](Call call, const std::string& path) {
        if (swapped || call != row.before || path.find("DOOR.SYS") == std::string::npos ||
            path.find(".quell") != std::string::npos)
          return;
        swapped = true;
        std::filesystem::remove(door);
        if (row.swap == Swap::HardLinkOut) {
          std::filesystem::create_hard_link(secret, door);
          return;
        }
        std::filesystem::create_symlink(secret, door);
        if (row.swap == Swap::LinkOfAnotherUser) lchown(door.c_str(), kOtherUser, static_cast<gid_t>(-1));
      };
      testing::ResetEditorState();
      status = RunToEnd([] { RunMainFlow(); });
      ASSERT_TRUE(swapped);
      err = os.stderr_bytes;
      out = os.stdout_bytes;
      testing::ResetEditorState();
    }
    EXPECT_EQ(err, row.line.empty() ? "" : "quell: " + row.line + "\n");
    if (row.line.empty()) {
      EXPECT_EQ(status, 3);
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out.substr(out.find("\r\n") + 2), kTrapped);
    }
    EXPECT_EQ(outside.Read("secret") != testing::kSmallDoor, row.outside_changed);
    if (row.before == Call::Rename) {
      // The link is gone from the node: the new DOOR.SYS stands in its place.
      EXPECT_FALSE(std::filesystem::is_symlink(door));
      EXPECT_EQ(node.Read("DOOR.SYS"), testing::kSmallDoorApplied);
    }
  }
}

}  // namespace
}  // namespace quell
