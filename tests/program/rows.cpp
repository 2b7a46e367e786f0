/*
 * Builds in memory the texts of the drop files, the record and the configuration, for tests to lay
 * out or compare with. Door and User get their numbered lines from Build, which lays default edits
 * and then the caller's over them. Drop, FirstRecord and Applied wrap such texts as tree entries,
 * and no state is kept between calls.
 */
#include "rows.h"

#include <stdexcept>

namespace quell_test {

// The bell, then the fifteen lines, each ended by CR LF.
std::string UsageScreen() {
  return "\a" + Lines({
      "",
      "No parameters or config file found.",
      "Please read the QUELL.DOC for program usage.",
      "",
      "QUELL /A /R will use Alias and quell the drop file.",
      "",
      "/U to undo changes.",
      "/UA to undo just the Alias Name.",
      "/A to use the Alias Name.",
      "/R to use the standard graphics.",
      "",
      "You can get the newest updates by calling",
      "the quell project: report problems on its issue tracker",
      "",
      "**** Press any key to continue *****",
  });
}

// Empty text gives no lines, while "a\r\n\r\n" gives "a" and "". A lone CR or LF stays inside its
// line.
std::vector<std::string> SplitLines(const std::string& crlf_text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = crlf_text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(crlf_text.substr(from, at - from));
  if (from != crlf_text.size()) throw std::logic_error("text doesn't end in CR LF");
  return lines;
}

namespace {

// Edit numbers count from 1, and the last edit of a line wins, so the caller's replace the
// defaults.
std::string Build(const char* stem, const Edits& defaults, const Edits& edits, int count) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back(std::string(stem) + " line " + std::to_string(n));
  for (const Edits* set : {&defaults, &edits})
    for (const auto& [n, text] : *set) {
      if (n > count) {
        if (set == &defaults) continue;
        throw std::logic_error("edit of a line past the end");
      }
      lines[static_cast<std::size_t>(n - 1)] = text;
    }
  return Lines(lines);
}

}  // namespace

std::string Door(const Edits& edits, int count) {
  return Build("door", {{10, "Joe Caller"}, {20, "RIP"}, {24, "5"}, {36, "JoeAlias"}}, edits, count);
}

std::string User(const Edits& edits, int count) {
  // Line 1 names the caller as DOOR.SYS line 10 does, as every BBS writes them.
  return Build("user", {{1, "Joe Caller"}, {4, "R"}, {15, "UserAlias"}}, edits, count);
}

std::string Record(const std::string& dir, const std::string& alias, const std::string& name,
                   const std::string& graphics, const std::string& user_graphics) {
  return Lines({dir, alias, name, graphics, user_graphics});
}

std::string Cfg(const std::string& line4, const std::vector<std::string>& entries) {
  std::vector<std::string> lines{"; quell settings", "; node 1", "; sysop", line4};
  lines.insert(lines.end(), entries.begin(), entries.end());
  return Lines(lines);
}

Tree Drop(const std::string& dir, std::optional<std::string> door, std::optional<std::string> user) {
  Tree tree;
  // An absent text leaves the file out of the tree; an empty one still makes an entry.
  if (door) tree.push_back(File(dir + "DOOR.SYS", std::move(*door)));
  if (user) tree.push_back(File(dir + "USERINFO.DAT", std::move(*user)));
  return tree;
}

Tree FirstRecord(const std::string& dir, const std::string& record_dir) {
  // These values must match the defaults in Door and User.
  return {File(dir + "QUELL.DAT", Record(record_dir, "JoeAlias", "Joe Caller", "RIP", "R"))};
}

Tree Applied(const std::string& dir, bool alias, bool graphics, const std::string& record_dir,
             const Edits& door_edits) {
  // The row's edits go in first, so an applied alias or "GR" pushed later overrides them.
  Edits door = door_edits, user;
  if (alias) {
    door.push_back({10, "JoeAlias"});
    user.push_back({1, "UserAlias"});
  }
  if (graphics) {
    door.push_back({20, "GR"});
    user.push_back({4, "Y"});
  }
  return Drop(dir, Door(door), User(user)) + FirstRecord(dir, record_dir);
}

}  // namespace quell_test
