/*
 * Takes Markdown apart into fenced blocks, splits a block's text into shell input and expected
 * output, and evens out differences before expected and actual output are compared. ParseBlocks
 * ties a fence to the mark above it; the text of a block has the form ParseSession reads. AsShown
 * and MatchEllipses work on output and keep no state between calls.
 */
#include "guide.h"

#include <sstream>

namespace quell_docs {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line, so "a" and "a\n" both give one line, and Joined ends both
  // with a newline.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool IsFence(const std::string& line) { return line.rfind("```", 0) == 0; }

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "<!-- KIND: ARGUMENT -->" with KIND example or session and one word as
// the argument.
bool ParseMark(const std::string& line, std::string& kind, std::string& argument) {
  const std::string text = Trimmed(line);
  const std::string open = "<!--", close = "-->";
  // The length test stops "<!-->" from passing with its dashes counted for both ends.
  if (text.size() < open.size() + close.size() || text.rfind(open, 0) != 0 ||
      text.compare(text.size() - close.size(), close.size(), close) != 0)
    return false;
  const std::string inner = Trimmed(text.substr(open.size(), text.size() - open.size() - close.size()));
  for (const char* k : {"example", "session"}) {
    const std::string prefix = std::string(k) + ":";
    if (inner.rfind(prefix, 0) != 0) continue;
    const std::string word = Trimmed(inner.substr(prefix.size()));
    // A refused mark leaves kind and argument untouched.
    if (word.empty() || word.find_first_of(" \t") != std::string::npos) return false;
    kind = k;
    argument = word;
    return true;
  }
  return false;
}

}  // namespace

std::vector<Block> ParseBlocks(const std::string& markdown) {
  const std::vector<std::string> lines = Lines(markdown);
  std::vector<Block> blocks;
  std::string last_nonblank;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!IsFence(lines[i])) {
      if (lines[i].find_first_not_of(" \t") != std::string::npos) last_nonblank = lines[i];
      continue;
    }
    Block block;
    block.line = static_cast<int>(i + 1);
    // The result can be ignored: without a valid mark the block keeps its initial mark and
    // argument.
    ParseMark(last_nonblank, block.mark, block.argument);
    std::vector<std::string> body;
    // Only a line of nothing but backticks, at least three, closes the block, so "```sh" inside it
    // is body text. An unclosed block runs to the end of the text.
    for (++i; i < lines.size() && !(IsFence(lines[i]) && lines[i].find_first_not_of('`') == std::string::npos); ++i)
      body.push_back(lines[i]);
    block.text = Joined(body);
    blocks.push_back(block);
    // A mark serves one block; a second fence right after it gets none.
    last_nonblank.clear();
  }
  return blocks;
}

Session ParseSession(const std::string& block_text) {
  Session session;
  bool in_command = false;
  for (const std::string& line : Lines(block_text)) {
    if (line.rfind("$ ", 0) == 0) {
      session.script += line.substr(2) + "\n";
      in_command = true;
    } else if (in_command && line.rfind("> ", 0) == 0) {
      // Continuation lines count only straight after a command; once output has begun, a line
      // starting with "> " is expected output.
      session.script += line.substr(2) + "\n";
    } else {
      session.expected += line + "\n";
      in_command = false;
    }
  }
  return session;
}

std::string AsShown(const std::string& output) {
  std::string shown;
  for (std::size_t i = 0; i < output.size(); ++i) {
    // Only a carriage return right before a newline or at the very end is dropped: "a\r\r\n"
    // becomes "a\r\n".
    if (output[i] == '\r' && (i + 1 == output.size() || output[i + 1] == '\n')) continue;
    shown += output[i];
  }
  return shown;
}

std::string MatchEllipses(const std::string& expected, const std::string& actual) {
  std::vector<std::string> want = Lines(expected);
  const std::vector<std::string> got = Lines(actual);
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
    const std::string& w = want[i];
    if (w.size() < 3 || w.compare(w.size() - 3, 3, "...") != 0) continue;
    const std::string prefix = w.substr(0, w.size() - 3);
    // The actual line replaces the pattern, so "took 1..." against "took 12 ms" compares equal
    // afterwards. A mismatch keeps its dots, and surplus lines on either side still show as a
    // difference.
    if (got[i].rfind(prefix, 0) == 0) want[i] = got[i];
  }
  return Joined(want);
}

}  // namespace quell_docs
