// The harness starts the binary through the launcher that
// QUELL_TEST_LAUNCHER names, so that the same rows run under Wine, qemu-user
// or DOSBox.  A launcher script that notes its arguments and then starts
// them shows that the prefix is used, and with which words.
#include <cstdlib>

#include "rows.h"

namespace quell_test {
namespace {

// Puts `words` before the launcher the suite runs under, for one scope.
class PrefixLauncher {
 public:
  explicit PrefixLauncher(const std::string& words) {
    const char* outer = std::getenv("QUELL_TEST_LAUNCHER");
    if (outer) outer_ = outer;
    ::setenv("QUELL_TEST_LAUNCHER", (words + " " + outer_.value_or("")).c_str(), 1);
  }
  ~PrefixLauncher() {
    if (outer_) ::setenv("QUELL_TEST_LAUNCHER", outer_->c_str(), 1);
    else ::unsetenv("QUELL_TEST_LAUNCHER");
  }
 private:
  std::optional<std::string> outer_;
};

TEST(Launcher, PrefixStartsTheBinaryWithItsArguments) {
  ScratchDir dir;
  const std::string log = dir / "calls";
  WriteFile(dir / "note-and-start", "#!/bin/sh\nlog=$1\nshift\nprintf '[%s]' \"$@\" >>\"$log\"\nexec \"$@\"\n", 0755);
  PrefixLauncher prefix(dir / "note-and-start" + "  " + log);
  // The run itself is one of the usual rows: the launcher changes nothing in it.
  CheckCase({.name = "graphics_through_a_launcher", .args = {"/R"}, .before = Drop("", Door(), User()),
             .after = Applied("", false, true, ""), .status = 1});
  // The words are split at blanks; after the script's own two come those of
  // the launcher the suite runs under, then the binary and its arguments.
  const std::vector<std::string> words = Launcher();
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(words[0], dir / "note-and-start");
  EXPECT_EQ(words[1], log);
  std::string expected;
  for (std::size_t i = 2; i < words.size(); ++i) expected += "[" + words[i] + "]";
  EXPECT_EQ(ReadFile(log), expected + "[" + QuellBinary() + "][/R]");
}

}  // namespace
}  // namespace quell_test
