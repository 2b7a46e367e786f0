// What the help and version check compares: on DOS the tail without the
// blanks and tabs a command shell leaves around it, elsewhere the tail as it
// stands.
#include <gtest/gtest.h>

#include <string>

#include "console/help.h"

namespace quell {
namespace {

TEST(HelpWords, BlanksAroundTheTailOnlyWhereTrimmed) {
  struct Row {
    std::string tail;
    bool trim;
    std::string words;
  };
  const Row rows[] = {
      // The tails of `QUELL /? > F`, `QUELL --help < F` and a tab typed before it.
      {" /? ", true, "/?"},
      {"--help ", true, "--help"},
      {"\t-V\t ", true, "-V"},
      {"  ", true, ""},
      // Blanks inside stay: "/? x" is no help word.
      {" /? x ", true, "/? x"},
      // Nothing else is taken away.
      {"\r/?", true, "\r/?"},
      {"/?\x1A", true, "/?\x1A"},
      // Without trimming the tail stands as given.
      {" /? ", false, " /? "},
      {"\t-V", false, "\t-V"},
  };
  for (const Row& r : rows) EXPECT_EQ(HelpWords(r.tail, r.trim), r.words) << "tail \"" << r.tail << "\" trim " << r.trim;
}

}  // namespace
}  // namespace quell
