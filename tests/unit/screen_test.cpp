// The size of the screen: what the host tells, and what the clearing of the
// text area makes of a size that cannot be told.
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "platform/platform.h"
#include "test_platform.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace quell {
namespace {

// The rows the clearing writes blanks to: one cursor move for each.
int ClearedRows(const std::string& out) {
  int rows = 0;
  for (std::size_t at = out.find(";1H"); at != std::string::npos; at = out.find(";1H", at + 1)) ++rows;
  return rows;
}

TEST(Screen, ClearingTakesTheRowsTheTerminalTells) {
  struct Row {
    int told;     // 0: the size cannot be told
    int cleared;  // every row but the bottom one
  };
  for (const Row row : {Row{0, 24}, Row{25, 24}, Row{43, 42}, Row{3, 2}}) {
    testing::TestPlatform os;
    os.stdout_terminal = true;
    os.terminal_rows = row.told;
    ClearTextArea();
    EXPECT_EQ(ClearedRows(os.stdout_bytes), row.cleared) << row.told << " rows told";
    EXPECT_EQ(os.stdout_bytes.substr(os.stdout_bytes.size() - 3), "\x1b[H") << row.told << " rows told";
  }
}

#if !defined(_WIN32)
// The host's answer on a terminal of a given size: a size below two rows is
// none that can be told, and says so apart from any failure code.
TEST(Screen, HostTellsNoRowsWhereItCannot) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    GTEST_SKIP() << "no pseudo-terminal to size";
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  struct Row {
    unsigned short rows;
    int told;
  };
  for (const Row row : {Row{0, 0}, Row{1, 0}, Row{2, 2}, Row{25, 25}, Row{50, 50}}) {
    winsize ws{};
    ws.ws_row = row.rows;
    ws.ws_col = 80;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
    fflush(stdout);
    dup2(slave, STDOUT_FILENO);
    const int told = HostPlatform().TerminalRows();
    dup2(saved, STDOUT_FILENO);
    EXPECT_EQ(told, row.told) << row.rows << " rows";
    EXPECT_EQ(ScreenRows(told), row.told ? row.told : 25) << row.rows << " rows";
  }
  // Off a terminal there is no size to tell.
  const int file = open("/dev/null", O_WRONLY);
  ASSERT_GE(file, 0);
  dup2(file, STDOUT_FILENO);
  const int told = HostPlatform().TerminalRows();
  dup2(saved, STDOUT_FILENO);
  EXPECT_EQ(told, 0);
  close(file);
  close(saved);
  close(slave);
  close(master);
}
#endif

}  // namespace
}  // namespace quell
