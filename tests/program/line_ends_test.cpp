// Line ends seen from outside: LF-only and mixed drop files through apply and
// undo, LF CR, a lone LF at the edge of the 512-byte read buffer, an LF
// before a Ctrl-Z, an LF-only QUELL.CFG, and a DOOR.SYS that a door kit
// rewrote at its exit.  Every line goes back with the end it had; only the
// record is always CR LF.
#include <fstream>
#include <functional>
#include <sstream>

#include "rows.h"

#ifndef QUELL_FIXTURES
#error "QUELL_FIXTURES must name tests/program/fixtures"
#endif

namespace quell_test {
namespace {

// The text with each CR LF line end replaced by the end that `end_of` gives
// line n (numbered from 1).
std::string WithEnds(const std::string& crlf_text, const std::function<std::string(int)>& end_of) {
  std::string out;
  int n = 0;
  for (const std::string& line : SplitLines(crlf_text)) out += line + end_of(++n);
  return out;
}
std::string Lf(const std::string& crlf_text) {
  return WithEnds(crlf_text, [](int) { return "\n"; });
}

// The default files with both edits, as the first apply run leaves them.
const Edits kDoorDone = {{10, "JoeAlias"}, {20, "GR"}};
const Edits kUserDone = {{1, "UserAlias"}, {4, "Y"}};
// The undo puts DOOR.SYS's name into both files.
const Edits kUserUndone = {{1, "Joe Caller"}};

// DOOR.SYS line 9 made so long that its line end starts `at` bytes into the
// file, when lines 1 to 8 end in `end`.
Edits PadLine9(const std::string& end, std::size_t at) {
  std::size_t used = 0;
  const std::vector<std::string> lines = SplitLines(Door());
  for (std::size_t n = 0; n < 8; ++n) used += lines[n].size() + end.size();
  return {{9, std::string(at - used, 'p')}};
}
Edits Plus(Edits a, const Edits& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Case> Rows() {
  const std::string lf_door = Lf(Door()), lf_user = Lf(User());
  const std::string lf_door_done = Lf(Door(kDoorDone)), lf_user_done = Lf(User(kUserDone));
  const Tree record = FirstRecord("", "");
  // DOOR.SYS lines up to 15 end in LF (line 10 among them), USERINFO.DAT
  // lines from 3 on (line 4 among them); the rest in CR LF.
  auto door_mixed = [](const Edits& e) { return WithEnds(Door(e), [](int n) { return n <= 15 ? "\n" : "\r\n"; }); };
  auto user_mixed = [](const Edits& e) { return WithEnds(User(e), [](int n) { return n >= 3 ? "\n" : "\r\n"; }); };
  // The last DOOR.SYS line ends in LF CR: an LF, then an empty line ended by
  // a lone CR, written back with CR LF.
  auto door_lf_cr = [](const Edits& e) {
    return WithEnds(Door(e), [](int n) { return n == 52 ? "\n\r" : "\r\n"; });
  };
  std::vector<Case> rows = {
      {.name = "lf_only_pair_apply", .args = {"/R /A"}, .before = Drop("", lf_door, lf_user),
       .after = Drop("", lf_door_done, lf_user_done) + record, .status = 3},
      {.name = "lf_only_pair_undo_all", .args = {"/U"}, .before = Drop("", lf_door_done, lf_user_done) + record,
       .after = Drop("", lf_door, Lf(User(kUserUndone))), .status = 0},
      {.name = "lf_only_pair_undo_alias", .args = {"/UA"}, .keep = record,
       .before = Drop("", lf_door_done, lf_user_done),
       .after = Drop("", Lf(Door({{20, "GR"}})), Lf(User({{1, "Joe Caller"}, {4, "Y"}}))), .status = 0},
      {.name = "lf_only_pair_undo_graphics", .args = {"/UR"}, .keep = record,
       .before = Drop("", lf_door_done, lf_user_done),
       .after = Drop("", Lf(Door({{10, "JoeAlias"}})), Lf(User({{1, "UserAlias"}}))), .status = 0},
      {.name = "mixed_ends_apply", .args = {"/R /A"}, .before = Drop("", door_mixed({}), user_mixed({})),
       .after = Drop("", door_mixed(kDoorDone), user_mixed(kUserDone)) + record, .status = 3},
      {.name = "mixed_ends_undo_all", .args = {"/U"},
       .before = Drop("", door_mixed(kDoorDone), user_mixed(kUserDone)) + record,
       .after = Drop("", door_mixed({}), user_mixed(kUserUndone)), .status = 0},
      {.name = "lf_cr_is_an_lf_then_an_empty_line", .args = {"/R /A"}, .before = Drop("", door_lf_cr({}), User()),
       .after = Drop("", WithEnds(Door(kDoorDone), [](int n) { return n == 52 ? "\n\r\n" : "\r\n"; }), User(kUserDone)) +
                record,
       .status = 3},
      // Line 9's LF is the last byte of the first buffer, or the first of the
      // second; line 10, the edited one, starts right after it.
      {.name = "lone_lf_last_in_the_buffer", .args = {"/R /A"}, .before = Drop("", Lf(Door(PadLine9("\n", 511))), lf_user),
       .after = Drop("", Lf(Door(Plus(PadLine9("\n", 511), kDoorDone))), lf_user_done) + record, .status = 3},
      {.name = "lone_lf_first_in_the_next_buffer", .args = {"/R /A"},
       .before = Drop("", Lf(Door(PadLine9("\n", 512))), lf_user),
       .after = Drop("", Lf(Door(Plus(PadLine9("\n", 512), kDoorDone))), lf_user_done) + record, .status = 3},
      // CR LF split by the buffer's end, followed by LF-ended lines.
      {.name = "cr_lf_split_then_lone_lf", .args = {"/R /A"},
       .before = Drop("", WithEnds(Door(PadLine9("\r\n", 511)), [](int n) { return n <= 9 ? "\r\n" : "\n"; }), User()),
       .after = Drop("", WithEnds(Door(Plus(PadLine9("\r\n", 511), kDoorDone)), [](int n) { return n <= 9 ? "\r\n" : "\n"; }),
                     User(kUserDone)) +
                record,
       .status = 3},
      // The Ctrl-Z ends the file right after an LF; nothing after it comes back.
      {.name = "lf_before_ctrl_z", .args = {"/R /A"},
       .before = Drop("", lf_door + "\x1a" "after the end\n", lf_user + "\x1a"),
       .after = Drop("", lf_door_done, lf_user_done) + record, .status = 3},
      // QUELL.CFG saved by a Linux editor: line 4 and the options are read.
      {.name = "lf_only_quell_cfg", .env = {{"QUELL", "bbs"}}, .keep = {File("bbs/QUELL.CFG", Lf(Cfg("node", {"R", "A"})))},
       .before = Drop("node/", Door(), User()), .after = Applied("node/", 1, 1, "node\\"), .status = 3},
      {.name = "lf_only_quell_cfg_and_drop_files", .env = {{"QUELL", "bbs"}},
       .keep = {File("bbs/QUELL.CFG", Lf(Cfg("node", {"A"})))}, .before = Drop("node/", lf_door, lf_user),
       .after = Drop("node/", Lf(Door({{10, "JoeAlias"}})), Lf(User({{1, "UserAlias"}}))) + FirstRecord("node/", "node\\"),
       .status = 2},
  };
  return rows;
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QUELL_FIXTURES) + "/door-kit-exit/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A door kit rewrote DOOR.SYS at its exit: lines it formats end in LF, lines
// it copies keep CR LF.  The undo puts the name and the graphics back into
// lines 10 and 20 and leaves every other line, and its end, as the door wrote it.
Case DoorKitRow() {
  const std::string door = Fixture("after-door-exit.DOOR.SYS");
  std::vector<std::string> lines = PiecesWithEnds(door);
  if (lines.size() != 52 || lines[9] != "NIGHT OWL\n" || lines[19] != "GR\n")
    throw std::logic_error("the fixture is not the one this row was written for");
  lines[9] = "JOHN Q CALLER\n";
  lines[19] = "RIP\n";
  std::string want;
  for (const std::string& line : lines) want += line;
  return {.name = "door_kit_rewrote_door_sys", .args = {"/U"},
          .before = {File("DOOR.SYS", door), File("USERINFO.DAT", Fixture("applied.USERINFO.DAT")),
                     File("QUELL.DAT", Fixture("QUELL.DAT"))},
          .after = {File("DOOR.SYS", want), File("USERINFO.DAT", Fixture("before.USERINFO.DAT"))}, .status = 0};
}

class LineEnds : public testing::TestWithParam<Case> {};
TEST_P(LineEnds, Run) { CheckCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, LineEnds, testing::ValuesIn(Rows()), RowName);
INSTANTIATE_TEST_SUITE_P(DoorKit, LineEnds, testing::Values(DoorKitRow()), RowName);

}  // namespace
}  // namespace quell_test
