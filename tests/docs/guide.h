// The fenced blocks of a Markdown guide and the marks that say how each one
// is checked.
//
// A block is checked by the HTML comment on the last non-blank line before
// its opening fence:
//   <!-- example: docs/examples/PATH -->  the block is that file, byte for byte;
//   <!-- session: NAME -->                the block is a shell session.
// In a session, a line "$ COMMAND" is a command, a line "> MORE" right after
// it continues the command, and every other line is output that the commands
// must print (standard output and standard error, without the CR of CR LF
// line ends).  An output line that ends in "..." stands for any line that
// starts with the text before the dots.
#pragma once

#include <string>
#include <vector>

namespace quell_docs {

struct Block {
  int line = 0;          // line number of the opening fence
  std::string mark;      // "example", "session", or "" when unmarked
  std::string argument;  // the path or the session name
  std::string text;      // the lines between the fences, each ended by LF
};

std::vector<Block> ParseBlocks(const std::string& markdown);

struct Session {
  std::string script;    // the commands, one per line, for bash
  std::string expected;  // the output lines, each ended by LF
};
Session ParseSession(const std::string& block_text);

// Output as a terminal shows it: the CR of each CR LF dropped.
std::string AsShown(const std::string& output);

// `expected` with each "..." line replaced by the line of `actual` at the
// same place when that line starts as the pattern does; comparing the result
// with `actual` then shows every real difference.
std::string MatchEllipses(const std::string& expected, const std::string& actual);

}  // namespace quell_docs
