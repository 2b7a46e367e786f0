// The apply mode seen from outside: switches, the edits of both drop files,
// the backup record, the exit status, the text-line rules through a load and
// a save, and the failures that end the run after the trap is installed.
#include "rows.h"

namespace quell_test {
namespace {

// Each function below returns a table of rows, and each row gives a directory tree, a command
// tail, and the tree, exit status and output expected after one run of the program. The
// instantiations at the end turn every row into its own test, which hands the row to CheckCase.
// Files under .keep must come out as they went in, while .before is replaced by .after, so a row
// with only .keep demands that the run changes nothing. The rows share no state, so they can run
// in any order.
const std::string kUnexpected = Fatal("An unexpected FATAL error has occurred.");
// The record of a DOOR.SYS too short to reach line 10 and no USERINFO.DAT.
const std::string kEmptyRecord = Record("", "", "", "", "");

Tree Std() { return Drop("", Door(), User()); }

// Switches and the exit status: the default files, RIP graphics and an alias.
std::vector<Case> SwitchRows() {
  // The two numbers given to Applied are the alias and graphics edits, and the status adds them up
  // as 2 for the alias and 1 for graphics: (1, 1) gives 3, (1, 0) gives 2. Switches are found
  // anywhere in the tail, in either case, so "x/Ay" counts as /A, and separate arguments act as
  // one tail. The designated initializers must follow the order of Case's fields, or the row
  // doesn't compile.
  return {
      {.name = "both_switches", .args = {"/R /A"}, .before = Std(), .after = Applied("", 1, 1, ""), .status = 3},
      {.name = "lower_case_switches", .args = {"/a /r"}, .before = Std(), .after = Applied("", 1, 1, ""), .status = 3},
      {.name = "switches_without_separator", .args = {"/r/a"}, .before = Std(), .after = Applied("", 1, 1, ""), .status = 3},
      {.name = "switches_as_two_arguments", .args = {"/A", "/R"}, .before = Std(), .after = Applied("", 1, 1, ""), .status = 3},
      {.name = "switches_among_other_words", .args = {"foo", "/a", "bar/R"}, .before = Std(), .after = Applied("", 1, 1, ""), .status = 3},
      {.name = "alias_inside_a_word", .args = {"x/Ay"}, .before = Std(), .after = Applied("", 1, 0, ""), .status = 2},
      {.name = "graphics_inside_a_word", .args = {"ab/rcd"}, .before = Std(), .after = Applied("", 0, 1, ""), .status = 1},
      {.name = "only_alias", .args = {"/A"}, .before = Std(), .after = Applied("", 1, 0, ""), .status = 2},
      {.name = "only_graphics", .args = {"/R"}, .before = Std(), .after = Applied("", 0, 1, ""), .status = 1},
      {.name = "blanks_around_the_tail", .args = {"   /R   "}, .before = Std(), .after = Applied("", 0, 1, ""), .status = 1},
      // The tail ends at the first CR: "/R" after it is not seen.
      {.name = "tail_cut_at_carriage_return", .args = {"/A\r/R"}, .before = Std(), .after = Applied("", 1, 0, ""), .status = 2},
      // Words without a switch still choose the apply mode: both files are
      // saved as they were and the record is written.
      {.name = "tail_without_a_switch", .args = {"hello"}, .before = Std(), .after = Applied("", 0, 0, ""), .status = 0},
      {.name = "slash_alone_is_no_switch", .args = {"/ / x"}, .before = Std(), .after = Applied("", 0, 0, ""), .status = 0},
      // Only blanks are trimmed: a tab is a tail, so no usage screen.
      {.name = "tab_alone_is_a_tail", .args = {"\t"}, .before = Std(), .after = Applied("", 0, 0, ""), .status = 0},
  };
}

// DOOR.SYS line 20 and USERINFO.DAT line 4.
std::vector<Case> GraphicsRows() {
  auto rec = [](const std::string& graphics, const std::string& user_graphics) {
    return Tree{File("QUELL.DAT", Record("", "JoeAlias", "Joe Caller", graphics, user_graphics))};
  };
  return {
      {.name = "lower_case_rip", .args = {"/R"}, .before = Drop("", Door({{20, "rip"}}), User()),
       .after = Drop("", Door({{20, "GR"}}), User({{4, "Y"}})) + rec("rip", "R"), .status = 1},
      {.name = "mixed_case_rip", .args = {"/R"}, .before = Drop("", Door({{20, "RiP"}}), User()),
       .after = Drop("", Door({{20, "GR"}}), User({{4, "Y"}})) + rec("RiP", "R"), .status = 1},
      {.name = "rip_with_trailing_blank", .args = {"/R"}, .before = Drop("", Door({{20, "RIP "}}), User()),
       .after = Drop("", Door({{20, "RIP "}}), User()) + rec("RIP ", "R"), .status = 0},
      {.name = "rip_with_leading_blank", .args = {"/R"}, .before = Drop("", Door({{20, " RIP"}}), User()),
       .after = Drop("", Door({{20, " RIP"}}), User()) + rec(" RIP", "R"), .status = 0},
      {.name = "standard_graphics_already", .args = {"/R"}, .before = Drop("", Door({{20, "GR"}}), User()),
       .after = Drop("", Door({{20, "GR"}}), User()) + rec("GR", "R"), .status = 0},
      {.name = "user_lower_case_r", .args = {"/R"}, .before = Drop("", Door(), User({{4, "r"}})),
       .after = Drop("", Door({{20, "GR"}}), User({{4, "Y"}})) + rec("RIP", "r"), .status = 1},
      {.name = "user_r_with_blank", .args = {"/R"}, .before = Drop("", Door(), User({{4, "R "}})),
       .after = Drop("", Door({{20, "GR"}}), User({{4, "R "}})) + rec("RIP", "R "), .status = 1},
      {.name = "user_other_setting", .args = {"/R"}, .before = Drop("", Door(), User({{4, "N"}})),
       .after = Drop("", Door({{20, "GR"}}), User({{4, "N"}})) + rec("RIP", "N"), .status = 1},
  };
}

// DOOR.SYS line 36 into line 10, USERINFO.DAT line 15 into line 1, and the
// table slots that a shorter USERINFO.DAT leaves from DOOR.SYS.
std::vector<Case> AliasRows() {
  auto rec = [](const std::string& alias) {
    return Tree{File("QUELL.DAT", Record("", alias, "Joe Caller", "RIP", "R"))};
  };
  return {
      {.name = "empty_alias", .args = {"/A"}, .before = Drop("", Door({{36, ""}}), User()),
       .after = Drop("", Door({{36, ""}}), User()) + rec(""), .status = 0},
      {.name = "blank_alias", .args = {"/A"}, .before = Drop("", Door({{36, "   "}}), User()),
       .after = Drop("", Door({{36, "   "}}), User()) + rec("   "), .status = 0},
      {.name = "alias_with_blanks_kept", .args = {"/A"}, .before = Drop("", Door({{36, " Joe "}}), User()),
       .after = Drop("", Door({{10, " Joe "}, {36, " Joe "}}), User({{1, "UserAlias"}})) + rec(" Joe "), .status = 2},
      {.name = "tab_alias_counts", .args = {"/A"}, .before = Drop("", Door({{36, "\t"}}), User()),
       .after = Drop("", Door({{10, "\t"}, {36, "\t"}}), User({{1, "UserAlias"}})) + rec("\t"), .status = 2},
      {.name = "alias_with_comma_and_quote", .args = {"/A"}, .before = Drop("", Door({{36, "\"Doc\", Jr"}}), User()),
       .after = Drop("", Door({{10, "\"Doc\", Jr"}, {36, "\"Doc\", Jr"}}), User({{1, "UserAlias"}})) + rec("\"Doc\", Jr"),
       .status = 2},
      // Line 15 of a 10-line USERINFO.DAT is DOOR.SYS line 15 left in the table.
      {.name = "user_shorter_than_15_lines", .args = {"/A"}, .before = Drop("", Door(), User({}, 10)),
       .after = Drop("", Door({{10, "JoeAlias"}}), User({{1, "door line 15"}}, 10)) + rec("JoeAlias"), .status = 2},
      // From 36 lines on, USERINFO.DAT's own line 36 decides the second time.
      {.name = "user_own_blank_line_36", .args = {"/A"}, .before = Drop("", Door(), User({{36, "  "}}, 40)),
       .after = Drop("", Door({{10, "JoeAlias"}}), User({{36, "  "}}, 40)) + rec("JoeAlias"), .status = 2},
      {.name = "user_own_line_36_without_door_alias", .args = {"/A"},
       .before = Drop("", Door({{36, ""}}), User({{36, "Nick"}}, 40)),
       .after = Drop("", Door({{36, ""}}), User({{1, "UserAlias"}, {36, "Nick"}}, 40)) + rec(""), .status = 0},
  };
}

// Drop files that are short, missing, or not plain files; the record.
std::vector<Case> PresenceRows() {
  return {
      {.name = "door_of_30_lines", .args = {"/R /A"}, .before = Drop("", Door({}, 30), User()),
       .after = Drop("", Door({{20, "GR"}}, 30), User({{4, "Y"}})) +
                Tree{File("QUELL.DAT", Record("", "", "Joe Caller", "RIP", "R"))},
       .status = 1},
      {.name = "door_shorter_than_20_lines", .args = {"/R /A"}, .before = Drop("", Door({}, 15), User()),
       .after = Drop("", Door({}, 15), User()) + Tree{File("QUELL.DAT", Record("", "", "Joe Caller", "", "R"))},
       .status = 0},
      // No line 10 to name the caller: USERINFO.DAT's own name is recorded after the five.
      {.name = "door_shorter_than_10_lines", .args = {"/R /A"}, .before = Drop("", Door({}, 5), User()),
       .after = Drop("", Door({}, 5), User()) +
                Tree{File("QUELL.DAT", Record("", "", "", "", "R") + Lines({"USERINFO.DAT", "1:Joe Caller"}))},
       .status = 0},
      {.name = "missing_door", .args = {"/R /A"}, .keep = Drop("", std::nullopt, User()), .status = 0, .err = "quell: no DOOR.SYS in {ROOT}/: nothing to do\n"},
      {.name = "door_is_a_directory", .args = {"/R /A"}, .keep = Tree{Dir("DOOR.SYS")} + Drop("", std::nullopt, User()),
       .status = 0, .err = "quell: no DOOR.SYS in {ROOT}/: nothing to do\n"},
      {.name = "door_is_a_fifo", .args = {"/R /A"}, .keep = Tree{Fifo("DOOR.SYS")} + Drop("", std::nullopt, User()),
       .status = 0, .err = "quell: no DOOR.SYS in {ROOT}/: nothing to do\n"},
      {.name = "door_is_a_dangling_link", .args = {"/R /A"},
       .keep = Tree{Link("DOOR.SYS", "gone/DOOR.SYS")} + Drop("", std::nullopt, User()), .status = 0, .err = "quell: no DOOR.SYS in {ROOT}/: nothing to do\n"},
      {.name = "missing_user", .args = {"/R /A"}, .before = Drop("", Door(), std::nullopt),
       .after = Drop("", Door({{10, "JoeAlias"}, {20, "GR"}}), std::nullopt) +
                Tree{File("QUELL.DAT", Record("", "JoeAlias", "Joe Caller", "RIP", ""))},
       .status = 3},
      // Too short to tell whose it is: kept as it is.
      {.name = "existing_record_kept", .args = {"/R /A"}, .keep = {File("QUELL.DAT", "not a record")},
       .before = Std(), .after = Drop("", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})),
       .status = 3},
      // The first run's files: no graphics left to change, the alias again.
      {.name = "second_run", .args = {"/R /A"}, .keep = FirstRecord("", ""),
       .before = Drop("", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})),
       .after = Drop("", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})), .status = 2},
  };
}

// The text-line rules through a load and a save of DOOR.SYS.
std::vector<Case> LineRuleRows() {
  auto row = [](std::string name, std::string before, std::string after) {
    return Case{.name = std::move(name), .args = {"x"}, .before = {File("DOOR.SYS", std::move(before))},
                .after = {File("DOOR.SYS", std::move(after)), File("QUELL.DAT", kEmptyRecord)}};
  };
  // A lone CR comes back as CR LF, while a line ended by LF keeps its LF, so "a\n\rb\r\n" becomes
  // "a\n\r\nb\r\n". Ctrl-Z ends the file, and a line it cuts short is kept and given a line end.
  // The NUL row passes its length, 10, because a plain literal would stop at the first NUL.
  // Literals are split after \x1a since a hex escape takes in every hex digit that follows:
  // "\x1ac" would be one escape.
  return {
      row("crlf_lines_unchanged", "a\r\nb\r\n", "a\r\nb\r\n"),
      row("lone_cr_ends_a_line", "a\rb\r\n", "a\r\nb\r\n"),
      row("cr_cr_gives_an_empty_line", "a\r\r\nb\r\n", "a\r\n\r\nb\r\n"),
      row("lf_only_lines_kept", "a\nb\nc\n", "a\nb\nc\n"),
      row("lf_first_in_a_line", "\na\r\n", "\na\r\n"),
      row("lf_cr_is_two_line_ends", "a\n\rb\r\n", "a\n\r\nb\r\n"),
      row("lf_cr_cr_is_three_line_ends", "a\n\r\rb\r\n", "a\n\r\n\r\nb\r\n"),
      row("nul_bytes_dropped", std::string("a\0b\r\n\0c\0\r\n", 10), "ab\r\nc\r\n"),
      row("ctrl_z_inside_a_line", "a\r\nb\x1a" "c\r\nd\r\n", "a\r\nb\r\n"),
      row("ctrl_z_after_a_line_end", "a\r\n\x1a" "b\r\n", "a\r\n"),
      row("cr_then_ctrl_z", "a\r\x1a" "b", "a\r\n"),
      row("last_line_without_line_end", "a\r\nb", "a\r\nb\r\n"),
      row("empty_last_line_kept", "a\r\n\r\n", "a\r\n\r\n"),
      row("only_empty_lines", "\r\n\r\n\r\n", "\r\n\r\n\r\n"),
      row("other_bytes_unchanged", "\xff\x80\"x,\t \x01\r\n", "\xff\x80\"x,\t \x01\r\n"),
  };
}

// Sizes at the edge, empty files, and files that can't be rewritten: the
// trap ends the run with status 0 and nothing after the failure is written.
std::vector<Case> LimitRows() {
  // The longest line that still loads; line_too_long adds one byte to it to reach the failure.
  const std::string longest(32766, 'x');
  // This is 32,767 bytes in the file, one over the limit, but 16,000 + 16,766 = 32,766 once the
  // NUL is dropped. The row passes only if the length is counted after the drop.
  const std::string with_nul = std::string(16000, 'y') + '\0' + std::string(16766, 'y');
  // Limits are tried from both sides: 60 lines load and 61 fail. Failing rows put everything under
  // .keep, which also proves that no QUELL.DAT was left behind. That matters most in
  // read_only_user, where DOOR.SYS could have been written: the refusal has to come before the
  // record and DOOR.SYS are put in place. A Ctrl-Z as the first byte leaves nothing to read, so it
  // fails with the same code 62 as an empty file.
  return {
      {.name = "sixty_lines", .args = {"/R /A"}, .before = Drop("", Door({}, 60), User()),
       .after = Drop("", Door({{10, "JoeAlias"}, {20, "GR"}}, 60), User({{1, "UserAlias"}, {4, "Y"}})) +
                FirstRecord("", ""),
       .status = 3},
      {.name = "door_of_61_lines", .args = {"/R /A"}, .keep = Drop("", Door({}, 61), User()), .status = 0,
       .out = Banner(kUnexpected), .err = "quell: cannot read DOOR.SYS ({ROOT}/DOOR.SYS): more than 60 lines (code 9)\n"},
      // Nothing is put in place before the record exists: a USERINFO.DAT
      // that fails to load leaves DOOR.SYS as it was, and no record.
      {.name = "user_of_61_lines", .args = {"/R /A"}, .keep = Drop("", Door(), User({}, 61)), .status = 0,
       .out = Banner(kUnexpected), .err = "quell: cannot read USERINFO.DAT ({ROOT}/USERINFO.DAT): more than 60 lines (code 9)\n"},
      {.name = "longest_line", .args = {"/R /A"}, .before = Drop("", Door({{1, longest}}), User()),
       .after = Drop("", Door({{1, longest}, {10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})) +
                FirstRecord("", ""),
       .status = 3},
      {.name = "dropped_nul_not_counted", .args = {"/R"}, .before = Drop("", Door({{1, with_nul}}), std::nullopt),
       .after = Drop("", Door({{1, std::string(32766, 'y')}, {20, "GR"}}), std::nullopt) +
                Tree{File("QUELL.DAT", Record("", "JoeAlias", "Joe Caller", "RIP", ""))},
       .status = 1},
      {.name = "line_too_long", .args = {"/R /A"}, .keep = Drop("", Door({{1, longest + "x"}}), User()), .status = 0,
       .out = Banner(kUnexpected), .err = "quell: cannot read DOOR.SYS ({ROOT}/DOOR.SYS): a line is longer than 32,766 bytes (code 5)\n"},
      {.name = "empty_door", .args = {"/R /A"}, .keep = Drop("", "", User()), .status = 0, .out = Banner(kUnexpected), .err = "quell: cannot read DOOR.SYS ({ROOT}/DOOR.SYS): the file ends too soon (code 62)\n"},
      {.name = "door_starting_with_ctrl_z", .args = {"/R /A"}, .keep = Drop("", "\x1a" "a\r\n", User()), .status = 0,
       .out = Banner(kUnexpected), .err = "quell: cannot read DOOR.SYS ({ROOT}/DOOR.SYS): the file ends too soon (code 62)\n"},
      {.name = "read_only_door", .args = {"/R /A"}, .keep = {File("DOOR.SYS", Door(), 0444), File("USERINFO.DAT", User())},
       .status = 0, .out = Banner(kUnexpected), .err = "quell: cannot rewrite DOOR.SYS ({ROOT}/DOOR.SYS): the file is read-only (code 75)\n"},
      // The record can't be made: neither drop file changes.
      {.name = "record_name_is_a_directory", .args = {"/R /A"}, .keep = Tree{Dir("QUELL.DAT")} + Std(), .status = 0,
       .out = Banner(kUnexpected), .err = "quell: cannot rewrite QUELL.DAT ({ROOT}/QUELL.DAT): it is a directory (code 75)\n"},
      {.name = "read_only_user", .args = {"/R /A"}, .keep = {File("DOOR.SYS", Door()), File("USERINFO.DAT", User(), 0444)},
       .status = 0, .out = Banner(kUnexpected), .err = "quell: cannot rewrite USERINFO.DAT ({ROOT}/USERINFO.DAT): the file is read-only (code 75)\n"},
  };
}

// How the files are found and what the rewrite keeps of them.
std::vector<Case> FileRows() {
  // The contents after both edits, kept as plain strings so that rows can pair them with other
  // names, modes and locations than the usual ones.
  const std::string door = Door({{10, "JoeAlias"}, {20, "GR"}});
  const std::string user = User({{1, "UserAlias"}, {4, "Y"}});
  // Names match in any case, and the spelling on disk survives the rewrite. An exact match comes
  // first, then byte order: "Door.Sys" goes before "door.sys" because 'D' is 0x44 and 'd' is 0x64.
  // The file passed over is named on standard error, but a directory with a matching name is
  // skipped without a word. With a symbolic link the target is rewritten and keeps its own mode,
  // since a rename onto the link would replace it with a regular file.
  return {
      {.name = "permission_bits_kept", .args = {"/R /A"},
       .before = {File("DOOR.SYS", Door(), 0640), File("USERINFO.DAT", User(), 0600)},
       .after = Tree{File("DOOR.SYS", door, 0640), File("USERINFO.DAT", user, 0600)} + FirstRecord("", ""), .status = 3},
      {.name = "lower_case_names_kept", .args = {"/R /A"},
       .before = {File("door.sys", Door()), File("UserInfo.Dat", User())},
       .after = Tree{File("door.sys", door), File("UserInfo.Dat", user)} + FirstRecord("", ""), .status = 3},
      {.name = "record_in_other_case_kept", .args = {"/R /A"}, .keep = {File("quell.dat", "old")},
       .before = Std(), .after = Drop("", door, user), .status = 3},
      {.name = "exact_name_wins", .args = {"/R /A"}, .keep = {File("door.sys", "other\r\n")},
       .before = Std(), .after = Applied("", 1, 1, ""), .status = 3,
       .err = "quell: DOOR.SYS in {ROOT}/ is edited, not door.sys beside it: a door that reads door.sys sees no change\n"},
      {.name = "first_name_in_byte_order_wins", .args = {"/R /A"}, .keep = {File("door.sys", "other\r\n")},
       .before = {File("Door.Sys", Door()), File("USERINFO.DAT", User())},
       .after = Tree{File("Door.Sys", door), File("USERINFO.DAT", user)} + FirstRecord("", ""), .status = 3,
       .err = "quell: Door.Sys in {ROOT}/ is edited, not door.sys beside it: a door that reads door.sys sees no change\n"},
      {.name = "directory_never_hides_the_file", .args = {"/R /A"}, .keep = {Dir("Door.Sys")},
       .before = {File("door.sys", Door()), File("USERINFO.DAT", User())},
       .after = Tree{File("door.sys", door), File("USERINFO.DAT", user)} + FirstRecord("", ""), .status = 3},
      // A rename would split the two names: the file is rewritten in place.
      {.name = "hard_link_shares_the_rewrite", .args = {"/R /A"},
       .before = {File("DOOR.SYS", Door(), 0640), HardLink("other/door.lnk", "DOOR.SYS"), File("USERINFO.DAT", User())},
       .after = Tree{File("DOOR.SYS", door, 0640), File("other/door.lnk", door, 0640), File("USERINFO.DAT", user)} +
                FirstRecord("", ""),
       .status = 3},
      {.name = "symbolic_link_stays_a_link", .args = {"/R /A"}, .keep = {Link("DOOR.SYS", "data/door.real")},
       .before = {File("data/door.real", Door()), File("USERINFO.DAT", User())},
       .after = Tree{File("data/door.real", door), File("USERINFO.DAT", user)} + FirstRecord("", ""), .status = 3},
      {.name = "absolute_link_stays_a_link", .args = {"/R /A"}, .keep = {Link("USERINFO.DAT", "{ROOT}/data/u")},
       .before = {File("DOOR.SYS", Door(), 0600), File("data/u", User(), 0640)},
       .after = Tree{File("DOOR.SYS", door, 0600), File("data/u", user, 0640)} + FirstRecord("", ""), .status = 3},
  };
}

// The fixture is empty because a row carries everything its test needs; the class exists so that
// all the tables can share one test body.
class Apply : public testing::TestWithParam<Case> {};
TEST_P(Apply, Run) { CheckCase(GetParam()); }

// The prefix starts the test's name and RowName supplies its end, so row names must be unique
// within a table and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Switches, Apply, testing::ValuesIn(SwitchRows()), RowName);
// A prefix also selects one table by itself, as in --gtest_filter=Graphics/Apply.*
INSTANTIATE_TEST_SUITE_P(Graphics, Apply, testing::ValuesIn(GraphicsRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Alias, Apply, testing::ValuesIn(AliasRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Presence, Apply, testing::ValuesIn(PresenceRows()), RowName);
// GoogleTest calls the row functions while it is being initialized in main, after this file's
// constants such as kEmptyRecord have been constructed, so the rows can use them.
INSTANTIATE_TEST_SUITE_P(LineRules, Apply, testing::ValuesIn(LineRuleRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Limits, Apply, testing::ValuesIn(LimitRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Files, Apply, testing::ValuesIn(FileRows()), RowName);

}  // namespace
}  // namespace quell_test
