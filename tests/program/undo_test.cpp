// The undo commands seen from outside: which command a tail chooses, the
// lines each one puts back, the recorded directory, and the failures that
// they meet without the trap.
#include "rows.h"

namespace quell_test {
namespace {

// The default files after "/R /A", and what each command makes of them.
// The record holds no USERINFO.DAT name: both files get DOOR.SYS's.
const std::string kDoorDone = Door({{10, "JoeAlias"}, {20, "GR"}});
const std::string kUserDone = User({{1, "UserAlias"}, {4, "Y"}});
// Both files as the apply leaves them. The callers pass a subdirectory with its trailing slash, as
// in "node/".
Tree Done(const std::string& dir = "") { return Drop(dir, kDoorDone, kUserDone); }
Tree AllUndone(const std::string& dir = "") { return Drop(dir, Door(), User({{1, "Joe Caller"}})); }
Tree AliasUndone(const std::string& dir = "") {
  return Drop(dir, Door({{20, "GR"}}), User({{1, "Joe Caller"}, {4, "Y"}}));
}
Tree GraphicsUndone(const std::string& dir = "") { return Drop(dir, Door({{10, "JoeAlias"}}), User({{1, "UserAlias"}})); }

// Standard output after the banner when no record is found. The rows that expect this text set no
// exit status, unlike the rows with an Untrapped text, which expect 255.
const std::string kNoRecord = Fatal("Unable to find QUELL.DAT file.");
// The line on standard error for the same failure. {ROOT} is filled in by ExpectedStderr, because
// the sandbox gets a new path on each run.
const std::string kNoRecordHere = "quell: no QUELL.DAT in {ROOT}/: nothing to put back\n";

// In the current directory, no QUELL.CFG: the first record beside the files.
Case Cmd(std::string name, std::string tail, Tree after, bool record_kept) {
  // CheckCase lays keep + before and afterwards expects keep + after. A record placed in keep must
  // therefore survive byte for byte, while one placed in before must be gone, since after doesn't
  // list it. That is how one flag tells "/UA" and "/UR", which leave the record, from "/U", which
  // deletes it.
  return {.name = std::move(name), .args = {std::move(tail)}, .keep = record_kept ? FirstRecord("", "") : Tree{},
          .before = Done() + (record_kept ? Tree{} : FirstRecord("", "")), .after = std::move(after)};
}

// The rows pin down how a tail is matched: anywhere in the text, in either case, and by rank
// instead of by position. "/UR" wins over "/UA", and both win over "/U". As "/UA" and "/UR"
// themselves contain "/U", a program that looked for "/U" first would take each of them for undo
// all.
std::vector<Case> CommandRows() {
  return {
      Cmd("undo_all", "/U", AllUndone(), false),
      Cmd("undo_all_lower_case", "/u", AllUndone(), false),
      Cmd("undo_all_inside_a_word", "x/Uy", AllUndone(), false),
      Cmd("undo_alias", "/UA", AliasUndone(), true),
      Cmd("undo_alias_lower_case", "/ua", AliasUndone(), true),
      Cmd("undo_graphics", "/UR", GraphicsUndone(), true),
      Cmd("graphics_before_all", "/U /UR", GraphicsUndone(), true),
      Cmd("graphics_after_all", "/UR /U", GraphicsUndone(), true),
      Cmd("alias_before_all", "/U /UA", AliasUndone(), true),
      Cmd("alias_after_all", "/ua /u", AliasUndone(), true),
      Cmd("graphics_before_alias", "/UA /UR", GraphicsUndone(), true),
      Cmd("undo_before_apply", "/R /A /U", AllUndone(), false),
      // The state that "/UR" leaves: a second "/UR" changes nothing.
      {.name = "undo_graphics_again", .args = {"/UR"}, .keep = FirstRecord("", ""), .before = GraphicsUndone(),
       .after = GraphicsUndone()},
  };
}

// Values come back byte for byte, empty ones included.
std::vector<Case> ValueRows() {
  // A comma, double quotes, a tab, a blank and two bytes above 127. Reading the record as
  // comma-separated or quoted fields, or as 7-bit text, would change this value.
  const std::string odd_name = "Doe, \"J\"\t \x84\xff";
  auto rec = [](const std::string& name, const std::string& graphics, const std::string& user_graphics) {
    return Tree{File("QUELL.DAT", Record("", "JoeAlias", name, graphics, user_graphics))};
  };
  return {
      {.name = "odd_values_undo_all", .args = {"/U"}, .before = Done() + rec(odd_name, "  rip ", " r"),
       .after = Drop("", Door({{10, odd_name}, {20, "  rip "}}), User({{1, odd_name}, {4, " r"}}))},
      {.name = "odd_values_undo_alias", .args = {"/UA"}, .keep = rec(odd_name, "  rip ", " r"), .before = Done(),
       .after = Drop("", Door({{10, odd_name}, {20, "GR"}}), User({{1, odd_name}, {4, "Y"}}))},
      {.name = "empty_values_undo_all", .args = {"/U"}, .before = Done() + rec("", "", ""),
       .after = Drop("", Door({{10, ""}, {20, ""}}), User({{1, ""}, {4, ""}}))},
      {.name = "empty_values_undo_graphics", .args = {"/UR"}, .keep = rec("Joe Caller", "", ""), .before = Done(),
       .after = Drop("", Door({{10, "JoeAlias"}, {20, ""}}), User({{1, "UserAlias"}, {4, ""}}))},
      {.name = "lines_after_five_ignored", .args = {"/U"},
       .before = Done() + Tree{File("QUELL.DAT", Record("", "JoeAlias", "Joe Caller", "RIP", "R") + "x\r\ny\r\n")},
       .after = AllUndone()},
      // Line 20 of a 15-line DOOR.SYS is past its end: only line 10 reaches
      // it, and the record keeps the graphics.
      {.name = "short_door", .args = {"/U"}, .keep = FirstRecord("", ""),
       .before = Drop("", Door({{10, "JoeAlias"}}, 15), kUserDone), .after = Drop("", Door({}, 15), User({{1, "Joe Caller"}})),
       .err = "quell: DOOR.SYS in {ROOT}/ has 15 lines: line 20 not put back, QUELL.DAT kept\n"},
  };
}

// Lines that a drop file no longer has: a value put back there doesn't reach
// the file, so the record, its only copy, stays (even for "/U") and a line
// says which.  An empty value for such a line is no loss.
std::vector<Case> ShortFileRows() {
  // Goes into keep in the rows where some value finds no line, so even "/U" must leave it. Rows
  // that expect "/U" to delete the record put one into before instead.
  const Tree record = FirstRecord("", "");
  // The messages follow from the line count: 5 lines lack both 10 and 20, 19 lines lack only 20,
  // and a USERINFO.DAT of 3 lines lacks 4. Two missing lines share one message, with "lines" in
  // the plural.
  const std::string door_5 = "quell: DOOR.SYS in {ROOT}/ has 5 lines: lines 10 and 20 not put back, QUELL.DAT kept\n";
  const std::string door_19 = "quell: DOOR.SYS in {ROOT}/ has 19 lines: line 20 not put back, QUELL.DAT kept\n";
  const std::string user_3 = "quell: USERINFO.DAT in {ROOT}/ has 3 lines: line 4 not put back, QUELL.DAT kept\n";
  // A door kit's rewrite that cut DOOR.SYS short after the apply.
  const std::string cut_5 = Door({}, 5);
  const std::string cut_19 = Door({{10, "JoeAlias"}}, 19);
  const std::string user_cut_3 = User({{1, "UserAlias"}}, 3);
  return {
      {.name = "door_cut_to_5_lines_all", .args = {"/U"}, .keep = record, .before = Drop("", cut_5, kUserDone),
       .after = Drop("", cut_5, User({{1, "Joe Caller"}})), .err = door_5},
      {.name = "door_cut_to_19_lines_all", .args = {"/U"}, .keep = record, .before = Drop("", cut_19, kUserDone),
       .after = Drop("", Door({}, 19), User({{1, "Joe Caller"}})), .err = door_19},
      {.name = "door_cut_to_1_line_all", .args = {"/U"}, .keep = record, .before = Drop("", Door({}, 1), kUserDone),
       .after = Drop("", Door({}, 1), User({{1, "Joe Caller"}})),
       .err = "quell: DOOR.SYS in {ROOT}/ has 1 line: lines 10 and 20 not put back, QUELL.DAT kept\n"},
      {.name = "door_cut_short_without_user", .args = {"/U"}, .keep = record + Drop("", cut_5, std::nullopt),
       .err = door_5},
      {.name = "user_cut_to_3_lines_all", .args = {"/U"}, .keep = record, .before = Drop("", kDoorDone, user_cut_3),
       .after = Drop("", Door(), User({{1, "Joe Caller"}}, 3)), .err = user_3},
      {.name = "both_cut_short_all", .args = {"/U"}, .keep = record, .before = Drop("", cut_5, user_cut_3),
       .after = Drop("", cut_5, User({{1, "Joe Caller"}}, 3)), .err = door_5 + user_3},
      // Applied to a DOOR.SYS of 8 lines: lines 10, 20 and 36 were never
      // there, the record holds them empty, and "/U" is done.
      {.name = "door_of_8_lines_from_the_start_all", .args = {"/U"},
       .before = Drop("", Door({}, 8), User()) + Tree{File("QUELL.DAT", Record("", "", "", "", "R"))},
       .after = Drop("", Door({}, 8), User({{1, ""}}))},
      {.name = "empty_value_for_a_missing_line", .args = {"/U"}, .before = Drop("", cut_19, kUserDone) +
       Tree{File("QUELL.DAT", Record("", "JoeAlias", "Joe Caller", "", "R"))},
       .after = Drop("", Door({}, 19), User({{1, "Joe Caller"}}))},
      // "/UA" and "/UR" keep the record anyway, and say what they lost.
      {.name = "door_cut_to_5_lines_alias", .args = {"/UA"}, .keep = record, .before = Drop("", cut_5, kUserDone),
       .after = Drop("", cut_5, User({{1, "Joe Caller"}, {4, "Y"}})),
       .err = "quell: DOOR.SYS in {ROOT}/ has 5 lines: line 10 not put back, QUELL.DAT kept\n"},
      {.name = "door_cut_to_19_lines_alias", .args = {"/UA"}, .keep = record, .before = Drop("", cut_19, kUserDone),
       .after = Drop("", Door({}, 19), User({{1, "Joe Caller"}, {4, "Y"}}))},
      {.name = "door_cut_to_19_lines_graphics", .args = {"/UR"}, .keep = record + Drop("", cut_19, std::nullopt),
       .before = Drop("", std::nullopt, kUserDone), .after = Drop("", std::nullopt, User({{1, "UserAlias"}})),
       .err = door_19},
      {.name = "user_cut_to_3_lines_graphics", .args = {"/UR"}, .keep = record, .before = Drop("", kDoorDone, user_cut_3),
       .after = Drop("", Door({{10, "JoeAlias"}}), user_cut_3), .err = user_3},
      // The line names the directory that the record sent the undo to.
      {.name = "door_cut_short_in_the_recorded_directory", .env = {{"QUELL", "bbs"}}, .args = {"/U"},
       .keep = Tree{File("bbs/QUELL.CFG", Cfg("nodeA"))} + FirstRecord("nodeA/", "nodeB\\") + FirstRecord("nodeB/", "nodeB\\"),
       .before = Drop("nodeB/", cut_5, kUserDone), .after = Drop("nodeB/", cut_5, User({{1, "Joe Caller"}})),
       .err = "quell: QUELL.DAT in nodeA\\ ({ROOT}/nodeA/) sends the undo to nodeB\\ ({ROOT}/nodeB/), the drop "
              "directory of its line 1\n"
              "quell: DOOR.SYS in nodeB\\ ({ROOT}/nodeB/) has 5 lines: lines 10 and 20 not put back, QUELL.DAT kept\n"},
  };
}

// Line 1 of the record names the directory from then on.
std::vector<Case> DirectoryRows() {
  const Env bbs = {{"QUELL", "bbs"}};
  const Tree cfg_a = {File("bbs/QUELL.CFG", Cfg("nodeA"))};
  const Tree cfg_node = {File("bbs/QUELL.CFG", Cfg("node"))};
  const Tree rec_b_in_a = FirstRecord("nodeA/", "nodeB\\");
  const Tree rec_here_in_node = FirstRecord("node/", "");
  const std::string a_to_b = "quell: QUELL.DAT in nodeA\\ ({ROOT}/nodeA/) sends the undo to nodeB\\ ({ROOT}/nodeB/), the "
                             "drop directory of its line 1\n";
  const std::string node_to_here = "quell: QUELL.DAT in node\\ ({ROOT}/node/) sends the undo to {ROOT}/, the drop "
                                   "directory of its line 1\n";
  return {
      {.name = "directory_from_configuration", .env = bbs, .args = {"/U"}, .keep = cfg_node,
       .before = Done("node/") + FirstRecord("node/", "node\\"), .after = AllUndone("node/")},
      {.name = "recorded_directory_alias", .env = bbs, .args = {"/UA"}, .keep = cfg_a + Done("nodeA/") + rec_b_in_a,
       .before = Done("nodeB/"), .after = AliasUndone("nodeB/"), .err = a_to_b},
      {.name = "recorded_directory_graphics", .env = bbs, .args = {"/UR"}, .keep = cfg_a + Done("nodeA/") + rec_b_in_a,
       .before = Done("nodeB/"), .after = GraphicsUndone("nodeB/"), .err = a_to_b},
      // "/U" deletes the record of the recorded directory, not the one read.
      {.name = "recorded_directory_all", .env = bbs, .args = {"/U"}, .keep = cfg_a + Done("nodeA/") + rec_b_in_a,
       .before = Done("nodeB/") + Tree{File("nodeB/QUELL.DAT", "other")}, .after = AllUndone("nodeB/"), .err = a_to_b},
      {.name = "recorded_directory_without_record", .env = bbs, .args = {"/U"},
       .keep = cfg_a + Done("nodeA/") + rec_b_in_a, .before = Done("nodeB/"), .after = AllUndone("nodeB/"),
       .status = 255, .out = Banner(Untrapped("File not found")), .err = a_to_b + "quell: cannot delete nodeB\\QUELL.DAT ({ROOT}/nodeB/QUELL.DAT): No such file or directory (code 53)\n"},
      {.name = "empty_line_1_graphics", .env = bbs, .args = {"/UR"}, .keep = cfg_node + Done("node/") + rec_here_in_node,
       .before = Done(), .after = GraphicsUndone(), .err = node_to_here},
      {.name = "empty_line_1_all", .env = bbs, .args = {"/U"}, .keep = cfg_node + Done("node/") + rec_here_in_node,
       .before = Done() + Tree{File("QUELL.DAT", "here")}, .after = AllUndone(), .err = node_to_here},
      {.name = "recorded_mapped_drive", .env = {{"QUELL_DRIVE_C", "{ROOT}/c"}}, .args = {"/UR"},
       .keep = FirstRecord("", "C:\\NODE1\\"), .before = Done("c/node1/"), .after = GraphicsUndone("c/node1/"),
       .err = "quell: QUELL.DAT in {ROOT}/ sends the undo to C:\\NODE1\\ ({ROOT}/c/node1/), the drop directory of its "
              "line 1\n"},
      // A planted line 1 with ESC and BEL: the lines show them as \x1B and
      // \x07, the terminal the log is read on is never told to clear or ring.
      {.name = "control_bytes_in_line_1", .args = {"/U"},
       .keep = Done() + Tree{File("QUELL.DAT", Record("\x1b[2J\a", "JoeAlias", "Joe Caller", "RIP", "R"))},
       .status = 255, .out = Banner(Untrapped("Bad file name")),
       .err = "quell: QUELL.DAT in {ROOT}/ sends the undo to \\x1B[2J\\x07, the drop directory of its line 1\n"
              "quell: cannot look for \\x1B[2J\\x07DOOR.SYS: not a valid file name (code 64)\n"},
      // Other spellings of the directory the record was found in: no line.
      {.name = "recorded_directory_in_other_case", .env = bbs, .args = {"/UR"}, .keep = cfg_node +
       FirstRecord("node/", "NODE\\"), .before = Done("node/"), .after = GraphicsUndone("node/")},
      {.name = "recorded_directory_as_host_path", .env = bbs, .args = {"/UR"}, .keep = cfg_node +
       FirstRecord("node/", "{ROOT}/node/"), .before = Done("node/"), .after = GraphicsUndone("node/")},
  };
}

// Missing and short records, missing drop files, and untrapped failures.
std::vector<Case> FailureRows() {
  const Tree three = {File("QUELL.DAT", Lines({"", "JoeAlias", "Joe Caller"}))};
  const Tree four = {File("QUELL.DAT", Lines({"", "JoeAlias", "Joe Caller", "RIP"}))};
  const std::string past_end = Untrapped("Input past end of file");
  // Where a row lists the drop files in keep, the failure must come before anything is written.
  // The short records show this: the whole record that a command needs is read first, so no file
  // ends up half undone. In read_only_door the refused DOOR.SYS also leaves USERINFO.DAT as it
  // was, which fixes the order of the two rewrites. A DOOR.SYS of 61 lines is one over the limit
  // of 60 and is refused while being read.
  return {
      {.name = "no_record_all", .args = {"/U"}, .keep = Done(), .out = Banner(kNoRecord), .err = kNoRecordHere},
      {.name = "no_record_alias", .args = {"/UA"}, .keep = Done(), .out = Banner(kNoRecord), .err = kNoRecordHere},
      {.name = "no_record_graphics", .args = {"/UR"}, .keep = Done(), .out = Banner(kNoRecord), .err = kNoRecordHere},
      {.name = "no_record_in_the_configured_directory", .env = {{"QUELL", "bbs"}}, .args = {"/U"},
       .keep = Tree{File("bbs/QUELL.CFG", Cfg("node"))} + Done("node/") + FirstRecord("", ""), .out = Banner(kNoRecord),
       .err = "quell: no QUELL.DAT in node\\ ({ROOT}/node/): nothing to put back\n"},
      {.name = "no_record_in_a_missing_directory", .env = {{"QUELL", "bbs"}}, .args = {"/UA"},
       .keep = Tree{File("bbs/QUELL.CFG", Cfg("gone"))} + Done() + FirstRecord("", ""), .out = Banner(kNoRecord),
       .err = "quell: no QUELL.DAT in gone\\ ({ROOT}/gone/) (no such directory): nothing to put back\n"},
      {.name = "record_in_other_case", .args = {"/U"}, .before = Done() + Tree{File("quell.dat", Record("", "JoeAlias",
       "Joe Caller", "RIP", "R"))}, .after = AllUndone()},
      {.name = "three_line_record_alias", .args = {"/UA"}, .keep = three, .before = Done(), .after = AliasUndone()},
      {.name = "three_line_record_all", .args = {"/U"}, .keep = three + Done(), .status = 255, .out = Banner(past_end), .err = "quell: cannot read QUELL.DAT ({ROOT}/QUELL.DAT): the file ends too soon (code 62)\n"},
      {.name = "three_line_record_graphics", .args = {"/UR"}, .keep = three + Done(), .status = 255,
       .out = Banner(past_end), .err = "quell: cannot read QUELL.DAT ({ROOT}/QUELL.DAT): the file ends too soon (code 62)\n"},
      {.name = "four_line_record_all", .args = {"/U"}, .keep = four + Done(), .status = 255, .out = Banner(past_end), .err = "quell: cannot read QUELL.DAT ({ROOT}/QUELL.DAT): the file ends too soon (code 62)\n"},
      {.name = "empty_record_alias", .args = {"/UA"}, .keep = Tree{File("QUELL.DAT", "")} + Done(), .status = 255,
       .out = Banner(past_end), .err = "quell: cannot read QUELL.DAT ({ROOT}/QUELL.DAT): the file ends too soon (code 62)\n"},
      // No DOOR.SYS: "/U" stops at once and keeps the record; the others
      // still put USERINFO.DAT back.
      {.name = "all_without_door", .args = {"/U"}, .keep = FirstRecord("", "") + Drop("", std::nullopt, kUserDone), .err = "quell: no DOOR.SYS in {ROOT}/: nothing to do\n"},
      {.name = "alias_with_only_user", .args = {"/UA"}, .keep = FirstRecord("", ""),
       .before = Drop("", std::nullopt, kUserDone), .after = Drop("", std::nullopt, User({{1, "Joe Caller"}, {4, "Y"}}))},
      {.name = "graphics_with_only_user", .args = {"/UR"}, .keep = FirstRecord("", ""),
       .before = Drop("", std::nullopt, kUserDone), .after = Drop("", std::nullopt, User({{1, "UserAlias"}}))},
      {.name = "all_without_user", .args = {"/U"}, .before = Drop("", kDoorDone, std::nullopt) + FirstRecord("", ""),
       .after = Drop("", Door(), std::nullopt)},
      // The drop files are put back before the delete is refused.
      {.name = "read_only_record", .args = {"/U"}, .keep = {File("QUELL.DAT", Record("", "JoeAlias", "Joe Caller",
       "RIP", "R"), 0444)}, .before = Done(), .after = AllUndone(), .status = 255,
       .out = Banner(Untrapped("Path/File access error")), .err = "quell: cannot delete QUELL.DAT ({ROOT}/QUELL.DAT): the file is read-only (code 75)\n"},
      {.name = "read_only_door", .args = {"/UR"}, .keep = FirstRecord("", "") + Tree{File("DOOR.SYS", kDoorDone, 0444),
       File("USERINFO.DAT", kUserDone)}, .status = 255, .out = Banner(Untrapped("Path/File access error")), .err = "quell: cannot rewrite DOOR.SYS ({ROOT}/DOOR.SYS): the file is read-only (code 75)\n"},
      {.name = "door_of_61_lines", .args = {"/U"}, .keep = FirstRecord("", "") + Drop("", Door({}, 61), kUserDone),
       .status = 255, .out = Banner(Untrapped("Subscript out of range")), .err = "quell: cannot read DOOR.SYS ({ROOT}/DOOR.SYS): more than 60 lines (code 9)\n"},
  };
}

// An empty fixture is enough, since each row carries its own files, arguments and expectations,
// and CheckCase makes a new sandbox for it.
class Undo : public testing::TestWithParam<Case> {};
TEST_P(Undo, Run) { CheckCase(GetParam()); }

// The first argument becomes the prefix of the test names and must differ between instantiations
// of the same fixture. Within one table googletest also needs every row to have its own name.
INSTANTIATE_TEST_SUITE_P(Commands, Undo, testing::ValuesIn(CommandRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Values, Undo, testing::ValuesIn(ValueRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Directory, Undo, testing::ValuesIn(DirectoryRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Failures, Undo, testing::ValuesIn(FailureRows()), RowName);
INSTANTIATE_TEST_SUITE_P(ShortFiles, Undo, testing::ValuesIn(ShortFileRows()), RowName);

// A record kept for lines a drop file lacked still works once the file is
// whole again: the next "/U" puts everything back and deletes it.
struct Repair {
  // Used as the suffix of the test name, so it has to be unique among the values and made of
  // letters, digits and underscores.
  std::string name;
  Tree broken;      // the drop files that "/U" meets first
  std::string err;  // what that run says of them
};
// Without this overload googletest would print a failing parameter as raw bytes.
void PrintTo(const Repair& r, std::ostream* os) { *os << r.name; }

class RepairedThenUndone : public testing::TestWithParam<Repair> {};

// Two runs in one sandbox, which CheckCase can't express: the second run depends on the record
// that the first one left on disk.
TEST_P(RepairedThenUndone, SecondUndoPutsEverythingBack) {
  Sandbox box;
  // The record is laid only here. The later Lay call doesn't bring it back, so the second undo
  // works with what the first one kept.
  box.Lay(GetParam().broken + FirstRecord("", ""));
  const Sandbox::Result first = box.Run({}, {"/U"}, std::nullopt, "");
  // Values that found no line are reported on standard error but don't make the run fail.
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, ExpectedStderr(box, GetParam().err));
  // Fatal where the other checks are not, because ReadFile below throws when the record is
  // missing.
  ASSERT_TRUE(Exists(box.root() + "/QUELL.DAT")) << "the record went with values that found no line";
  // The record must be unchanged, not merely present: a run that struck out the values already
  // restored would leave the second "/U" too little to work with.
  ExpectSameBytes("QUELL.DAT after the first /U", ReadFile(box.root() + "/QUELL.DAT"),
                  Record("", "JoeAlias", "Joe Caller", "RIP", "R"));
  // Lay truncates and rewrites the two drop files and removes nothing, so QUELL.DAT stays in
  // place. The name that the first run restored is overwritten with the alias again, which gives
  // the second run every line to put back.
  box.Lay(Done());  // the files whole again, as the door left them
  const Sandbox::Result second = box.Run({}, {"/U"}, std::nullopt, "");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  ExpectOutput(second.out, Banner());
  // AllUndone lists no QUELL.DAT, so a record that outlived the second run is reported as an
  // unexpected file.
  ExpectTree(box, AllUndone());
}

// Each err text must match the file built beside it: 5 lines lose 10 and 20, 19 lines lose 20, and
// 3 lines of USERINFO.DAT lose 4. The prefix ShortFiles may be used again here because it belongs
// to another fixture.
INSTANTIATE_TEST_SUITE_P(
    ShortFiles, RepairedThenUndone,
    testing::Values(Repair{"door_of_5_lines", Drop("", Door({}, 5), kUserDone),
                           "quell: DOOR.SYS in {ROOT}/ has 5 lines: lines 10 and 20 not put back, QUELL.DAT kept\n"},
                    Repair{"door_of_19_lines", Drop("", Door({{10, "JoeAlias"}}, 19), kUserDone),
                           "quell: DOOR.SYS in {ROOT}/ has 19 lines: line 20 not put back, QUELL.DAT kept\n"},
                    Repair{"user_of_3_lines", Drop("", kDoorDone, User({{1, "UserAlias"}}, 3)),
                           "quell: USERINFO.DAT in {ROOT}/ has 3 lines: line 4 not put back, QUELL.DAT kept\n"}),
    [](const testing::TestParamInfo<Repair>& p) { return p.param.name; });

}  // namespace
}  // namespace quell_test
