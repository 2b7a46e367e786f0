// QUELL.CFG seen from outside: where it is found, what its line 4 makes of
// the drop directory, its options and its conference list, and the failures
// of its path and of the file itself.
#include <cctype>
#include <filesystem>

#include "rows.h"

namespace quell_test {
namespace {

// The value is relative, so it counts from the directory the run starts in; rows that use it lay
// their files under bbs/.
const Env kBbs = {{"QUELL", "bbs"}};
const Env kDriveC = {{"QUELL", "bbs"}, {"QUELL_DRIVE_C", "{ROOT}/c"}};

// dir is joined to the name as it stands, so it must end in a slash; "" lays the file in the
// current directory.
Tree CfgIn(const std::string& dir, const std::string& content) { return {File(dir + "QUELL.CFG", content)}; }

// The drop files of node/ after a run, with DOOR.SYS line edits of the row
// (line 24 only, so the record stays the first one).
Tree NodeAfter(const Edits& door_edits, bool alias, bool graphics) {
  return Applied("node/", alias, graphics, "node\\", door_edits);
}

// QUELL=bbs, bbs/QUELL.CFG with line 4 "node" and the entries, and the
// default drop files in node/ (DOOR.SYS line 24 edited by the row).
Case Opt(std::string name, std::vector<std::string> entries, Args args, bool alias, bool graphics, int status,
         Edits door = {}) {
  return {.name = std::move(name), .env = kBbs, .args = std::move(args), .keep = CfgIn("bbs/", Cfg("node", entries)),
          .before = Drop("node/", Door(door), User()), .after = NodeAfter(door, alias, graphics), .status = status};
}

// Where QUELL.CFG is looked for.
std::vector<Case> FindRows() {
  const Tree node = Drop("node/", Door(), User());
  // Alias and graphics both applied, which is why the rows that expect this tree have status 3 (2
  // + 1).
  const Tree done = Applied("node/", 1, 1, "node\\");
  // With R and A in the file and no switches on the command line, status 3 shows that this very
  // file was found and read.
  const std::string ra = Cfg("node", {"R", "A"});
  // A run that must not find bbs/QUELL.CFG: the switch edits the files of
  // the current directory and node/ stays as it was.
  // Where QUELL names a directory, a line says where the file was looked for.
  auto not_found = [&](std::string name, Env env, Tree cfg, std::string err) {
    return Case{.name = std::move(name), .env = std::move(env), .args = {"/R"}, .keep = cfg + node,
                .before = Drop("", Door(), User()), .after = Applied("", 0, 1, ""), .status = 1, .err = std::move(err)};
  };
  return {
      {.name = "unset_means_current_directory", .keep = CfgIn("", ra), .before = node, .after = done, .status = 3},
      {.name = "empty_means_current_directory", .env = {{"QUELL", ""}}, .keep = CfgIn("", ra), .before = node,
       .after = done, .status = 3},
      {.name = "relative_directory", .env = kBbs, .keep = CfgIn("bbs/", ra), .before = node, .after = done, .status = 3},
      {.name = "final_backslash", .env = {{"QUELL", "bbs\\"}}, .keep = CfgIn("bbs/", ra), .before = node, .after = done,
       .status = 3},
      {.name = "absolute_host_directory", .env = {{"QUELL", "{ROOT}/bbs"}}, .keep = CfgIn("bbs/", ra), .before = node,
       .after = done, .status = 3},
      {.name = "names_in_other_case", .env = {{"QUELL", "BBS"}}, .keep = {File("bbs/quell.cfg", ra)}, .before = node,
       .after = done, .status = 3},
      {.name = "from_a_subdirectory", .env = {{"QUELL", "..\\bbs"}}, .keep = CfgIn("bbs/", Cfg("..\\node", {"R", "A"})) +
       Tree{Dir("run")}, .before = node, .after = Applied("node/", 1, 1, "..\\node\\"), .status = 3, .out = Banner(), .cwd = "run"},
      {.name = "mapped_drive", .env = {{"QUELL", "C:\\BBS"}, {"QUELL_DRIVE_C", "{ROOT}/c"}},
       .keep = CfgIn("c/bbs/", Cfg("C:\\NODE1", {"R", "A"})), .before = Drop("c/node1/", Door(), User()),
       .after = Applied("c/node1/", 1, 1, "C:\\NODE1\\"), .status = 3},
      // The blank stays in the path: "bbs \QUELL.CFG" is another directory.
      {.name = "value_ending_in_blank", .env = {{"QUELL", "bbs "}},
       .keep = CfgIn("bbs /", ra) + CfgIn("bbs/", Cfg("node")), .before = node, .after = done, .status = 3},
      not_found("value_ending_in_blank_is_not_trimmed", {{"QUELL", "bbs "}}, CfgIn("bbs/", ra),
                "quell: no QUELL.CFG in bbs \\ ({ROOT}/bbs /) (no such directory)\n"),
      not_found("lower_case_variable_name", {{"quell", "bbs"}}, CfgIn("bbs/", ra), ""),
      not_found("configuration_is_a_directory", kBbs, {Dir("bbs/QUELL.CFG")},
                "quell: no QUELL.CFG in bbs\\ ({ROOT}/bbs/) (QUELL.CFG is a directory)\n"),
      not_found("wildcard_in_the_directory", {{"QUELL", "b?s"}}, CfgIn("bbs/", ra),
                "quell: no QUELL.CFG in b?s\\ ({ROOT}/b?s/) (no such directory)\n"),
      not_found("no_such_file", kBbs, {File("bbs/QUELL.INI", ra)},
                "quell: no QUELL.CFG in bbs\\ ({ROOT}/bbs/) (no such file)\n"),
      not_found("no_such_directory", {{"QUELL", "{ROOT}/srv/node3"}}, {Dir("srv")},
                "quell: no QUELL.CFG in {ROOT}/srv/node3/ (no such directory)\n"),
      not_found("a_file_on_the_way", {{"QUELL", "bbs\\node3"}}, {File("bbs", ra)},
                "quell: no QUELL.CFG in bbs\\node3\\ ({ROOT}/bbs/node3/) (not a directory)\n"),
      not_found("a_file_named_as_the_directory", {{"QUELL", "bbs"}}, {File("bbs", ra)},
                "quell: no QUELL.CFG in bbs\\ ({ROOT}/bbs/) (not a directory)\n"),
      not_found("configuration_is_a_fifo", kBbs, {Fifo("bbs/QUELL.CFG")},
                "quell: no QUELL.CFG in bbs\\ ({ROOT}/bbs/) (QUELL.CFG is no plain file)\n"),
      not_found("empty_value_and_switches", {{"QUELL", ""}}, CfgIn("bbs/", ra), ""),
      // Before the trap: the untrapped report, ahead of the banner.
      {.name = "unmapped_drive", .env = {{"QUELL", "Q:\\BBS"}}, .keep = CfgIn("bbs/", ra) + node, .status = 255,
       .out = NoBanner(Untrapped("Device unavailable")), .err = "quell: cannot look for Q:\\BBS\\QUELL.CFG: no such drive (code 68)\n"},
      {.name = "digit_for_a_drive", .env = {{"QUELL", "1:\\BBS"}}, .keep = CfgIn("bbs/", ra) + node, .status = 255,
       .out = NoBanner(Untrapped("Device unavailable")), .err = "quell: cannot look for 1:\\BBS\\QUELL.CFG: no such drive (code 68)\n"},
      {.name = "three_lines", .env = kBbs, .keep = CfgIn("bbs/", Lines({"a", "b", "node"})) + node, .status = 255,
       .out = NoBanner(Untrapped("Input past end of file")), .err = "quell: cannot read bbs\\QUELL.CFG ({ROOT}/bbs/QUELL.CFG): the file ends too soon (code 62)\n"},
      {.name = "empty_file", .env = kBbs, .keep = CfgIn("bbs/", "") + node, .status = 255,
       .out = NoBanner(Untrapped("Input past end of file")), .err = "quell: cannot read bbs\\QUELL.CFG ({ROOT}/bbs/QUELL.CFG): the file ends too soon (code 62)\n"},
  };
}

// Line 4: the drop directory.
std::vector<Case> DirectoryRows() {
  const Tree node = Drop("node/", Door(), User());
  auto row = [&](std::string name, std::string line4, std::string record_dir) {
    return Case{.name = std::move(name), .env = kBbs, .keep = CfgIn("bbs/", Cfg(line4, {"R", "A"})), .before = node,
                .after = Applied("node/", 1, 1, record_dir), .status = 3};
  };
  auto drive = [](std::string name, std::string line4, std::string dir, std::string record_dir) {
    return Case{.name = std::move(name), .env = kDriveC, .keep = CfgIn("bbs/", Cfg(line4, {"R", "A"})),
                .before = Drop(dir, Door(), User()), .after = Applied(dir, 1, 1, record_dir), .status = 3};
  };
  auto trapped = [&](std::string name, std::string line4, std::string message, std::string err) {
    return Case{.name = std::move(name), .env = kDriveC, .keep = CfgIn("bbs/", Cfg(line4, {"R", "A"})) + node,
                .status = 0, .out = Banner(Fatal(message)), .err = std::move(err)};
  };
  return {
      row("without_backslash", "node", "node\\"),
      row("with_backslash", "node\\", "node\\"),
      row("trailing_blanks_removed", "node   ", "node\\"),
      row("slash_separator", "./node", "./node\\"),
      row("host_absolute", "{ROOT}/node", "{ROOT}/node\\"),
      drive("drive_root", "C:", "c/", "C:\\"),
      drive("drive_root_with_backslash", "C:\\", "c/", "C:\\"),
      drive("drive_directory", "C:\\NODE1", "c/node1/", "C:\\NODE1\\"),
      drive("lower_case_drive_letter", "c:\\node1", "c/node1/", "c:\\node1\\"),
      // QUELL.CFG goes through the same line rules as the drop files.
      {.name = "nul_dropped_from_line_4", .env = kBbs, .keep = CfgIn("bbs/", Cfg(std::string("no\0de", 5), {"R", "A"})),
       .before = node, .after = Applied("node/", 1, 1, "node\\"), .status = 3},
      {.name = "missing_directory", .env = kBbs, .keep = CfgIn("bbs/", Cfg("nowhere", {"R", "A"})) + node, .status = 0, .err = "quell: no DOOR.SYS in nowhere\\ ({ROOT}/nowhere/) (no such directory): nothing to do\n"},
      // A search finds no directory by a pattern: DOOR.SYS is simply not there.
      {.name = "wildcard_in_directory", .env = kBbs, .keep = CfgIn("bbs/", Cfg("nod?", {"R", "A"})) + node, .status = 0,
       .err = "quell: no DOOR.SYS in nod?\\ ({ROOT}/nod?/) (no such directory): nothing to do\n"},
      trapped("unmapped_drive", "D:\\NODE", "The drive you named is unavailable.",
              "quell: cannot look for D:\\NODE\\DOOR.SYS: no such drive (code 68)\n"),
      trapped("semicolon", "no;de", "The drive name you specified was not correct.",
              "quell: cannot look for no;de\\DOOR.SYS: not a valid file name (code 64)\n"),
      // The diagnostic shows the tab it quotes as \x09.
      trapped("tab", "no\tde", "The drive name you specified was not correct.",
              "quell: cannot look for no\\x09de\\DOOR.SYS: not a valid file name (code 64)\n"),
      trapped("leading_blank", " node", "The drive name you specified was not correct.",
              "quell: cannot look for  node\\DOOR.SYS: not a valid file name (code 64)\n"),
  };
}

// Lines 5 on: options and conference numbers (DOOR.SYS line 24 is "5").
std::vector<Case> OptionRows() {
  return {
      Opt("both_options", {"R", "A"}, {}, 1, 1, 3),
      Opt("options_in_lower_case_with_blanks", {"  r  ", " a"}, {}, 1, 1, 3),
      Opt("graphics_option", {"R"}, {}, 0, 1, 1),
      Opt("alias_option", {"a"}, {}, 1, 0, 2),
      Opt("exactly_four_lines", {}, {}, 0, 0, 0),
      Opt("both_letters_on_one_line", {"RA"}, {}, 0, 0, 0),
      Opt("letters_with_a_blank_between", {"R A"}, {}, 0, 0, 0),
      Opt("switch_written_in_the_file", {"/R", "/A"}, {}, 0, 0, 0),
      Opt("tab_is_not_a_blank", {"\tR"}, {}, 0, 0, 0),
      Opt("options_after_a_lone_lf", {"R\nA"}, {}, 1, 1, 3),
      Opt("ctrl_z_ends_the_file", {"\x1a" "R", "A"}, {}, 0, 0, 0),
      Opt("options_after_a_lone_cr", {"R\rA"}, {}, 1, 1, 3),
      Opt("empty_lines_ignored", {"", "   ", "R"}, {}, 0, 1, 1),
      Opt("switch_overrides_options", {"R", "A"}, {"/A"}, 1, 0, 2),
      Opt("words_override_options", {"R", "A"}, {"x"}, 0, 0, 0),
      Opt("switches_keep_the_conference_list", {"7"}, {"/A"}, 0, 0, 0),
      Opt("switches_with_matching_conference", {"7", "5"}, {"/A"}, 1, 0, 2),
      // The entry of every extra drop file is no option, and without one of
      // those files there it changes nothing more than the options do.
      Opt("every_entry_is_no_option", {"*"}, {}, 0, 0, 0),
      Opt("every_entry_without_listed_files", {"R", " * ", "A"}, {}, 1, 1, 3),
      Opt("every_entry_with_switches_and_no_listed_files", {"*"}, {"/R"}, 0, 1, 1),
  };
}

std::vector<Case> ConferenceRows() {
  return {
      Opt("conference_matches", {"A", "5"}, {}, 1, 0, 2),
      Opt("conference_before_option", {"5", "A"}, {}, 1, 0, 2),
      Opt("conference_differs", {"A", "7"}, {}, 0, 0, 0),
      Opt("conference_limits_only_the_alias", {"R", "A", "7"}, {}, 0, 1, 1),
      Opt("leading_zero", {"A", "05"}, {}, 0, 0, 0),
      Opt("entry_blanks_trimmed", {"A", "  5  "}, {}, 1, 0, 2),
      Opt("entry_compared_whole", {"A", "5 7"}, {}, 0, 0, 0),
      Opt("entry_not_a_number_is_no_list", {"A", "x5"}, {}, 1, 0, 2),
      Opt("line_24_trailing_blanks", {"A", "5"}, {}, 1, 0, 2, {{24, "5  "}}),
      Opt("line_24_leading_blank", {"A", "5"}, {}, 0, 0, 0, {{24, " 5"}}),
      Opt("entry_upper_cased", {"A", "5a"}, {}, 1, 0, 2, {{24, "5A"}}),
      Opt("line_24_not_upper_cased", {"A", "5a"}, {}, 0, 0, 0, {{24, "5a"}}),
      Opt("compared_as_text", {"A", "5.0"}, {}, 0, 0, 0),
      // Nor a conference number: the alias goes in everywhere.
      Opt("every_entry_is_no_conference", {"A", "*"}, {}, 1, 0, 2),
  };
}

// The fixture holds nothing, as each Case carries its whole setup and expectation; the four suites
// below share the one test body.
class Config : public testing::TestWithParam<Case> {};
TEST_P(Config, Run) { CheckCase(GetParam()); }

// GoogleTest wants parameter names unique within one instantiation. The prefixes allow the same
// row name in two tables, as with unmapped_drive in FindRows and DirectoryRows.
INSTANTIATE_TEST_SUITE_P(Find, Config, testing::ValuesIn(FindRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Directory, Config, testing::ValuesIn(DirectoryRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Options, Config, testing::ValuesIn(OptionRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Conference, Config, testing::ValuesIn(ConferenceRows()), RowName);

// An empty line 4 is the root of the current drive, the host root here: the
// files of the current directory are not the ones edited.
TEST(ConfigRoot, EmptyLine4IsNotTheCurrentDirectory) {
  // The host root lies outside the test's own directory, so the test can't lay it out or restore
  // it. It has to look there before the run, because a DOOR.SYS in the root would be found and
  // could be edited.
  for (const auto& entry : std::filesystem::directory_iterator("/")) {
    std::string name = entry.path().filename().string();
    // The program finds names in any case, as names_in_other_case shows, so "Door.Sys" must count
    // too. The cast is needed because std::tolower is undefined for a negative char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // GTEST_SKIP returns from the test body, so the program is not run at all in that case.
    if (name == "door.sys") GTEST_SKIP() << "skipped: the host root holds a " << entry.path() << " of its own";
  }
  CheckCase({.name = "empty_line_4", .keep = CfgIn("", Cfg("", {"R", "A"})) + Drop("", Door(), User()), .status = 0,
             .err = "quell: no DOOR.SYS in /: nothing to do\n"});
}

}  // namespace
}  // namespace quell_test
