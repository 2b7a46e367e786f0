// `quell --check`: what it tells about a node, its status, and that it
// leaves every file as it found it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "rows.h"

namespace quell_test {
namespace {

struct CheckRow {
  std::string name;
  Tree tree;                       // laid out, and expected unchanged after the check
  Env env = {{"QUELL", "{ROOT}"}};
  int status = 0;
  std::vector<std::string> says;   // lines of the output, each found whole ({ROOT} expanded)
  std::vector<std::string> never;  // texts found nowhere in it
  std::string cwd;
  // Where the check foretells no exit status: the apply's, and whether it
  // leaves the tree as it found it (a refusal, or nothing to do).
  std::optional<int> apply_status;
  // A broken setup (status 1) on which the apply finds nothing to do: it
  // ends without its FATAL screen.
  bool apply_idle = false;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the row as raw bytes.
void PrintTo(const CheckRow& row, std::ostream* os) { *os << row.name; }
std::string CheckRowName(const testing::TestParamInfo<CheckRow>& info) { return info.param.name; }

const Tree kCfg = {File("QUELL.CFG", Cfg("{ROOT}", {"R", "A"}))};
// The last line where an apply works but a door may still see what the
// options hide (status 2).
const std::string kWarned =
    "check: an apply would work, but a door may still see the real name, RIP or the caller's password (see above)";
constexpr std::size_t kMostBytes = 60 * 32768;  // of a drop file, NUL bytes counted

// Files as a BBS's own code wrote them (tests/fixtures/bbs-writers), under
// the names it gave them.
Tree Writers(const std::string& set, const std::vector<std::string>& names) {
  Tree tree;
  for (const std::string& name : names)
    tree.push_back(File(name, ReadFile(std::string(QUELL_WRITERS) + "/" + set + "/" + name)));
  return tree;
}
const Tree kWwiv = Writers("wwiv-ansi", {"door.sys", "chain.txt", "door32.sys", "dorinfo1.def", "callinfo.bbs"});
const Tree kEnigma = Writers("enigma-ansi", {"DOOR.SYS", "DORINFO3.DEF", "door32.sys"});

// The bytes with `text` over those from `at` on.
std::string Put(std::string bytes, std::size_t at, const std::string& text) {
  return bytes.replace(at, text.size(), text);
}
// Synchronet's node 3 with the files quell can't edit, and the QUELL.CFG of
// the guide's recipe.  `real_name`: as Synchronet writes them for a door set
// to the real name, which goes into DOOR.SYS line 10 and into the name
// fields of its binary files (each name where the writer put the alias).
const std::vector<std::string> kSbbsNames = {"DOOR.SYS",    "DOOR32.SYS", "DORINFO3.DEF", "CHAIN.TXT",
                                             "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS",  "DOORFILE.SR",
                                             "XTRN.DAT",     "PCBOARD.SYS", "USERS.SYS",   "EXITINFO.BBS"};
Tree Sbbs(bool real_name, std::vector<std::string> options = {"R", "A"}) {
  for (const char* listed : {"DOOR32.SYS", "DORINFO3.DEF", "CHAIN.TXT", "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS"})
    options.push_back(listed);
  Tree tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", options))} + Writers("sbbs-ansi", kSbbsNames);
  if (!real_name) return tree;
  const std::string name = "Harold Stinson";
  for (Node& node : tree) {
    if (node.path == "DOOR.SYS") node.bytes.replace(node.bytes.find("\nIron Hal\r") + 1, 8, name);  // line 10
    if (node.path == "PCBOARD.SYS") node.bytes = Put(node.bytes, 84, name + std::string(25 - name.size(), ' '));
    if (node.path == "USERS.SYS") node.bytes = Put(node.bytes, 40, name + '\0');
    if (node.path == "EXITINFO.BBS") node.bytes = Put(node.bytes, 241, static_cast<char>(name.size()) + name);
  }
  return tree;
}
std::string CantEdit(const std::string& file) {
  return "a door that reads " + file + " sees \"Harold Stinson\": quell can't edit it";
}
// The tree with the files named in `ages` (by path) that many seconds older
// than the rest.
Tree WithAges(Tree tree, const std::map<std::string, long>& ages) {
  for (Node& node : tree)
    if (ages.count(node.path)) node = Aged(node, ages.at(node.path));
  return tree;
}
const std::string kLeftover =
    ": a leftover of an earlier call? A door kit may skip it, and quell or a door that reads it takes an earlier "
    "caller's values";

// A listed CHAIN.TXT whose line 3, the real name the alias replaces, is
// `bytes` long; and what goes with it.
const Tree kChainCfg = {File("QUELL.CFG", Cfg("{ROOT}", {"R", "A", "CHAIN.TXT"}))};
std::string Chain(std::size_t bytes) { return Lines({"1", "JoeAlias", std::string(bytes, 'x')}); }
const std::string kChainTooLong =
    "fails: CHAIN.TXT line 3 is too long for QUELL.DAT (32,766 bytes; a record line holds 32,766 with \"3:\" before "
    "the text): Illegal function call (code 5)";
const std::string kKept = Record("{ROOT}\\", "JoeAlias", "Joe Caller", "RIP", "R");  // this caller's
const std::string kChainSection = "CHAIN.TXT\r\n3:Joe Caller\r\n";

std::vector<CheckRow> CheckRows() {
  const Tree files = Drop("", Door(), User());
  return {
      {.name = "both_files_both_options",
       .tree = kCfg + files,
       .says = {"QUELL.CFG: {ROOT}/QUELL.CFG, 6 lines", "options: R A (the alias in every conference)",
                "drop directory: {ROOT}/", "DOOR.SYS: {ROOT}/DOOR.SYS, 52 lines, CR LF", "  line 10 (name): \"Joe Caller\"",
                "  line 20 (graphics): \"RIP\"", "  line 36 (alias): \"JoeAlias\"",
                "USERINFO.DAT: {ROOT}/USERINFO.DAT, 18 lines, CR LF", "  line 15 (alias): \"UserAlias\"",
                "an apply would change: DOOR.SYS line 20 RIP -> GR, line 10 -> \"JoeAlias\"; USERINFO.DAT line 4 R "
                "-> Y, line 1 -> \"UserAlias\", exit status 3",
                "record: none (an apply writes QUELL.DAT; /U would find nothing to put back)", "lock: free",
                "leftovers: none", "check: an apply would work"},
       .never = {"fails:", "QUELL v2.0", "warning:"}},
      {.name = "no_configuration",
       .tree = files,
       .env = {},
       .status = 1,
       .says = {"fails: no QUELL.CFG at {ROOT}/QUELL.CFG (QUELL unset: the current directory) (no such file): "
                "quell without switches shows the usage screen",
                "check: an apply would fail"},
       .never = {"drop directory:", "\a"}},
      {.name = "quell_names_a_missing_directory",
       .tree = kCfg + files,
       .env = {{"QUELL", "nodes\\node1"}},
       .status = 1,
       .says = {"fails: no QUELL.CFG at nodes\\node1\\QUELL.CFG ({ROOT}/nodes/node1/QUELL.CFG) (QUELL=nodes\\node1) "
                "(no such directory): quell without switches shows the usage screen"}},
      {.name = "configuration_without_line_4",
       .tree = {File("QUELL.CFG", Lines({"a", "b", "c"}))},
       .status = 1,
       .says = {"fails: QUELL.CFG has no line 4 (the drop directory): Input past end of file (code 62)"}},
      {.name = "idle_node",
       .tree = kCfg,
       .says = {"drop directory: {ROOT}/", "DOOR.SYS: none (an idle node: an apply does nothing)",
                "record: none (an apply writes QUELL.DAT; /U would find nothing to put back)",
                "check: an apply would work"},
       .never = {"fails:", "USERINFO.DAT"}},
      {.name = "missing_userinfo",
       .tree = kCfg + Drop("", Door(), std::nullopt),
       .says = {"USERINFO.DAT: none (an apply skips it)",
                "an apply would change: DOOR.SYS line 20 RIP -> GR, line 10 -> \"JoeAlias\", exit status 3",
                "check: an apply would work"}},
      {.name = "drop_directory_from_a_dos_line_4",
       .tree = Tree{File("QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"A"}))} + Drop("c/bbs/node1/", Door(), User()),
       .env = {{"QUELL", "{ROOT}"}, {"QUELL_DRIVE_C", "{ROOT}/c"}},
       .says = {"drop directory: {ROOT}/c/bbs/node1/",
                "DOOR.SYS: C:\\BBS\\NODE1\\DOOR.SYS ({ROOT}/c/bbs/node1/DOOR.SYS), 52 lines, CR LF",
                "an apply would change: DOOR.SYS line 10 -> \"JoeAlias\"; USERINFO.DAT line 1 -> \"UserAlias\", exit "
                "status 2"}},
      // Every path spelt the host's way, with one separator: a node given
      // in Linux paths (QUELL with or without its backslash) shows no
      // backslash at all; one given in DOS paths mapped onto Linux shows
      // each DOS path with its host path after it, but the drop directory's
      // own line, which a launch script reads, bare.
      {.name = "linux_paths_spelt_with_one_separator",
       .tree = Tree{File("node33/QUELL.CFG", Cfg("{ROOT}/node33", {"A"})),
                    File("node33/QUELL.DAT", Record("{ROOT}/node34\\", "Zed", "Zed Other", "GR", "Y")),
                    File("node33/.quell-DOOR", "half")} +
               Drop("node33/", Door(), User()),
       .env = {{"QUELL", "{ROOT}/node33"}},
       .says = {"QUELL.CFG: {ROOT}/node33/QUELL.CFG, 5 lines", "drop directory: {ROOT}/node33/",
                "DOOR.SYS: {ROOT}/node33/DOOR.SYS, 52 lines, CR LF",
                "record: {ROOT}/node33/QUELL.DAT, another caller's (alias \"Zed\"): an apply replaces it",
                "record line 1 sends /U to {ROOT}/node34/",
                "leftover: {ROOT}/node33/.quell-DOOR (a killed run's; the next apply or undo removes it)"},
       .never = {"\\"}},
      {.name = "linux_paths_given_with_a_backslash_at_the_end",
       .tree = Tree{File("node33/QUELL.CFG", Cfg("{ROOT}/node33\\", {"A"}))} + Drop("node33/", Door(), User()),
       .env = {{"QUELL", "{ROOT}/node33\\"}},
       .says = {"QUELL.CFG: {ROOT}/node33/QUELL.CFG, 5 lines", "drop directory: {ROOT}/node33/",
                "USERINFO.DAT: {ROOT}/node33/USERINFO.DAT, 18 lines, CR LF"},
       .never = {"\\"}},
      {.name = "dos_paths_mapped_onto_linux",
       .tree = Tree{File("c/bbs/node3/QUELL.CFG", Cfg("C:\\BBS\\NODE3", {"A"})),
                    File("c/bbs/node3/QUELL.DAT", Record("C:\\BBS\\NODE4\\", "Zed", "Zed Other", "GR", "Y")),
                    Dir("c/bbs/node4")} +
               Drop("c/bbs/node3/", Door(), User()),
       .env = {{"QUELL", "C:\\BBS\\NODE3"}, {"QUELL_DRIVE_C", "{ROOT}/c"}},
       .says = {"QUELL.CFG: C:\\BBS\\NODE3\\QUELL.CFG ({ROOT}/c/bbs/node3/QUELL.CFG), 5 lines",
                "drop directory: {ROOT}/c/bbs/node3/",
                "DOOR.SYS: C:\\BBS\\NODE3\\DOOR.SYS ({ROOT}/c/bbs/node3/DOOR.SYS), 52 lines, CR LF",
                "USERINFO.DAT: C:\\BBS\\NODE3\\USERINFO.DAT ({ROOT}/c/bbs/node3/USERINFO.DAT), 18 lines, CR LF",
                "record: C:\\BBS\\NODE3\\QUELL.DAT ({ROOT}/c/bbs/node3/QUELL.DAT), another caller's (alias \"Zed\"): "
                "an apply replaces it",
                "record line 1 sends /U to C:\\BBS\\NODE4\\ ({ROOT}/c/bbs/node4/)"},
       .never = {"/C:", ":/", "\\QUELL.CFG,", "3\\ (", "/node3\\"}},
      {.name = "drive_without_its_mapping",
       .tree = Tree{File("QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"A"}))},
       .status = 1,
       .says = {"fails: the drop directory C:\\BBS\\NODE1\\ (QUELL.CFG line 4): Device unavailable (code 68)",
                "check: an apply would fail"},
       .never = {"drop directory:"}},
      {.name = "conference_not_listed",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "7", "05"}))} + files,
       .says = {"options: A conferences 7 05", "  line 24 (conference): \"5\"",
                "an apply would change nothing (conference not listed: no alias), exit status 0"}},
      {.name = "lf_line_ends_and_a_cut_door_sys",
       .tree = kCfg + Drop("", std::regex_replace(Door({}, 30), std::regex("\r\n"), "\n"), std::nullopt),
       .says = {"DOOR.SYS: {ROOT}/DOOR.SYS, 30 lines, LF", "  line 36 (alias): (none)",
                "an apply would change: DOOR.SYS line 20 RIP -> GR (line 36 blank or missing: no alias), exit status 1"}},
      {.name = "this_callers_record",
       .tree = kCfg + Drop("", Door({{10, "JoeAlias"}, {20, "GR"}}), User()) +
               Tree{File("QUELL.DAT", Record("{ROOT}\\", "JoeAlias", "Joe Caller", "RIP", "R"))},
       .says = {"record: {ROOT}/QUELL.DAT, this caller's: an apply keeps it",
                "/U would put back: DOOR.SYS line 10 \"Joe Caller\", line 20 \"RIP\"; USERINFO.DAT line 1 \"Joe "
                "Caller\", line 4 \"R\"",
                "check: an apply would work"},
       .never = {"sends /U"}},
      {.name = "another_callers_record",
       .tree = kCfg + files + Tree{File("QUELL.DAT", Record("C:\\OTHER\\", "Zed", "Zed Other", "GR", "Y"))},
       .says = {"record: {ROOT}/QUELL.DAT, another caller's (alias \"Zed\"): an apply replaces it",
                "/U would put back: DOOR.SYS line 10 \"Zed Other\", line 20 \"GR\"; USERINFO.DAT line 1 \"Zed "
                "Other\", line 4 \"Y\"",
                "record line 1 sends /U to C:\\OTHER\\", "check: an apply would work"}},
      // A planted record: its ESC, BEL and DEL are shown as \xHH wherever
      // the check quotes them, never written as they are.
      {.name = "control_bytes_in_the_record",
       .tree = kCfg + files + Tree{File("QUELL.DAT", Record("C:\\\x1b[2J\a\\", "Z\x1b]0;x\aed", "Zed\x7fOther", "GR", "Y"))},
       .says = {"record: {ROOT}/QUELL.DAT, another caller's (alias \"Z\\x1B]0;x\\x07ed\"): an apply replaces it",
                "/U would put back: DOOR.SYS line 10 \"Zed\\x7FOther\", line 20 \"GR\"; USERINFO.DAT line 1 "
                "\"Zed\\x7FOther\", line 4 \"Y\"",
                "record line 1 sends /U to C:\\\\x1B[2J\\x07\\", "check: an apply would work"},
       .never = {"\x1b", "\a", "\x7f", "?"}},
      // Whose the record is, as the apply judges it, on DOOR.SYS files
      // without line 36 and without line 10.
      {.name = "short_door_sys_another_callers_record",
       .tree = kCfg + Drop("", Door({}, 30), User()) +
               Tree{File("QUELL.DAT", Record("", "Zed", "Zed Other", "GR", "Y"))},
       .says = {"record: {ROOT}/QUELL.DAT, another caller's (alias \"Zed\"): an apply replaces it"}},
      {.name = "short_door_sys_this_callers_record",
       .tree = kCfg + Drop("", Door({}, 30), User()) +
               Tree{File("QUELL.DAT", Record("", "JoeAlias", "Joe Caller", "RIP", "R"))},
       .says = {"record: {ROOT}/QUELL.DAT, this caller's: an apply keeps it"}},
      {.name = "no_line_10_userinfo_tells",
       .tree = kCfg + Drop("", Door({}, 9), User({{1, "Zed Other"}})) +
               Tree{File("QUELL.DAT", Record("", "JoeAlias", "Joe Caller", "RIP", "R"))},
       .says = {"record: {ROOT}/QUELL.DAT, another caller's (alias \"JoeAlias\"): an apply replaces it"}},
      {.name = "no_line_10_no_userinfo",
       .tree = kCfg + Drop("", Door({}, 9), std::nullopt) +
               Tree{File("QUELL.DAT", Record("", "Zed", "Zed Other", "GR", "Y"))},
       .says = {"record: {ROOT}/QUELL.DAT, whose it is can't be told: an apply keeps it"}},
      {.name = "record_kept_on_an_idle_node",
       .tree = kCfg + Tree{File("QUELL.DAT", Record("{ROOT}\\", "JoeAlias", "Joe Caller", "RIP", "R"))},
       .says = {"record: {ROOT}/QUELL.DAT, kept from a session whose /U never came (no DOOR.SYS now)"}},
      {.name = "read_only_door_sys",
       .tree = kCfg + Tree{File("DOOR.SYS", Door(), 0444), File("USERINFO.DAT", User())},
       .status = 1,
       .says = {"fails: DOOR.SYS can't be rewritten: read-only (code 75)",
                "but for that, an apply would change: DOOR.SYS line 20 RIP -> GR, line 10 -> \"JoeAlias\"; "
                "USERINFO.DAT line 4 R -> Y, line 1 -> \"UserAlias\"",
                "check: an apply would fail"},
       .never = {"exit status"}},
      {.name = "too_many_lines",
       .tree = kCfg + Drop("", Door({}, 61), User()),
       .status = 1,
       .says = {"fails: DOOR.SYS has more than 60 lines: Subscript out of range (code 9)"}},
      {.name = "empty_door_sys",
       .tree = kCfg + Drop("", "", User()),
       .status = 1,
       .says = {"fails: DOOR.SYS is empty: Input past end of file (code 62)"}},
      {.name = "leftovers_named_not_removed",
       .tree = kCfg + files + Tree{File(".quell-DOOR", "half"), File(".quell-QUELL", "")},
       .says = {"leftover: {ROOT}/.quell-DOOR (a killed run's; the next apply or undo removes it)",
                "leftover: {ROOT}/.quell-QUELL (a killed run's; the next apply or undo removes it)",
                "check: an apply would work"},
       .never = {"leftovers: none", ".quell-USERINFO"}},
      // The extra drop files QUELL.CFG lists: each as the apply loads it, the
      // lines it reads or edits, and what the apply would write there.
      {.name = "wwiv_listed_files",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "chain.txt", " DOOR32.SYS ", "DORINFO1.DEF", "TRIBBS.SYS"}))} +
               kWwiv,
       .status = 2,
       .says = {"options: A (the alias in every conference); listed files: CHAIN.TXT, DOOR32.SYS, DORINFO1.DEF, "
                "TRIBBS.SYS",
                // WWIV's line 13 is a copy of line 10: it takes the alias too.
                "  line 13 (data phone): \"Harold Stinson\"",
                "an apply would change: DOOR.SYS line 10 -> \"IRON HAL\", line 13 -> \"IRON HAL\", exit status 2",
                "CHAIN.TXT: {ROOT}/chain.txt, 37 lines, mixed line ends", "  line 3: \"Harold Stinson\"",
                "  line 2: \"IRON HAL\"", "  an apply would change: line 3 -> \"IRON HAL\"",
                "DOOR32.SYS: {ROOT}/door32.sys, 11 lines, LF", "  line 6: \"Harold Stinson\"", "  line 7: \"IRON HAL\"",
                "  line 10: \"1\"", "  an apply would change: line 6 -> \"IRON HAL\"",
                "DORINFO1.DEF: {ROOT}/dorinfo1.def, 12 lines, CR LF",
                "  an apply would change: line 7 -> \"IRON HAL\", line 8 -> \"\"",
                "TRIBBS.SYS: none (listed; an apply skips it)",
                // Not listed: not loaded as a listed file, but named.
                "a door that reads CALLINFO.BBS sees \"Harold Stinson\": list CALLINFO.BBS in QUELL.CFG",
                kWarned},
       .never = {"CALLINFO.BBS:", "fails:"}},
      // A record with DOOR.SYS's own section: the check says what /U puts
      // back into line 13.
      {.name = "wwiv_record_with_line_13",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A"}))} + Writers("wwiv-ansi", {"door.sys"}) +
               Tree{File("QUELL.DAT", Record("{ROOT}\\", "IRON HAL", "Harold Stinson", "GR", "") +
                                          Lines({"DOOR.SYS", "13:Harold Stinson"}))},
       .says = {"record: {ROOT}/QUELL.DAT, this caller's: an apply keeps it",
                "/U would put back: DOOR.SYS line 10 \"Harold Stinson\", line 20 \"GR\"; USERINFO.DAT line 1 "
                "\"Harold Stinson\", line 4 \"\"; DOOR.SYS line 13 \"Harold Stinson\""}},
      {.name = "renegade_listed_files_graphics_and_alias",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"R", "A", "SFDOORS.DAT", "CALLINFO.BBS"}))} +
               Writers("renegade-rip", {"door.sys", "SFDOORS.DAT", "callinfo.bbs"}),
       // Renegade writes 33 lines of SFDOORS.DAT: no line 34 to turn off RIP in.
       .says = {"SFDOORS.DAT: {ROOT}/SFDOORS.DAT, 33 lines, CR LF", "  line 34: (none)",
                "  an apply would change: line 2 -> \"IRON HAL\", line 4 -> \"IRON\"",
                "CALLINFO.BBS: {ROOT}/callinfo.bbs, 36 lines, CR LF",
                "  an apply would change: line 1 -> \"IRON HAL\"", "check: an apply would work"}},
      // The graphics edits go by the option alone, and nothing of the alias
      // goes in where line 36 is blank.
      {.name = "listed_file_graphics_only",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"R", "A", "DOOR32.SYS", "TRIBBS.SYS"}))} +
               Drop("", Door({{20, "GR"}, {36, ""}}), std::nullopt) +
               Tree{File("DOOR32.SYS", Lines({"2", "0", "38400", "BBS", "1", "Real Name", "Handle", "255", "60", "3"})),
                    File("TRIBBS.SYS", Lines({"1", "Real Name"}))},
       .says = {"an apply would change nothing (line 36 blank or missing: no alias), exit status 0",
                "  an apply would change: line 10 -> \"1\"", "  an apply would change: nothing"}},
      {.name = "read_only_listed_file",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "CHAIN.TXT"}))} + Drop("", Door(), User()) +
               Tree{File("CHAIN.TXT", Lines({"1", "JoeAlias", "Joe Caller"}), 0444)},
       .status = 1,
       .says = {"CHAIN.TXT: {ROOT}/CHAIN.TXT, 3 lines, CR LF", "fails: CHAIN.TXT can't be rewritten: read-only (code 75)",
                "  an apply would change: line 3 -> \"JoeAlias\"", "check: an apply would fail"}},
      {.name = "empty_listed_file",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "CALLINFO.BBS"}))} + Drop("", Door(), User()) +
               Tree{File("CALLINFO.BBS", "")},
       .status = 1,
       .says = {"fails: CALLINFO.BBS is empty: Input past end of file (code 62)"}},
      // What the apply takes for no file is no file to the check either:
      // a FIFO as DOOR.SYS is an idle node, one as a listed file is skipped.
      {.name = "fifo_as_door_sys",
       .tree = kCfg + Tree{Fifo("DOOR.SYS"), File("USERINFO.DAT", User())},
       .says = {"DOOR.SYS: {ROOT}/DOOR.SYS: not a plain file: an apply does nothing", "check: an apply would work"},
       .never = {"fails:", "USERINFO.DAT:"},
       .apply_status = 0},
      {.name = "fifo_as_userinfo_dat",
       .tree = kCfg + Tree{File("DOOR.SYS", Door()), Fifo("USERINFO.DAT")},
       .says = {"USERINFO.DAT: {ROOT}/USERINFO.DAT: not a plain file: an apply skips it",
                "an apply would change: DOOR.SYS line 20 RIP -> GR, line 10 -> \"JoeAlias\", exit status 3",
                "check: an apply would work"},
       .never = {"fails:"}},
      {.name = "fifo_as_listed_chain_txt",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"R", "A", "CHAIN.TXT"}))} + files + Tree{Fifo("CHAIN.TXT")},
       .says = {"CHAIN.TXT: {ROOT}/CHAIN.TXT: not a plain file: an apply skips it (listed)",
                "an apply would change: DOOR.SYS line 20 RIP -> GR, line 10 -> \"JoeAlias\"; USERINFO.DAT line 4 R "
                "-> Y, line 1 -> \"UserAlias\", exit status 3",
                "check: an apply would work"},
       .never = {"fails:"}},
      {.name = "directory_as_door_sys",
       .tree = kCfg + Tree{Dir("DOOR.SYS")},
       .says = {"DOOR.SYS: {ROOT}/DOOR.SYS: not a plain file: an apply does nothing", "check: an apply would work"},
       .apply_status = 0},
      // The size limit, NUL bytes counted: 60 lines of 32,768 bytes.
      // The NUL bytes after the last line end are dropped, and what is left
      // of them is a last line of its own, empty, as the load counts it.
      {.name = "door_sys_of_the_most_bytes",
       .tree = kCfg + Drop("", Door() + std::string(kMostBytes - Door().size(), '\0'), User()),
       .says = {"DOOR.SYS: {ROOT}/DOOR.SYS, 53 lines, CR LF", "check: an apply would work"},
       .never = {"fails:"}},
      {.name = "door_sys_a_byte_over_the_most",
       .tree = kCfg + Drop("", Door() + std::string(kMostBytes + 1 - Door().size(), '\0'), User()),
       .status = 1,
       .says = {"fails: DOOR.SYS is 1966081 bytes, more than 1,966,080 (60 lines of 32,768): Out of string space (code 14)",
                "check: an apply would fail"},
       .apply_status = 0},
      {.name = "listed_file_over_the_most",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "CALLINFO.BBS"}))} + files +
               Tree{File("CALLINFO.BBS", std::string(kMostBytes + 10, 'x'))},
       .status = 1,
       .says = {"fails: CALLINFO.BBS is 1966090 bytes, more than 1,966,080 (60 lines of 32,768): Out of string space "
                "(code 14)"},
       .apply_status = 0},
      // Drop files the node holds but QUELL.CFG doesn't list: each one a
      // door may read the real name from is named, with the line to add.
      {.name = "wwiv_unlisted_files_named",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "CHAIN.TXT"}))} + kWwiv,
       .status = 2,
       .says = {"a door that reads DOOR32.SYS sees \"Harold Stinson\": list DOOR32.SYS in QUELL.CFG",
                "a door that reads CALLINFO.BBS sees \"Harold Stinson\": list CALLINFO.BBS in QUELL.CFG",
                kWarned},
       // CHAIN.TXT is listed; WWIV's DORINFO1.DEF holds the alias already.
       .never = {"reads CHAIN.TXT", "reads DORINFO1.DEF", "fails:"}},
      {.name = "enigma_unlisted_door32_sys_named",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "DORINFO3.DEF"}))} + kEnigma,
       .status = 2,
       .says = {"a door that reads DOOR32.SYS sees \"Harold Stinson\": list DOOR32.SYS in QUELL.CFG", kWarned},
       .never = {"reads DORINFO3.DEF", "DORINFOx.DEF listed"}},
      // Nothing to hide without the alias or the graphics option: nothing named.
      {.name = "unlisted_files_without_the_options",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"5"}))} + kWwiv,
       .says = {"options: none conferences 5", "check: an apply would work"},
       .never = {"a door that reads", "every conference"}},
      // Each file quell can't edit that holds the real name DOOR.SYS line 10
      // gives: DOORFILE.SR's line 8 and XTRN.DAT's line 44 hold it as
      // Synchronet writes them, the binary files for a door set to the
      // real name.
      {.name = "sbbs_real_name_in_files_quell_cant_edit",
       .tree = Sbbs(true),
       .status = 2,
       .says = {"  line 10 (name): \"Harold Stinson\"", CantEdit("DOORFILE.SR"), CantEdit("XTRN.DAT"),
                CantEdit("PCBOARD.SYS"), CantEdit("USERS.SYS"), CantEdit("EXITINFO.BBS"), kWarned}},
      // As Synchronet writes them by default: DOOR.SYS line 10 is the alias,
      // and gives no real name to look for.
      {.name = "sbbs_files_quell_cant_edit_as_written",
       .tree = Sbbs(false),
       .says = {"  line 10 (name): \"Iron Hal\"", "check: an apply would work"},
       .never = {"can't edit it", "a door that reads"}},
      // The real name is the options' to hide only with the alias.
      {.name = "sbbs_real_name_without_the_alias",
       .tree = Sbbs(true, {"R"}),
       .says = {"check: an apply would work"},
       .never = {"can't edit it"}},
      // WWIV's PCBOARD.SYS holds the alias where aliases are on.
      {.name = "wwiv_pcboard_sys_with_the_alias",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "CHAIN.TXT", "DOOR32.SYS", "CALLINFO.BBS"}))} + kWwiv +
               Writers("wwiv-ansi", {"pcboard.sys"}),
       .says = {"check: an apply would work"},
       .never = {"reads PCBOARD.SYS"}},
      // The search reads the first 8,192 bytes: a name that ends there is
      // found, one a byte further is not.
      {.name = "real_name_ending_at_the_searched_bytes",
       .tree = kCfg + Drop("", Door({{10, "Harold Stinson"}}), User()) +
               Tree{File("XTRN.DAT", std::string(8192 - 14, 'x') + "Harold Stinson")},
       .status = 2,
       .says = {CantEdit("XTRN.DAT"), kWarned}},
      {.name = "real_name_past_the_searched_bytes",
       .tree = kCfg + Drop("", Door({{10, "Harold Stinson"}}), User()) +
               Tree{File("XTRN.DAT", std::string(8192 - 13, 'x') + "Harold Stinson")},
       .says = {"check: an apply would work"},
       .never = {"XTRN.DAT"}},
      // A listed DORINFOx.DEF of another node's number beside this node's.
      {.name = "dorinfo_number_not_the_nodes",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "DORINFO1.DEF"}))} + kEnigma,
       .status = 2,
       .says = {"DORINFO1.DEF: none (listed; an apply skips it)",
                "a DORINFOx.DEF listed isn't there, but DORINFO3.DEF is: its number is this node's"}},
      // Each kind of line the run passes over, with its number and why.
      {.name = "ignored_configuration_lines",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"R", "R A", "Alias", "DOOR32.SY", "DOORFILE.SR", "DOOR.SYS",
                                                      "", "DORINFO1.DEE", "USR"}))} + kWwiv,
       .says = {"options: R", "QUELL.CFG line 6 is ignored: \"R A\": several words on one line (one entry a line)",
                "QUELL.CFG line 7 is ignored: \"ALIAS\": no option, conference number or drop file quell edits",
                "QUELL.CFG line 8 is ignored: \"DOOR32.SY\": one edit away from DOOR32.SYS",
                "QUELL.CFG line 9 is ignored: \"DOORFILE.SR\": a drop file quell can't edit",
                "QUELL.CFG line 10 is ignored: \"DOOR.SYS\": always edited, never listed",
                "QUELL.CFG line 12 is ignored: \"DORINFO1.DEE\": one edit away from DORINFO1.DEF",
                "QUELL.CFG line 13 is ignored: \"USR\": no option, conference number or drop file quell edits"},
       .never = {"line 5 is ignored", "line 11 is ignored", "every conference"}},
      // Line 4 names a directory that isn't there: a broken setup, though
      // the apply finds no DOOR.SYS there and ends 0, changing nothing.
      {.name = "line_4_directory_missing",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}/node9", {"A"}))} + kWwiv,
       .status = 1,
       .says = {"drop directory: {ROOT}/node9/",
                "fails: the drop directory is not there (QUELL.CFG line 4): an apply finds no DOOR.SYS and does "
                "nothing (status 0), and a door started after it sees every file as the BBS wrote it",
                "check: an apply would fail"},
       .apply_status = 0,
       .apply_idle = true},
      // One QUELL.CFG copied from node 3 to node 5: node 5's run would edit
      // node 3's files.  The signs: QUELL.CFG's own directory holds drop
      // files, or the directory line 4 names has a QUELL.CFG of its own.
      {.name = "configuration_copied_into_another_node",
       .tree = Tree{File("node5/QUELL.CFG", Cfg("{ROOT}/node3", {"A"}))} + Drop("node3/", Door(), User()) +
               Drop("node5/", Door(), User()),
       .env = {{"QUELL", "{ROOT}/node5"}},
       .status = 2,
       .says = {"drop directory: {ROOT}/node3/", kWarned,
                "warning: QUELL.CFG in {ROOT}/node5/ names the drop directory {ROOT}/node3/, but its own directory "
                "holds DOOR.SYS: copied from another node? Its runs edit that node's files, and its undo puts them back"}},
      {.name = "configuration_naming_a_node_with_its_own",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}/node3", {"A"})), File("node3/QUELL.CFG", Cfg("{ROOT}/node3", {"A"}))} +
               Drop("node3/", Door(), User()),
       .status = 2,
       .says = {"warning: QUELL.CFG in {ROOT}/ names the drop directory {ROOT}/node3/, and that one has a QUELL.CFG of "
                "its own: copied from another node? Its runs edit that node's files, and its undo puts them back"}},
      // A shared QUELL.CFG in a directory of its own, naming a node: no sign.
      {.name = "configuration_of_its_own_naming_a_node",
       .tree = Tree{File("cfg/QUELL.CFG", Cfg("{ROOT}/node3", {"A"}))} + Drop("node3/", Door(), User()),
       .env = {{"QUELL", "{ROOT}/cfg"}},
       .says = {"drop directory: {ROOT}/node3/", "check: an apply would work"},
       .never = {"warning:"}},
      // A drop file of the table, listed or not, much older than the newest
      // one there: named with its age, in its two largest units, as a
      // leftover of an earlier call.  Ten seconds apart is still one call;
      // the record is no drop file.
      {.name = "enigma_door_sys_left_from_an_earlier_call",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "DORINFO3.DEF"}))} + WithAges(kEnigma, {{"DOOR.SYS", 3720}}),
       .status = 2,
       .says = {"warning: DOOR.SYS is 1 h 2 min older than DOOR32.SYS" + kLeftover, kWarned},
       .never = {"DORINFO3.DEF is", "DOOR32.SYS is"}},
      {.name = "leftovers_by_age_in_their_units",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "CHAIN.TXT"}))} +
               WithAges(kWwiv, {{"door.sys", 11}, {"chain.txt", 10}, {"dorinfo1.def", 2 * 86400 + 3 * 3600 + 240},
                                {"callinfo.bbs", 300}}),
       .status = 2,
       .says = {"warning: DOOR.SYS is 11 s older than DOOR32.SYS" + kLeftover,
                "warning: DORINFO1.DEF is 2 d 3 h older than DOOR32.SYS" + kLeftover,
                "warning: CALLINFO.BBS is 5 min older than DOOR32.SYS" + kLeftover},
       .never = {"CHAIN.TXT is", "DOOR32.SYS is"}},
      {.name = "drop_files_of_one_age",
       .tree = kCfg + WithAges(Drop("", Door(), User()) + Tree{File("DOOR32.SYS", Lines({"2", "0", "38400", "BBS", "1",
                                                                                          "Joe Caller", "JoeAlias"})),
                                                              File("QUELL.DAT", kKept)},
                               {{"DOOR.SYS", 5000}, {"USERINFO.DAT", 5000}, {"DOOR32.SYS", 5000}, {"QUELL.DAT", 90000}}),
       .status = 2,
       .says = {"record: {ROOT}/QUELL.DAT, this caller's: an apply keeps it", kWarned},
       .never = {"older than"}},
      {.name = "record_with_listed_files",
       .tree = Tree{File("QUELL.CFG", Cfg("{ROOT}", {"A", "CHAIN.TXT", "DOOR32.SYS"}))} + kWwiv +
               Tree{File("QUELL.DAT", Record("{ROOT}\\", "IRON HAL", "Harold Stinson", "GR", "") +
                                          "CHAIN.TXT\r\n3:Harold Stinson\r\nDOOR32.SYS\r\n6:Harold Stinson\r\n10:1\r\n")},
       // CALLINFO.BBS is there, not listed.
       .status = 2,
       .says = {"a door that reads CALLINFO.BBS sees \"Harold Stinson\": list CALLINFO.BBS in QUELL.CFG","record: {ROOT}/QUELL.DAT, this caller's: an apply keeps it",
                "/U would put back: DOOR.SYS line 10 \"Harold Stinson\", line 20 \"GR\"; USERINFO.DAT line 1 "
                "\"Harold Stinson\", line 4 \"\"; CHAIN.TXT line 3 \"Harold Stinson\"; DOOR32.SYS line 6 \"Harold "
                "Stinson\", line 10 \"1\""}},
      // A listed line the record must hold with its "3:": refused as the
      // apply refuses it, before anything is placed; the longest that fits
      // goes through.  A kept record that has the file's section already
      // gains none, so nothing of the file has to fit in it.
      {.name = "listed_line_too_long_for_the_record",
       .tree = kChainCfg + files + Tree{File("CHAIN.TXT", Chain(32766))},
       .status = 1,
       .says = {"CHAIN.TXT: {ROOT}/CHAIN.TXT, 3 lines, CR LF", kChainTooLong,
                "  an apply would change: line 3 -> \"JoeAlias\"", "check: an apply would fail"},
       .apply_status = 0},
      {.name = "longest_listed_line_the_record_holds",
       .tree = kChainCfg + files + Tree{File("CHAIN.TXT", Chain(32764))},
       .says = {"CHAIN.TXT: {ROOT}/CHAIN.TXT, 3 lines, CR LF", "check: an apply would work"},
       .never = {"fails:"}},
      {.name = "kept_record_has_the_long_lines_section",
       .tree = kChainCfg + files + Tree{File("CHAIN.TXT", Chain(32766)), File("QUELL.DAT", kKept + kChainSection)},
       .says = {"record: {ROOT}/QUELL.DAT, this caller's: an apply keeps it", "check: an apply would work"},
       .never = {"fails:"}},
      {.name = "kept_record_gains_the_long_lines_section",
       .tree = kChainCfg + files +
               Tree{File("CHAIN.TXT", Chain(32766)), File("QUELL.DAT", kKept + "DOOR32.SYS\r\n6:Joe Caller\r\n")},
       .status = 1,
       .says = {kChainTooLong, "record: {ROOT}/QUELL.DAT, this caller's: an apply keeps it"},
       .apply_status = 0},
      {.name = "another_callers_record_with_the_section",
       .tree = kChainCfg + files +
               Tree{File("CHAIN.TXT", Chain(32766)),
                    File("QUELL.DAT", Record("C:\\OTHER\\", "Zed", "Zed Other", "GR", "Y") + kChainSection)},
       .status = 1,
       .says = {kChainTooLong, "record: {ROOT}/QUELL.DAT, another caller's (alias \"Zed\"): an apply replaces it"},
       .apply_status = 0},
      // A line too long to be loaded at all is the load's refusal alone.
      {.name = "listed_line_too_long_to_load",
       .tree = kChainCfg + files + Tree{File("CHAIN.TXT", Chain(32767))},
       .status = 1,
       .says = {"fails: CHAIN.TXT: a line too long: Illegal function call (code 5)"},
       .never = {"too long for QUELL.DAT"},
       .apply_status = 0},
      // More lines than an apply reads of a record: it takes no sections.
      {.name = "kept_record_too_long_to_take_sections",
       .tree = kChainCfg + files +
               Tree{File("CHAIN.TXT", Chain(32766)), File("QUELL.DAT", kKept + Lines(std::vector<std::string>(60, "x")))},
       .says = {"record: {ROOT}/QUELL.DAT, this caller's: an apply keeps it", "check: an apply would work"},
       .never = {"fails:"}},
  };
}

bool HasLine(const std::string& out, const std::string& line) {
  // The CR LF put in front lets the first line match like the others, and the one after the text
  // refuses a mere beginning: "lock: fr" isn't found in "lock: free". A last line without its CR
  // LF is not found.
  return ("\r\n" + out).find("\r\n" + line + "\r\n") != std::string::npos;
}

// A file's lines as the load reads them: each ends at CR LF, a lone CR or
// an LF, Ctrl-Z ends the file, NUL bytes are dropped (but count as bytes of
// a last line without its end).
std::vector<std::string> LoadedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string text;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != 26; ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text);
      text.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      open = true;
      if (c != '\0') text += c;
    }
  }
  if (open) lines.push_back(text);
  return lines;
}

// What changed from one file to the other, line by line: number -> new text.
using Changes = std::map<int, std::string>;
Changes ChangedLines(const std::string& before, const std::string& after) {
  const std::vector<std::string> a = LoadedLines(before), b = LoadedLines(after);
  Changes changed;
  for (std::size_t n = 0; n < std::max(a.size(), b.size()); ++n)
    if (n >= a.size() || n >= b.size() || a[n] != b[n]) changed[static_cast<int>(n + 1)] = n < b.size() ? b[n] : "(gone)";
  return changed;
}

// A value as the check quotes it: between quotes, control bytes as \xHH.
std::string Unquoted(const std::string& quoted) {
  if (quoted.size() < 2 || quoted.front() != '"') return quoted;
  std::string text;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 3 < quoted.size() && quoted[i + 1] == 'x') {
      text += static_cast<char>(std::stoi(quoted.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      text += quoted[i];
    }
  }
  return text;
}

// What the check foretells an apply changes, by file name upper-cased:
// its "an apply would change:" line for DOOR.SYS and USERINFO.DAT, and the
// one under each listed file.  A value it can't show (USERINFO.DAT line 1
// taking what the table still holds of DOOR.SYS) is "?".
std::map<std::string, Changes> Foretold(const std::string& out) {
  std::map<std::string, Changes> foretold;
  const std::regex change("(?:(DOOR\\.SYS|USERINFO\\.DAT) )?line ([0-9]+) (?:[A-Z]+ )?-> "
                          "(\"(?:[^\"\\\\]|\\\\.)*\"|DOOR\\.SYS line 15|[A-Z]+)");
  const std::regex listed("^([A-Z0-9.]+): .*/([^/]+), [0-9]+ lines, ");
  std::istringstream lines(out);
  std::string line, file = "DOOR.SYS", listed_file;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (std::regex_search(line, m, listed)) listed_file = m[1];
    std::string what;
    if (line.rfind("an apply would change: ", 0) == 0) what = "main";
    else if (line.rfind("  an apply would change: ", 0) == 0) what = "listed";
    else continue;
    file = what == "main" ? "DOOR.SYS" : listed_file;
    for (std::sregex_iterator it(line.begin(), line.end(), change), end; it != end; ++it) {
      const std::smatch& c = *it;
      if (what == "main" && c[1].matched) file = c[1];
      const std::string value = c[3];
      foretold[file][std::stoi(c[2])] = value == "DOOR.SYS line 15" ? "?" : Unquoted(value);
    }
  }
  return foretold;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The apply made exactly the changes the check foretold, in every drop
// file the check loaded: a line foretold to take the text it already holds
// stays as it is.
void ExpectForetoldChanges(const Sandbox& box, const Tree& tree, const std::string& check_out) {
  std::map<std::string, Changes> foretold = Foretold(check_out);
  // Each loaded file by its host path, after its DOS spelling where it has one.
  const std::regex loaded("(?:^|\n)[A-Z0-9.]+: (?:[^\r\n]* \\()?(/[^\r\n()]*?)\\)?, [0-9]+ lines, ");
  std::set<std::string> paths;
  for (std::sregex_iterator it(check_out.begin(), check_out.end(), loaded), end; it != end; ++it)
    paths.insert((*it)[1]);
  EXPECT_FALSE(paths.empty()) << check_out;
  for (const Node& node : tree) {
    if (node.kind != NodeKind::File || !paths.count(box.root() + "/" + node.path)) continue;
    const Changes made = ChangedLines(node.bytes, ReadFile(box.root() + "/" + node.path));
    const std::vector<std::string> before = LoadedLines(node.bytes);
    Changes expected;
    for (const auto& [number, value] : foretold[Upper(node.path.substr(node.path.rfind('/') + 1))]) {
      const std::string now = value == "?" && made.count(number) ? made.at(number) : value;
      if (number > static_cast<int>(before.size()) || before[static_cast<std::size_t>(number - 1)] != now)
        expected[number] = now;
    }
    EXPECT_EQ(made, expected) << node.path << ": the apply's changes differ from the check's\n" << check_out;
  }
}

// What the check said a door reads in each file it loaded after the apply
// ("  a door then reads: line 10 (name) \"...\", ..."), against the file
// the apply left: each line holds the value told, or is past the end where
// it told "(none)".  Every file loaded tells it.
void ExpectViewsAfterApply(const std::string& check_out) {
  const std::regex loaded("^[A-Z0-9.]+: (/.*), [0-9]+ lines, ");
  const std::regex view("line ([0-9]+) \\((name|graphics)\\) (\"(?:[^\"\\\\]|\\\\.)*\"|\\(none\\))");
  std::istringstream lines(check_out);
  std::string line, path;
  int files = 0, views = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (std::regex_search(line, m, loaded)) {
      EXPECT_TRUE(path.empty()) << path << " tells no view\n" << check_out;
      path = m[1];
      ++files;
      continue;
    }
    if (path.empty() || line.rfind("  a door then reads: ", 0) != 0) continue;
    const std::vector<std::string> after = LoadedLines(ReadFile(path));
    for (std::sregex_iterator it(line.begin(), line.end(), view), end; it != end; ++it, ++views) {
      const std::size_t number = std::stoul((*it)[1]);
      const std::string told = (*it)[3];
      if (told == "(none)") EXPECT_GT(number, after.size()) << path << ": " << line;
      else if (number > after.size()) ADD_FAILURE() << path << " has no line " << number << ": " << line;
      else EXPECT_EQ(after[number - 1], Unquoted(told)) << path << " line " << number << "\n" << check_out;
    }
    path.clear();
  }
  EXPECT_TRUE(path.empty()) << path << " tells no view\n" << check_out;
  EXPECT_GE(views, files) << check_out;
}

class Check : public testing::TestWithParam<CheckRow> {};

TEST_P(Check, TellsAndTouchesNothing) {
  const CheckRow& row = GetParam();
  Sandbox box;
  box.Lay(row.tree);
  const Sandbox::Result r = box.Run(row.env, {"--check"}, std::nullopt, row.cwd);
  EXPECT_EQ(r.status, row.status) << r.out;
  for (const std::string& line : row.says) EXPECT_TRUE(HasLine(r.out, box.Expand(line))) << "no line \"" << box.Expand(line) << "\" in:\n" << r.out;
  for (const std::string& text : row.never) EXPECT_EQ(r.out.find(box.Expand(text)), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  ExpectTree(box, row.tree);
  // The apply that follows ends as the check foretold.
  std::smatch m;
  const bool foretold = std::regex_search(r.out, m, std::regex("exit status ([0-3])\r\n"));
  ASSERT_FALSE(foretold && row.apply_status) << "the row's apply_status stands where the check tells one";
  if (!foretold && !row.apply_status) return;
  const Sandbox::Result apply = box.Run(row.env, {}, std::nullopt, row.cwd);
  EXPECT_EQ(apply.status, foretold ? std::stoi(m[1]) : *row.apply_status) << apply.out;
  if (foretold) {
    ExpectViewsAfterApply(r.out);
    return ExpectForetoldChanges(box, row.tree, r.out);
  }
  // Refused, or nothing to do: the apply leaves every file as it was, and
  // says why a refusal came.
  ExpectTree(box, row.tree);
  EXPECT_EQ(apply.out.find("Cannot continue.") != std::string::npos, row.status == 1 && !row.apply_idle) << apply.out;
}

INSTANTIATE_TEST_SUITE_P(Node, Check, testing::ValuesIn(CheckRows()), CheckRowName);

// Only the whole command line counts: anything around the word is an apply
// with a tail, which writes the record.
TEST(CheckWord, OnlyTheExactCommandLine) {
  Sandbox box;
  box.Lay(kCfg + Drop("", Door(), User()));
  const Sandbox::Result r = box.Run({{"QUELL", "{ROOT}"}}, {"--check", "now"}, std::nullopt, "");
  // "--check now" holds neither /R nor /A, so the apply edits nothing and ends with 0.
  EXPECT_EQ(r.status, 0);
  // The record proves that an apply ran, since a check writes no file.
  EXPECT_TRUE(Exists(box.root() + "/QUELL.DAT")) << r.out;
  EXPECT_EQ(r.out.find("check:"), std::string::npos);
}

// Another run holds the lock: the check says so and fails at once, and its
// own probe keeps no other run out afterwards.
TEST(CheckLock, LockedDirectory) {
  // std::system gives the shell's status, which is not 0 when the program isn't found; the test is
  // then skipped, not failed.
  if (std::system("flock -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: flock(1) is not installed";
  Sandbox box;
  const Tree tree = kCfg + Drop("", Door(), User());
  box.Lay(tree);
  // flock(1) takes the exclusive lock on the directory itself, runs the check while holding it and
  // passes the check's exit status on.
  const RunResult r = harness::Run({.argv = {"flock", "-x", box.root(), NativeBinary(), "--check"},
                                    .cwd = box.root(),
                                    .env = InheritedEnvironment({"QUELL=" + box.root()})});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  // The 10 s are what an apply would wait; the check only names them.
  EXPECT_TRUE(HasLine(r.out, "fails: the drop directory is locked by another run: an apply waits 10 s, then fails (code 70)"))
      << r.out;
  ExpectTree(box, tree);
  // The first command has ended and its lock with it, so a lock reported now could only be one
  // that the check's own probe left behind.
  const RunResult free = harness::Run({.argv = {NativeBinary(), "--check"},
                                       .cwd = box.root(),
                                       .env = InheritedEnvironment({"QUELL=" + box.root()})});
  EXPECT_TRUE(HasLine(free.out, "lock: free")) << free.out;
}

// Under strace: no call that writes, renames, removes, truncates or
// creates anything, and no exclusive lock, on a node with a record of
// another caller, leftovers, both drop files and a file quell can't edit
// that holds the real name (everything the check reads).
TEST(CheckTrace, WritesRenamesRemovesNothing) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: strace is not installed";
  Sandbox box;
  const Tree tree = kCfg + Drop("", Door(), User()) +
                    Tree{File("QUELL.DAT", Record("C:\\OTHER\\", "Zed", "Zed Other", "GR", "Y")),
                         File(".quell-DOOR", "half"), File("DOOR.~QB", "whole"),
                         File("PCBOARD.SYS", std::string(84, ' ') + "Joe Caller")};
  box.Lay(tree);
  const std::string log = box.root() + "/../check.strace";
  const RunResult r = harness::Run({.argv = {"strace", "-f", "-qq", "-o", log, NativeBinary(), "--check"},
                                    .cwd = box.root(),
                                    .env = InheritedEnvironment({"QUELL=" + box.root()})});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(r.out.find("another caller's"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a door that reads PCBOARD.SYS sees \"Joe Caller\": quell can't edit it"), std::string::npos)
      << r.out;
  std::ifstream in(log);
  ASSERT_TRUE(in) << "no strace log";
  const std::regex changing(
      "^[0-9]+ +(rename|renameat|renameat2|unlink|unlinkat|rmdir|mkdir|mkdirat|truncate|ftruncate|link|linkat|"
      "symlink|symlinkat|chmod|fchmod|fchmodat|chown|fchown|fchownat|lchown|creat|fallocate|utimensat)\\(");
  const std::regex open_for_writing("^[0-9]+ +open(at)?\\(.*(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)");
  const std::regex write_call("^[0-9]+ +(write|pwrite64|writev)\\(([0-9]+),");
  const std::regex exclusive_lock("^[0-9]+ +flock\\(.*LOCK_EX");
  // A pipe the process makes itself (a sanitizer's runtime does) is no file.
  const std::regex pipe_call("^[0-9]+ +pipe2?\\(\\[([0-9]+), ([0-9]+)\\]");
  std::set<std::string> pipes;
  std::string line;
  int calls = 0, opens = 0;
  while (std::getline(in, line)) {
    ++calls;
    std::smatch m;
    EXPECT_FALSE(std::regex_search(line, changing)) << line;
    EXPECT_FALSE(std::regex_search(line, open_for_writing)) << line;
    EXPECT_FALSE(std::regex_search(line, exclusive_lock)) << line;
    if (std::regex_search(line, m, pipe_call)) pipes.insert({m[1].str(), m[2].str()});
    if (std::regex_search(line, m, write_call)) {
      EXPECT_TRUE(m[2] == "1" || pipes.count(m[2].str())) << "a write beside standard output: " << line;
    }
    if (line.find("openat(") != std::string::npos && line.find(box.root()) != std::string::npos) ++opens;
  }
  EXPECT_GT(calls, 10) << "the trace shows nearly nothing";
  EXPECT_GE(opens, 3) << "the trace shows no reads of the node's files";
  ExpectTree(box, tree);
}

}  // namespace
}  // namespace quell_test
