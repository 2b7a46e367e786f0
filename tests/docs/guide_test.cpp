// Every fenced block of docs/door-setup.md is checked here: an example file
// must be the file under docs/examples/ that it names, and a session must
// print what the guide shows when its commands run, in the guide's order, on
// a scratch stand-in for /srv/bbs (see world.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "guide.h"
#include "world.h"

namespace fs = std::filesystem;

namespace quell_docs {
namespace {

const std::string kGuide = "docs/door-setup.md";

std::string Source(const std::string& relative) { return std::string(QUELL_SOURCE_DIR) + "/" + relative; }

std::vector<Block> GuideBlocks() { return ParseBlocks(ReadFile(Source(kGuide))); }

TEST(Guide, EveryBlockIsMarkedForChecking) {
  const std::vector<Block> blocks = GuideBlocks();
  ASSERT_FALSE(blocks.empty());
  std::set<std::string> names;
  for (const Block& block : blocks) {
    EXPECT_FALSE(block.mark.empty()) << kGuide << ":" << block.line
                                     << ": a block without <!-- example: ... --> or <!-- session: ... -->";
    if (block.mark == "session") {
      EXPECT_TRUE(names.insert(block.argument).second) << kGuide << ":" << block.line << ": session "
                                                       << block.argument << " appears twice";
      EXPECT_NE(ParseSession(block.text).script, "") << kGuide << ":" << block.line << ": a session without a command";
    }
  }
}

TEST(Guide, ExamplesAreTheFilesUnderDocsExamples) {
  std::set<std::string> shown;
  for (const Block& block : GuideBlocks()) {
    if (block.mark != "example") continue;
    SCOPED_TRACE(kGuide + ":" + std::to_string(block.line) + ": " + block.argument);
    ASSERT_EQ(block.argument.rfind("docs/examples/", 0), 0u) << "examples live under docs/examples/";
    ASSERT_TRUE(fs::is_regular_file(Source(block.argument)));
    EXPECT_EQ(block.text, ReadFile(Source(block.argument)));
    shown.insert(block.argument);
  }
  // A file under docs/examples that the guide doesn't show would drift
  // unnoticed; the package installs them all.
  for (const auto& entry : fs::recursive_directory_iterator(Source("docs/examples"))) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = entry.path().lexically_relative(QUELL_SOURCE_DIR).string();
    EXPECT_TRUE(shown.count(relative)) << relative << " is not shown in " << kGuide;
  }
}

TEST(Guide, SessionsPrintWhatTheGuideShows) {
  World world;
  int sessions = 0;
  for (const Block& block : GuideBlocks()) {
    if (block.mark != "session") continue;
    ++sessions;
    SCOPED_TRACE(kGuide + ":" + std::to_string(block.line) + ": session " + block.argument);
    const Session session = ParseSession(world.Localize(block.text));
    const std::string script = world.root() + "/tmp/session-" + block.argument + ".sh";
    WriteFile(script, session.script);
    // Each session starts at the top of the source tree, in a fresh shell.
    const World::Result result = world.Run({"bash", script}, world.src());
    std::string shown = AsShown(result.out);
    if (!shown.empty() && shown.back() != '\n') shown += '\n';
    EXPECT_EQ(MatchEllipses(session.expected, shown), shown);
  }
  EXPECT_GT(sessions, 0);
}

// GUIDE.TXT of the Windows and the DOS zip: each shows the DOOR.BAT and the
// QUELL.CFG of its zip as they are, and nothing of the Linux setup.
TEST(HostGuides, ShowTheirZipsFilesAndNoLinuxSetup) {
  const struct {
    std::string guide, batch;
  } hosts[] = {{"docs/windows/GUIDE.md", "docs/windows/DOOR.BAT"}, {"docs/dos/GUIDE.md", "docs/dos/DOOR.BAT"}};
  for (const auto& host : hosts) {
    SCOPED_TRACE(host.guide);
    const std::string text = ReadFile(Source(host.guide));
    std::set<std::string> shown;
    for (const Block& block : ParseBlocks(text)) {
      if (block.mark != "example") continue;
      SCOPED_TRACE(host.guide + ":" + std::to_string(block.line) + ": " + block.argument);
      ASSERT_TRUE(fs::is_regular_file(Source(block.argument)));
      // The shipped files end their lines in CR LF, as the guide does once
      // it is GUIDE.TXT.
      EXPECT_EQ(block.text, ReplaceAll(ReadFile(Source(block.argument)), "\r\n", "\n"));
      shown.insert(block.argument);
    }
    EXPECT_TRUE(shown.count(host.batch)) << "no " << host.batch;
    EXPECT_TRUE(shown.count("docs/windows/QUELL.CFG")) << "no QUELL.CFG (the zips' sample)";
    for (const char* linux_only : {"door-launch", "/srv/bbs", "QUELL_DRIVE_", "on Linux:"})
      EXPECT_EQ(text.find(linux_only), std::string::npos) << linux_only;
  }
}

// The checker itself: a wrong line, a missing line and a CR that matters
// must all show up as differences.
TEST(GuideChecker, SeesEveryDifference) {
  const Session s = ParseSession("$ echo one\nx...\n$ cat <<EOF\n> a\n> EOF\na\n");
  EXPECT_EQ(s.script, "echo one\ncat <<EOF\na\nEOF\n");
  EXPECT_EQ(s.expected, "x...\na\n");
  EXPECT_EQ(MatchEllipses("x...\na\n", "xyz\na\n"), "xyz\na\n");
  EXPECT_NE(MatchEllipses("x...\na\n", "yz\na\n"), "yz\na\n");
  EXPECT_NE(MatchEllipses("x...\na\n", "xyz\n"), "xyz\n");
  EXPECT_EQ(AsShown("a\r\nb\rc\r"), "a\nb\rc");
  const std::vector<Block> blocks =
      ParseBlocks("text\n<!-- example: docs/examples/a -->\n\n```sh\nx\n```\n```\ny\n```\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].mark, "example");
  EXPECT_EQ(blocks[0].argument, "docs/examples/a");
  EXPECT_EQ(blocks[0].text, "x\n");
  EXPECT_EQ(blocks[1].mark, "");  // a mark counts for the next block only
  EXPECT_EQ(blocks[1].line, 7);
  for (const char* wrong : {"<!-- example: a b -->", "<!-- examples: a -->", "<!-- session: -->", "session: a"})
    EXPECT_EQ(ParseBlocks(std::string(wrong) + "\n```\nx\n```\n").at(0).mark, "") << wrong;
  EXPECT_EQ(ParseBlocks("  <!--session:s-->  \n```\nx\n```\n").at(0).argument, "s");
}

}  // namespace
}  // namespace quell_docs
