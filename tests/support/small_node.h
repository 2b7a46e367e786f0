// A small pair of drop files, as a BBS writes them and as an apply with
// /R /A leaves them, and the record that apply writes: for the in-process
// tests of the apply mode's order and of its saves.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quell::testing {

// count CR LF lines "line 1", "line 2", ..., with the lines of `set` put in.
inline std::string NumberedLines(int count, const std::vector<std::pair<int, std::string>>& set) {
  std::string out;
  for (int n = 1; n <= count; ++n) {
    std::string line = "line " + std::to_string(n);
    for (const auto& [k, v] : set)
      if (k == n) line = v;
    out += line + "\r\n";
  }
  return out;
}

inline const std::string kSmallDoor = NumberedLines(40, {{10, "Real Name"}, {20, "RIP"}, {36, "Nick"}});
inline const std::string kSmallUser = NumberedLines(18, {{1, "Real Name"}, {4, "R"}, {15, "Nick"}});
inline const std::string kSmallDoorApplied = NumberedLines(40, {{10, "Nick"}, {20, "GR"}, {36, "Nick"}});
inline const std::string kSmallUserApplied = NumberedLines(18, {{1, "Nick"}, {4, "Y"}, {15, "Nick"}});
inline const std::string kSmallRecord = "\r\nNick\r\nReal Name\r\nRIP\r\nR\r\n";

}  // namespace quell::testing
