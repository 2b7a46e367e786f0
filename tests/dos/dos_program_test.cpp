// QUELL.EXE under DOSBox, or on FreeDOS in qemu (QUELL_TEST_DOS_RUNNER
// names freedos-run): the whole program, case by case, as DOS runs it.
//
// Every row is laid out in its own scratch tree first; then all rows run in
// one batch of the runner (one DOSBox start; one FreeDOS boot a row), and
// each test compares its row's exit status, standard output and tree with
// what the row expects.  A row's QUELL_DRIVE_X names the host directory of
// drive X:; without one, the row's current directory is drive C:.
//
// The rows of tests/program run under both as well (dos_shared_rows and
// freedos_shared_rows in CMakeLists.txt, which names those DOS can't
// express and why); these are the rows of DOS's own, the console rows and
// the runner's own tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "harness.h"
#include "rows.h"

namespace quell_test {
namespace {

namespace fs = std::filesystem;

const std::string kUnexpected = Fatal("An unexpected FATAL error has occurred.");
const Env kDriveC = {{"QUELL_DRIVE_C", "{ROOT}"}};
// DOS_CD_X=\DIR in a row's environment: drive X's current directory, made
// so in DOS before the run (no variable).
const std::string kDriveDirectory = "DOS_CD_";
// DOS_READONLY_X=1: drive X's disk is write-protected (freedos-run only:
// DOSBox has no such disk).
const std::string kReadOnlyDrive = "DOS_READONLY_";

// The launcher of DOS runs: dosbox-run, or the one QUELL_TEST_DOS_RUNNER
// names (freedos-run: the same cases on a real DOS kernel).
std::string Runner() {
  const char* chosen = std::getenv("QUELL_TEST_DOS_RUNNER");
  return chosen && *chosen ? chosen : QUELL_DOS_RUNNER;
}

Env With(Env env, const std::string& name, const std::string& value) {
  env.emplace_back(name, value);
  return env;
}

// --- the rows ---------------------------------------------------------------------

// The example BBS of the README: node 1 on drive C:, QUELL.CFG with R, A and
// the conferences 1 and 5.
Tree Node1(std::optional<std::string> door = Door(), std::optional<std::string> user = User()) {
  return Tree{File("BBS/NODE1/QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"R", "A", "1", "5"}))} +
         Drop("BBS/NODE1/", std::move(door), std::move(user));
}
const Env kNode1 = With(kDriveC, "QUELL", "C:\\BBS\\NODE1");
const std::string kNode1Dir = "C:\\BBS\\NODE1\\";
// The lines DOS's --check starts with on node 1 as laid out (QUELL.CFG of
// `config_lines` lines), up to the apply it foretells.
std::string Node1CheckStart(int config_lines) {
  return "QUELL.CFG: C:\\BBS\\NODE1\\QUELL.CFG, " + std::to_string(config_lines) +
         " lines\r\n"
         "drop directory: C:\\BBS\\NODE1\\\r\n"
         "DOOR.SYS: C:\\BBS\\NODE1\\DOOR.SYS, 52 lines, CR LF\r\n"
         "  door reads: 10, 20\r\n"
         "USERINFO.DAT: C:\\BBS\\NODE1\\USERINFO.DAT, 18 lines, CR LF\r\n"
         "  door reads: 1, 4\r\n"
         "apply: DOOR.SYS 20 RIP->GR, 10; USERINFO 4 R->Y, 1, status 3\r\n";
}

const std::string kUsage = UsageScreen();

// "C:\" and n directories of eight letters, ending in a backslash.
std::string LongPath(int n) {
  std::string path = "C:\\";
  for (int i = 0; i < n; ++i) path += "ABCDEFGH\\";
  return path;
}

// The file made `size` bytes long by NUL bytes before its last line end,
// where the line rules drop them.
std::string PaddedWithNul(const std::string& file, std::size_t size) {
  return file.substr(0, file.size() - 2) + std::string(size - file.size(), '\0') + "\r\n";
}

// DOS's own side of the rows that tests/program shares with every build
// (they run under DOSBox too: dos_shared_rows): drive letters, the 8.3
// form, the 129-character path, the memory of a real-mode program, DOSBox's
// NUL device and the upper-case names DOS writes.
std::vector<Case> DosRows() {
  const std::string big_line = std::string(30000, 'x') + "\r\n";
  // Every line but the ones an apply reads made 1,000 bytes long: 52 KB.
  const Edits long_lines = [] {
    Edits edits;
    for (int n = 1; n <= 52; ++n)
      if (n != 10 && n != 20 && n != 24 && n != 36) edits.emplace_back(n, std::string(1000, 'x'));
    return edits;
  }();
  const std::string door = Door();
  const std::string rest = door.substr(door.find("\r\n") + 2);
  const Tree cfg{File("BBS/NODE1/QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"R", "A", "1", "5"}))};
  const Env bbs = {{"QUELL", "bbs"}};
  const Tree node = Drop("node/", Door(), User());
  const std::string ra = Cfg("node", {"R", "A"});
  return {
      // The README's door: QUELL=C:\BBS\NODE1, then QUELL /U.
      {.name = "node1_from_the_configuration", .env = kNode1, .keep = cfg, .before = Node1(),
       .after = Applied("BBS/NODE1/", 1, 1, kNode1Dir), .status = 3, .out = Banner()},
      {.name = "undo_node1", .env = kNode1, .args = {"/U"}, .keep = cfg,
       .before = Applied("BBS/NODE1/", 1, 1, kNode1Dir),
       .after = Drop("BBS/NODE1/", Door(), User({{1, "Joe Caller"}})), .status = 0, .out = Banner()},
      // A DOOR.SYS cut short after the apply: "/U" puts back what has a line
      // and keeps QUELL.DAT, the only copy of the rest.  One that never had
      // those lines leaves nothing in the record to lose.
      {.name = "undo_node1_door_cut_to_5_lines", .env = kNode1, .args = {"/U"},
       .keep = cfg + FirstRecord("BBS/NODE1/", kNode1Dir) + Tree{File("BBS/NODE1/DOOR.SYS", Door({}, 5))},
       .before = Drop("BBS/NODE1/", std::nullopt, User({{1, "UserAlias"}, {4, "Y"}})),
       .after = Drop("BBS/NODE1/", std::nullopt, User({{1, "Joe Caller"}})), .status = 0, .out = Banner()},
      {.name = "undo_node1_door_cut_to_19_lines", .env = kNode1, .args = {"/U"},
       .keep = cfg + FirstRecord("BBS/NODE1/", kNode1Dir),
       .before = Drop("BBS/NODE1/", Door({{10, "JoeAlias"}}, 19), User({{1, "UserAlias"}, {4, "Y"}})),
       .after = Drop("BBS/NODE1/", Door({}, 19), User({{1, "Joe Caller"}})), .status = 0, .out = Banner()},
      {.name = "undo_node1_door_of_8_lines_from_the_start", .env = kNode1, .args = {"/U"}, .keep = cfg,
       .before = Drop("BBS/NODE1/", Door({}, 8), User()) +
                 Tree{File("BBS/NODE1/QUELL.DAT", Record(kNode1Dir, "", "", "", "R"))},
       .after = Drop("BBS/NODE1/", Door({}, 8), User({{1, ""}})), .status = 0, .out = Banner()},
      // The 8.3 form and the 129 characters.
      {.name = "two_dots_in_a_name", .keep = {File("QUELL.CFG", Cfg("A.B.C", {"R"}))}, .status = 0,
       .out = Banner(Fatal("The drive name you specified was not correct."))},
      {.name = "nine_characters_before_the_dot", .keep = {File("QUELL.CFG", Cfg("ABCDEFGHI.X", {"R"}))},
       .status = 0, .out = Banner(Fatal("The drive name you specified was not correct."))},
      {.name = "long_name_made_8_3", .env = With(kDriveC, "QUELL", "C:\\"),
       .keep = {File("QUELL.CFG", Cfg("C:\\LONGDIRECTORY", {"R"}))}, .before = Drop("LONGDIRE.CTO/", Door(), User()),
       .after = Applied("LONGDIRE.CTO/", 0, 1, "C:\\LONGDIRECTORY\\"), .status = 1, .out = Banner()},
      // 137 characters with DOOR.SYS.
      {.name = "path_longer_than_129", .keep = {File("QUELL.CFG", Cfg(LongPath(14), {"R"}))}, .status = 0,
       .out = Banner(Fatal("The drive name you specified was not correct."))},
      // The size limit, asked of DOS by a seek to the end and back: a
      // DOOR.SYS padded with NUL bytes (which the line rules drop) to 60
      // lines of 32,768 is read from its start and applied; a byte more,
      // and it is refused unread.
      {.name = "door_sys_of_the_most_bytes", .env = kNode1, .keep = cfg,
       .before = Drop("BBS/NODE1/", PaddedWithNul(door, 60 * 32768), User()),
       .after = Applied("BBS/NODE1/", 1, 1, kNode1Dir), .status = 3, .out = Banner()},
      {.name = "door_sys_a_byte_over_the_most",
       .env = kNode1,
       .keep = cfg + Drop("BBS/NODE1/", PaddedWithNul(door, 60 * 32768 + 1), User()),
       .status = 0,
       .out = Banner(kUnexpected)},
      // The drive's root lies above the current directory: ".." works.
      {.name = "from_a_subdirectory_of_drive_c", .env = With(kDriveC, "QUELL", "..\\bbs"),
       .keep = Tree{File("bbs/QUELL.CFG", Cfg("..\\node", {"R", "A"})), Dir("run")}, .before = node,
       .after = Applied("node/", 1, 1, "..\\node\\"), .status = 3, .out = Banner(), .cwd = "run"},
      // Each drive keeps its own current directory: D:NODE is in D:\WORK
      // while the run is on drive C:.
      {.name = "another_drive_goes_on_from_its_own_directory",
       .env = {{"QUELL_DRIVE_C", "{ROOT}/c"}, {"QUELL_DRIVE_D", "{ROOT}/d"}, {kDriveDirectory + "D", "\\WORK"},
               {"QUELL", "C:\\"}},
       .keep = {File("c/QUELL.CFG", Cfg("D:NODE", {"R", "A"})), Dir("d/NODE")},
       .before = Drop("d/WORK/NODE/", Door(), User()), .after = Applied("d/WORK/NODE/", 1, 1, "D:NODE\\"),
       .status = 3, .out = Banner(), .cwd = "c"},
      // DOS writes new names in upper case: a drop file spelled in lower
      // case on the host comes back as DOOR.SYS.
      {.name = "lower_case_drop_file_comes_back_upper_case", .env = bbs, .keep = {File("bbs/QUELL.CFG", ra)},
       .before = Drop("node/", std::nullopt, User()) + Tree{File("node/door.sys", Door())},
       .after = Applied("node/", 1, 1, "node\\"), .status = 3, .out = Banner()},
      // Memory: the longest line there is still fits; lines that outgrow the
      // free memory fail with 14 before anything is written (trapped, the
      // message; untrapped, the report), and a line too long is still 5.
      {.name = "longest_line_kept", .args = {"/R"},
       .before = Drop("", std::string(32766, 'x') + "\r\n" + rest, std::nullopt),
       .after = Drop("", Door({{1, std::string(32766, 'x')}, {20, "GR"}}), std::nullopt) +
                Tree{File("QUELL.DAT", Record("", "JoeAlias", "Joe Caller", "RIP", ""))},
       .status = 1, .out = Banner()},
      // QUELL.CFG's lines as long as a line can be, free text and option.
      {.name = "longest_config_line_kept", .env = kDriveC,
       .keep = {File("QUELL.CFG", Lines({std::string(32766, 'x'), "; node", "; sysop", "C:\\", "R"}))},
       .before = Drop("", Door(), User()), .after = Applied("", 0, 1, "C:\\"), .status = 1, .out = Banner()},
      {.name = "longest_config_option_line", .env = kDriveC,
       .keep = {File("QUELL.CFG", Cfg("C:\\", {std::string(32766, 'A'), "R"}))}, .before = Drop("", Door(), User()),
       .after = Applied("", 0, 1, "C:\\"), .status = 1, .out = Banner()},
      {.name = "out_of_string_space_trapped", .args = {"/R"}, .keep = Drop("", big_line + big_line, User()),
       .status = 0, .out = Banner(kUnexpected)},
      // A 32,766-byte alias (line 36) is held twice by any apply, in the
      // table and in the record's copy of it (with /A line 10 takes a
      // third): more than the near heap holds.  The FATAL screen, nothing
      // changed and nothing left behind.
      {.name = "longest_alias_line_with_a", .args = {"/A"},
       .keep = Drop("", Door({{36, std::string(32766, 'a')}}), User()), .status = 0, .out = Banner(kUnexpected)},
      {.name = "longest_alias_line_with_r", .args = {"/R"},
       .keep = Drop("", Door({{36, std::string(32766, 'a')}}), User()), .status = 0, .out = Banner(kUnexpected)},
      // 52 lines of 1,000 bytes: more than the heap holds while it loads.
      {.name = "drop_file_too_large_for_the_heap", .args = {"/R", "/A"},
       .keep = Drop("", Door(long_lines), User()), .status = 0, .out = Banner(kUnexpected)},
      {.name = "out_of_string_space_untrapped", .args = {"/U"},
       .keep = Drop("", big_line + big_line, User()) + FirstRecord("", ""), .status = 255,
       .out = Banner(Untrapped("Out of string space"))},
      {.name = "line_too_long_untrapped", .args = {"/U"},
       .keep = Drop("", std::string(32767, 'x') + "\r\n", User()) + FirstRecord("", ""), .status = 255,
       .out = Banner(Untrapped("Illegal function call"))},
      // NUL is no console: nothing waits.  DOSBox 0.74's NUL hands out NUL
      // bytes where DOS reports the end (and the report of code 62 follows).
      {.name = "usage_input_from_nul", .status = 0, .out = Banner(kUsage)},
      // QUELL.CFG's P on DOS: DOOR.SYS line 14 becomes PASSWORD, and the
      // record is the one written without it.
      {.name = "password_masked", .env = kNode1,
       .keep = {File("BBS/NODE1/QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"R", "A", "P", "1", "5"}))},
       .before = Drop("BBS/NODE1/", Door({{14, "Xq7!vRt2"}}), User()),
       .after = Applied("BBS/NODE1/", 1, 1, kNode1Dir, {{14, "PASSWORD"}}), .status = 3, .out = Banner()},
      // DOS's --check names an unlisted CALLINFO.BBS that holds a password,
      // by name alone, and with P ends with status 2.
      {.name = "check_names_a_password_left", .env = kNode1, .args = {"--check"},
       .keep = Tree{File("BBS/NODE1/QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"R", "A", "P", "1", "5"})),
                    File("BBS/NODE1/CALLINFO.BBS", Lines({"JoeAlias", "2", "3", "4", "5", "COLOR", "Xq7!vRt2"}))} +
               Drop("BBS/NODE1/", Door({{14, "Xq7!vRt2"}}), User()),
       .status = 2,
       .out = NoBanner(Node1CheckStart(9) +
                       "password: CALLINFO.BBS\r\n"
                       "record: none\r\n"
                       "leftovers: none\r\n"
                       "check: works, but see above\r\n")},
      // A planted record's ESC and BEL, quoted by DOS's --check, come out as
      // \x1B and \x07: the console shows them, it doesn't obey them.  Every
      // path is spelt as DOS spells it, with backslashes alone.
      {.name = "check_shows_control_bytes_of_the_record", .env = kNode1, .args = {"--check"},
       .keep = Node1() + Tree{File("BBS/NODE1/QUELL.DAT", Record("C:\\\x1b[2J\a\\", "Zed\x1bx", "Zed Other", "GR", "Y"))},
       .status = 0,
       .out = NoBanner(Node1CheckStart(8) +
                       "record: C:\\BBS\\NODE1\\QUELL.DAT, another's (\"Zed\\x1Bx\")\r\n"
                       "/U goes to C:\\\\x1B[2J\\x07\\\r\n"
                       "leftovers: none\r\n"
                       "check: works\r\n")},
      // A CHAIN.TXT that QUELL.CFG doesn't list and a PCBOARD.SYS quell
      // can't edit, each with the real name: a warning, status 2.
      {.name = "check_warns_of_the_real_name_a_door_may_see", .env = kNode1, .args = {"--check"},
       .keep = Node1() + Tree{File("BBS/NODE1/CHAIN.TXT", Lines({"1", "JoeAlias", "Joe Caller"})),
                              File("BBS/NODE1/PCBOARD.SYS", std::string(84, ' ') + "Joe Caller")},
       .status = 2,
       .out = NoBanner(Node1CheckStart(8) +
                       "unlisted: CHAIN.TXT line 3: list CHAIN.TXT\r\n"
                       "real name in PCBOARD.SYS\r\n"
                       "record: none\r\n"
                       "leftovers: none\r\n"
                       "check: works, but see above\r\n")},
  };
}

// An apply of node 1 cut short while USERINFO.DAT was placed, after the
// record: its new file whole under the second name and the original gone,
// DOOR.SYS not placed yet.  Beside them a half-written first name and a
// second record.
Tree CutShortApply() {
  Tree tree = Applied("BBS/NODE1/", 1, 1, kNode1Dir);
  for (Node& node : tree) {
    if (node.path == "BBS/NODE1/USERINFO.DAT") node.path = "BBS/NODE1/USERINFO.~QB";
    if (node.path == "BBS/NODE1/DOOR.SYS") node.bytes = Door();
  }
  return tree + Tree{File("BBS/NODE1/DOOR.~QA", "half a"), File("BBS/NODE1/QUELL.~QB", "\r\nOther\r\n")};
}

// Saves where DOS can't rename over a file: the next run finishes or drops
// what one cut short left, before it looks at a file.
std::vector<Case> SaveRows() {
  const Tree cfg{File("BBS/NODE1/QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"R", "A", "1", "5"}))};
  return {
      {.name = "cut_short_apply_finished_then_undone", .env = kNode1, .args = {"/U"}, .keep = cfg,
       .before = CutShortApply(), .after = Drop("BBS/NODE1/", Door(), User({{1, "Joe Caller"}})), .status = 0,
       .out = Banner()},
      {.name = "cut_short_apply_finished_then_applied_again", .env = kNode1, .keep = cfg,
       .before = CutShortApply(), .after = Applied("BBS/NODE1/", 1, 1, kNode1Dir), .status = 3, .out = Banner()},
  };
}

// The record beside node 1's drop files: another caller's gives way to this
// caller's (an undo never came: a batch file that started the door without
// CALL), this caller's stays as it is, and what holds the name must be a
// file.
std::vector<Case> RecordRows() {
  const Tree cfg{File("BBS/NODE1/QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"R", "A", "1", "5"}))};
  const Tree own = FirstRecord("BBS/NODE1/", kNode1Dir);
  const Tree kit = Drop("BBS/NODE1/", Door({{10, "JOEALIAS"}, {20, "GR"}, {36, "JOEALIAS"}}),
                        User({{1, "UserAlias"}, {4, "Y"}}));
  return {
      {.name = "record_of_another_caller_replaced", .env = kNode1, .keep = cfg,
       .before = Node1() + Tree{File("BBS/NODE1/QUELL.DAT", Record("C:\\BBS\\NODE1\\", "Other", "Other Caller", "GR", "Y"))},
       .after = Applied("BBS/NODE1/", 1, 1, kNode1Dir), .status = 3, .out = Banner()},
      {.name = "record_of_another_caller_then_undone", .env = kNode1, .args = {"/U"}, .keep = cfg,
       .before = Applied("BBS/NODE1/", 1, 1, kNode1Dir),
       .after = Drop("BBS/NODE1/", Door(), User({{1, "Joe Caller"}})), .status = 0, .out = Banner()},
      {.name = "record_kept_after_a_door_kit", .env = kNode1, .keep = cfg + own + kit, .status = 2, .out = Banner()},
      {.name = "record_name_is_a_directory", .env = kNode1, .keep = Node1() + Tree{Dir("BBS/NODE1/QUELL.DAT")},
       .status = 0, .out = Banner(kUnexpected)},
  };
}

// What a real DOS kernel gives: the blanks a command shell leaves around
// the tail, and the critical error of a write-protected floppy (the
// drop files on B:), failed at once with no "Abort, Retry" prompt and the
// disk as it was.
std::vector<Case> KernelRows() {
  const Env floppy = {{"QUELL_DRIVE_C", "{ROOT}/c"}, {"QUELL_DRIVE_B", "{ROOT}/b"}, {"QUELL", "C:\\"},
                      {kReadOnlyDrive + "B", "1"}};
  const Tree cfg{File("c/QUELL.CFG", Cfg("B:\\", {"R", "A"}))};
  const Tree node = Drop("", Door(), User());
  return {
      // The shared help rows meet these blanks too: a launcher's redirection
      // puts one on each side of the tail.
      {.name = "version_with_blanks_around_the_tail", .args = {"  -V  "}, .keep = node, .status = 0,
       .out = NoBanner("quell 2.0.0\r\n")},
      {.name = "version_after_a_tab", .args = {"\t--version"}, .keep = node, .status = 0,
       .out = NoBanner("quell 2.0.0\r\n")},
      {.name = "write_protected_floppy_apply", .env = floppy, .keep = cfg + Drop("b/", Door(), User()),
       .status = 0, .out = Banner(kUnexpected), .cwd = "c"},
      {.name = "write_protected_floppy_undo", .env = floppy, .args = {"/U"},
       .keep = cfg + Applied("b/", 1, 1, "B:\\"), .status = 255, .out = Banner(Untrapped("Permission denied")),
       .cwd = "c"},
  };
}

// Node 1 with two extra drop files listed in QUELL.CFG: DOOR32.SYS's real
// name takes its alias and its RIP goes, DORINFO1.DEF takes DOOR.SYS's
// alias; the undo gives both back.
std::vector<Case> ExtraFileRows() {
  const Tree cfg{File("BBS/NODE1/QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"R", "A", "DOOR32.SYS", "dorinfo1.def"}))};
  auto door32 = [](const std::string& name, const std::string& emulation) {
    return Lines({"2", "COM1", "38400", "BBS", "1", name, "Iron Hal", "100", "60", emulation, "1"});
  };
  auto dorinfo = [](const std::string& first, const std::string& last) {
    return Lines({"BBS", "SYS", "OP", "COM1", "38400 BAUD,N,8,1", "0", first, last, "CITY", "3", "100", "60"});
  };
  const Tree before = Drop("BBS/NODE1/", Door(), User()) +
                      Tree{File("BBS/NODE1/DOOR32.SYS", door32("Harold Stinson", "3")),
                           File("BBS/NODE1/DORINFO1.DEF", dorinfo("HAROLD", "STINSON"))};
  const Tree after =
      Drop("BBS/NODE1/", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})) +
      Tree{File("BBS/NODE1/DOOR32.SYS", door32("Iron Hal", "1")), File("BBS/NODE1/DORINFO1.DEF", dorinfo("JoeAlias", "")),
           File("BBS/NODE1/QUELL.DAT", Record(kNode1Dir, "JoeAlias", "Joe Caller", "RIP", "R") +
                                           Lines({"DOOR32.SYS", "6:Harold Stinson", "10:3", "DORINFO1.DEF", "7:HAROLD",
                                                  "8:STINSON"}))};
  Tree undone = before;
  undone[1] = File("BBS/NODE1/USERINFO.DAT", User({{1, "Joe Caller"}}));
  // The same two taken by QUELL.CFG's * instead.  An apply cut short after
  // the record stood and DOOR32.SYS went, before its new copy (whole under
  // the second name) took its name; DORINFO1.DEF's new copy whole beside
  // it, DOOR.SYS and USERINFO.DAT not reached.  The undo settles both
  // before it trusts the record: the real name comes back, the record goes.
  const Tree every{File("BBS/NODE1/QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"R", "A", "*"}))};
  Tree cut_short;
  for (const Node& node : before)
    if (node.path != "BBS/NODE1/DOOR32.SYS") cut_short.push_back(node);
  for (Node node : after) {
    if (node.path == "BBS/NODE1/DOOR32.SYS") node.path = "BBS/NODE1/DOOR32.~QB";
    else if (node.path == "BBS/NODE1/DORINFO1.DEF") node.path = "BBS/NODE1/DORINFO1.~QB";
    else if (node.path != "BBS/NODE1/QUELL.DAT") continue;
    cut_short.push_back(node);
  }
  return {
      {.name = "extra_files_apply", .env = kNode1, .keep = cfg, .before = before, .after = after, .status = 3,
       .out = Banner()},
      {.name = "extra_files_undo", .env = kNode1, .args = {"/U"}, .keep = cfg, .before = after, .after = undone,
       .status = 0, .out = Banner()},
      {.name = "every_entry_apply", .env = kNode1, .keep = every, .before = before, .after = after, .status = 3,
       .out = Banner()},
      {.name = "every_entry_cut_short_then_undone", .env = kNode1, .args = {"/U"}, .keep = every,
       .before = cut_short, .after = undone, .status = 0, .out = Banner()},
  };
}

// The rows whose files are given old times before the run: every file the
// run rewrites keeps its time (DOS keeps it to 2 seconds).
constexpr std::string_view kTimesKept = "times_kept_";

std::vector<Case> AllRows() {
  std::vector<Case> rows = DosRows();
  for (Case& c : ExtraFileRows()) rows.push_back(std::move(c));
  for (Case& c : ExtraFileRows()) {
    c.name = std::string(kTimesKept) + c.name;
    rows.push_back(std::move(c));
  }
  for (Case& c : SaveRows()) rows.push_back(std::move(c));
  for (Case& c : RecordRows()) rows.push_back(std::move(c));
  for (Case& c : KernelRows()) rows.push_back(std::move(c));
  return rows;
}

// --- the console ------------------------------------------------------------------
// Standard input and output are the console.  SCRSAVE fills the screen with
// '#' (attribute 1E) and the bottom row with a marker, and puts the cursor on
// a row; KEYSTUFF types keys (ticks after the one before, scan code and
// character); after the run, and a wait, SCRSAVE saves the screen.

struct ScreenCase {
  Case c;
  int start_row = 0;         // where the cursor stands at the start
  int wait_seconds = 0;      // before the screen is saved
  std::string keys;          // KEYSTUFF's arguments
  std::vector<std::pair<int, std::string>> rows;  // row (0 = top): its text, blanks at the end left out
  int blank_from = -1, blank_to = -1;             // rows all blank in the current colours
  std::vector<int> untouched;                     // rows that still hold the fill
  int cursor_row = 0, cursor_column = 0;
  int keys_left = 0;         // keys still waiting in the BIOS buffer
  bool input_nul = false;    // standard input from NUL, not the keyboard
};

std::vector<std::pair<int, std::string>> UsageScreen(int first_row) {
  std::vector<std::pair<int, std::string>> rows{{first_row, "QUELL v2.0 - DOOR.SYS and USERINFO.DAT drop-file editor"}};
  const std::vector<std::string> lines = SplitLines(kUsage.substr(1));
  for (std::size_t i = 0; i < lines.size(); ++i) rows.emplace_back(first_row + 1 + static_cast<int>(i), lines[i]);
  return rows;
}

std::vector<ScreenCase> ScreenRows() {
  return {
      // Keys typed ahead count: the first ends the wait, the second stays.
      // The sixteen lines scroll the text area; the bottom row stays.
      {.c = {.name = "screen_usage_keys_typed_ahead", .status = 0}, .start_row = 23, .keys = "0,1E61 0,3062",
       .rows = UsageScreen(7), .blank_from = 23, .blank_to = 23, .cursor_row = 23, .keys_left = 1},
      {.c = {.name = "screen_usage_waits_for_a_key", .status = 0}, .start_row = 0, .keys = "18,1C0D",
       .rows = UsageScreen(0), .cursor_row = 16},
      {.c = {.name = "screen_usage_function_key_is_one_key", .status = 0}, .keys = "18,3B00 0,1E61",
       .rows = UsageScreen(0), .cursor_row = 16, .keys_left = 1},
      {.c = {.name = "screen_usage_ctrl_break_is_a_key", .status = 0}, .keys = "18,BRK", .rows = UsageScreen(0),
       .cursor_row = 16},
      // A trapped failure: rows 1 to 24 cleared, the message at the top.
      {.c = {.name = "screen_trapped_failure_clears_the_text_area",
             .keep = {File("QUELL.CFG", Cfg("Q:\\NODE1", {"R"}))}, .status = 0},
       .start_row = 10, .rows = {{0, "The drive you named is unavailable."}, {1, "Cannot continue."}},
       .blank_from = 2, .blank_to = 23, .cursor_row = 2},
      // The untrapped report: keys typed before the pause are thrown away,
      // a key after it ends the wait, and keys after that are thrown away.
      {.c = {.name = "screen_untrapped_report_flushes_keys", .env = {{"QUELL", "Q:\\"}}, .status = 255},
       .start_row = 0, .wait_seconds = 3, .keys = "0,1E61 36,3062 0,2E63",
       .rows = {{1, "Device unavailable in line 0 of module QUELL20  at address"},
                {3, "Press any key to return to system"}},
       .untouched = {0, 2, 5, 23}, .cursor_row = 4},
      // With standard input from NUL the report waits for nothing and keys
      // typed ahead stay where they are.
      {.c = {.name = "screen_untrapped_report_input_from_nul", .env = {{"QUELL", "Q:\\"}}, .status = 255},
       .start_row = 0, .keys = "0,1E61",
       .rows = {{1, "Device unavailable in line 0 of module QUELL20  at address"}},
       .untouched = {0, 3, 23}, .cursor_row = 2, .keys_left = 1, .input_nul = true},
  };
}

void PrintTo(const ScreenCase& row, std::ostream* os) { *os << row.c.name; }

// Rows of the saved screen: the header, then character and attribute.
struct SavedScreen {
  int rows = 0, columns = 0, cursor_row = -1, cursor_column = -1, keys = -1;
  std::string vectors_before, vectors_after;  // INT 1Bh, 23h, 24h
  std::string cells;
  std::string Text(int row) const {
    std::string text;
    for (int c = 0; c < columns; ++c) text += cells[static_cast<std::size_t>(2 * (row * columns + c))];
    return text;
  }
  unsigned char Attribute(int row, int column) const {
    return static_cast<unsigned char>(cells[static_cast<std::size_t>(2 * (row * columns + column) + 1)]);
  }
};

SavedScreen ParseScreen(const std::string& bytes) {
  SavedScreen s;
  if (bytes.size() < 32) return s;
  s.rows = static_cast<unsigned char>(bytes[0]);
  s.columns = static_cast<unsigned char>(bytes[1]);
  s.cursor_row = static_cast<unsigned char>(bytes[2]);
  s.cursor_column = static_cast<unsigned char>(bytes[3]);
  s.keys = static_cast<unsigned char>(bytes[4]);
  s.vectors_before = bytes.substr(8, 12);
  s.vectors_after = bytes.substr(20, 12);
  s.cells = bytes.substr(32);
  if (s.cells.size() != static_cast<std::size_t>(2 * s.rows * s.columns)) s.rows = 0;
  return s;
}

// --- one DOSBox start for every row ------------------------------------------------

struct Outcome {
  std::unique_ptr<Sandbox> box;
  bool ran = false;
  int status = -1;
  std::string out;
  std::string screen;
  std::map<std::string, time_t> times;  // a kTimesKept row's files (host paths) and their old times
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class Batch {
 public:
  static Batch& Get() {
    static Batch batch;
    return batch;
  }
  const Outcome& Of(const std::string& name) { return outcomes_.at(name); }

 private:
  Batch() {
    dir_ = fs::temp_directory_path() / ("quell-dos-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream list(dir_ / "list");
    int index = 0;
    std::vector<ScreenCase> rows;
    for (Case& c : AllRows()) rows.push_back({.c = std::move(c), .start_row = -1});
    for (ScreenCase& r : ScreenRows()) rows.push_back(std::move(r));
    for (const ScreenCase& row : rows) {
      const Case& c = row.c;
      Outcome& o = outcomes_[c.name];
      o.box = std::make_unique<Sandbox>();
      o.box->Lay(c.keep + c.before);
      if (c.name.rfind(kTimesKept, 0) == 0) {
        // An hour ago and more, in even seconds, a file two minutes from the next.
        time_t when = (time(nullptr) - 3600) / 2 * 2;
        for (const Node& n : c.keep + c.before) {
          const std::string host = o.box->root() + "/" + n.path;
          const timespec old[2] = {{when, 0}, {when, 0}};
          EXPECT_EQ(utimensat(AT_FDCWD, host.c_str(), old, 0), 0) << host;
          o.times[host] = when;
          when -= 120;
        }
      }
      const fs::path case_dir = dir_ / std::to_string(++index);
      fs::create_directories(case_dir);
      WriteBytes(case_dir / "binary", QUELL_DOS_EXE);
      WriteBytes(case_dir / "cwd", c.cwd.empty() ? o.box->root() : o.box->root() + "/" + c.cwd);
      std::string tail, env, mounts, cds, readonly;
      for (const std::string& a : c.args) tail += (tail.empty() ? "" : " ") + o.box->Expand(a);
      for (const auto& [name, value] : c.env) {
        if (name.rfind("QUELL_DRIVE_", 0) == 0) mounts += name.substr(12) + " " + o.box->Expand(value) + "\n";
        else if (name.rfind(kDriveDirectory, 0) == 0) cds += name.substr(kDriveDirectory.size()) + " " + value + "\n";
        else if (name.rfind(kReadOnlyDrive, 0) == 0) readonly += name.substr(kReadOnlyDrive.size());
        else env += name + "=" + o.box->Expand(value) + "\n";
      }
      if (!cds.empty()) WriteBytes(case_dir / "cds", cds);
      if (!readonly.empty()) WriteBytes(case_dir / "readonly", readonly);
      WriteBytes(case_dir / "args", tail);
      WriteBytes(case_dir / "env", env);
      WriteBytes(case_dir / "mounts", mounts);
      if (c.input) WriteBytes(case_dir / "stdin", *c.input);
      if (row.start_row >= 0)
        WriteBytes(case_dir / "screen", std::to_string(row.start_row) + " " + std::to_string(row.wait_seconds) + "\n");
      if (!row.keys.empty()) WriteBytes(case_dir / "keys", row.keys);
      if (row.input_nul) WriteBytes(case_dir / "stdin-nul", "");
      list << case_dir.string() << "\n";
      dirs_[c.name] = case_dir;
    }
    list.close();
    const std::string command = Runner() + " --batch " + (dir_ / "list").string();
    const int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << command;
    for (auto& [name, o] : outcomes_) {
      const fs::path case_dir = dirs_[name];
      if (!fs::exists(case_dir / "status")) continue;
      o.ran = true;
      o.status = std::atoi(ReadBytes(case_dir / "status").c_str());
      o.out = ReadBytes(case_dir / "stdout");
      o.screen = ReadBytes(case_dir / "screen.bin");
    }
  }
  ~Batch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  std::map<std::string, Outcome> outcomes_;
  std::map<std::string, fs::path> dirs_;
};

class Dos : public testing::TestWithParam<Case> {};

TEST_P(Dos, Run) {
  const Case& c = GetParam();
  const Outcome& o = Batch::Get().Of(c.name);
  ASSERT_TRUE(o.ran) << "the row did not finish under DOS";
  EXPECT_EQ(o.status, c.status) << "exit status";
  ExpectOutput(o.out, c.out);
  ExpectTree(*o.box, c.keep + c.after);
  if (!o.times.empty() && Runner().find("dosbox") != std::string::npos)
    GTEST_SKIP() << "skipped: the times: DOSBox 0.74 answers int 21h AX=5701h without setting the file's time "
                    "(its files get the time of the write); the FreeDOS rows check them";
  for (const auto& [host, when] : o.times) {
    if (std::none_of(c.after.begin(), c.after.end(), [&](const Node& n) { return o.box->root() + "/" + n.path == host; }) &&
        std::none_of(c.keep.begin(), c.keep.end(), [&](const Node& n) { return o.box->root() + "/" + n.path == host; }))
      continue;  // gone by the run (the record, at /U)
    struct stat st {};
    ASSERT_EQ(stat(host.c_str(), &st), 0) << host;
    EXPECT_LE(std::llabs(static_cast<long long>(st.st_mtime - when)), 2) << host << " has a new time";
  }
}

INSTANTIATE_TEST_SUITE_P(Program, Dos, testing::ValuesIn(AllRows()), RowName);

class DosScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(DosScreen, Run) {
  const ScreenCase& row = GetParam();
  const Outcome& o = Batch::Get().Of(row.c.name);
  ASSERT_TRUE(o.ran) << "the row did not finish under DOS";
  EXPECT_EQ(o.status, row.c.status) << "exit status";
  ExpectTree(*o.box, row.c.keep + row.c.after);
  const SavedScreen s = ParseScreen(o.screen);
  ASSERT_EQ(s.rows, 25) << "no screen saved";
  ASSERT_EQ(s.columns, 80);
  // A line is written over what the row held: the fill, or the blanks of a
  // row that scrolled in.
  for (const auto& [n, text] : row.rows) {
    const std::string got = s.Text(n);
    EXPECT_EQ(got.substr(0, text.size()), text) << "row " << n;
    std::string rest = got.substr(std::min(text.size(), got.size()));
    if (text.find("at address") != std::string::npos && rest.size() >= 10) rest.erase(0, 10);
    if (!rest.empty()) {
      EXPECT_TRUE(rest == std::string(rest.size(), '#') || rest == std::string(rest.size(), ' '))
          << "row " << n << " after the text: " << rest;
    }
  }
  for (int n = row.blank_from; n >= 0 && n <= row.blank_to; ++n) {
    EXPECT_EQ(s.Text(n), std::string(80, ' ')) << "row " << n;
    for (int c = 0; c < 80; ++c)
      if (s.Attribute(n, c) != 0x1E) {
        ADD_FAILURE() << "row " << n << " column " << c << " has attribute " << int{s.Attribute(n, c)};
        break;
      }
  }
  for (int n : row.untouched) EXPECT_EQ(s.Text(n), std::string(80, '#')) << "row " << n;
  EXPECT_EQ(s.Text(24), "BOTTOM ROW KEPT" + std::string(65, '.')) << "the bottom row";
  EXPECT_EQ(s.Attribute(24, 0), 0x4F) << "the bottom row's colours";
  EXPECT_EQ(s.cursor_row, row.cursor_row) << "cursor row";
  EXPECT_EQ(s.cursor_column, row.cursor_column) << "cursor column";
  EXPECT_EQ(s.keys, row.keys_left) << "keys left in the keyboard buffer";
  EXPECT_EQ(s.vectors_after, s.vectors_before) << "INT 1Bh, 23h and 24h as they were before the run";
}

std::string ScreenRowName(const testing::TestParamInfo<ScreenCase>& info) { return info.param.c.name; }

INSTANTIATE_TEST_SUITE_P(Console, DosScreen, testing::ValuesIn(ScreenRows()), ScreenRowName);

// --- the runner the test launcher's way --------------------------------------------
// "dosbox-run QUELL.EXE ARGS..." takes the current directory, the QUELL*
// variables, the drive mappings and standard input from its own process and
// gives back standard output and the exit status.

struct Launched {
  int status = -1;
  std::string out;
};

Launched Launch(const Sandbox& box, const std::string& cwd, const Env& env, const Args& args,
                const std::optional<std::string>& input) {
  const fs::path io = fs::path(box.root()).parent_path();
  const std::string in_path = input ? (io / "launch-in").string() : "/dev/null";
  const std::string out_path = (io / "launch-out").string();
  if (input) WriteBytes(in_path, *input);
  std::vector<std::string> strings{Runner(), QUELL_DOS_EXE};
  for (const std::string& a : args) strings.push_back(box.Expand(a));
  std::vector<std::string> env_strings{"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + box.Expand(value));
  std::vector<char*> argv, envp;
  for (std::string& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = cwd.empty() ? box.root() : box.root() + "/" + cwd;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::umask(022);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  Launched result;
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  result.out = ReadBytes(out_path);
  return result;
}

TEST(Launcher, DrivesCurrentDirectoryAndVariablesComeFromTheProcess) {
  Sandbox box;
  box.Lay(Node1());
  // The current directory lies on drive C:, so DOS runs in C:\BBS.
  const Launched run = Launch(box, "BBS", kNode1, {}, std::nullopt);
  EXPECT_EQ(run.status, 3);
  ExpectOutput(run.out, Banner());
  ExpectTree(box, Tree{File("BBS/NODE1/QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"R", "A", "1", "5"}))} +
                      Applied("BBS/NODE1/", 1, 1, kNode1Dir));
}

TEST(Launcher, ArgumentsJoinedAndStandardInputPassedOn) {
  Sandbox box;
  box.Lay(Drop("", Door(), User()));
  const Launched apply = Launch(box, "", {}, {"/A", "/R"}, std::nullopt);
  EXPECT_EQ(apply.status, 3);
  ExpectTree(box, Applied("", 1, 1, ""));

  Sandbox empty;
  const Launched usage = Launch(empty, "", {}, {}, std::string("x"));
  EXPECT_EQ(usage.status, 0);
  ExpectOutput(usage.out, Banner(kUsage));
  const Launched no_input = Launch(empty, "", {}, {}, std::string());
  EXPECT_EQ(no_input.status, 255);
  ExpectOutput(no_input.out, Banner(kUsage + Untrapped("Input past end of file")));
}

TEST(Launcher, RefusesWhatDosCannotBeGiven) {
  Sandbox box;
  box.Lay(Drop("", Door(), User()));
  // A command tail with a CR or a redirection character can't be written
  // into a batch file.
  EXPECT_EQ(Launch(box, "", {}, {"/A\r/R"}, std::nullopt).status, 125);
  EXPECT_EQ(Launch(box, "", {}, {"a>b"}, std::nullopt).status, 125);
  ExpectTree(box, Drop("", Door(), User()));
}

}  // namespace
}  // namespace quell_test
