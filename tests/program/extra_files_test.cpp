// The extra drop files that QUELL.CFG lists (DOOR32.SYS, DORINFOx.DEF,
// CHAIN.TXT, CALLINFO.BBS, SFDOORS.DAT, TRIBBS.SYS), on the files that BBS
// systems' own code wrote (tests/fixtures/bbs-writers): each apply changes
// the lines the format says and nothing else, each undo gives back what it
// covers byte for byte, and the gating of the alias and the graphics holds.
#include <algorithm>
#include <filesystem>

#include "model.h"
#include "rows.h"

namespace quell_test {
namespace {

namespace fs = std::filesystem;

std::string Writers(const std::string& set, const std::string& name) {
  return ReadFile(std::string(QUELL_WRITERS) + "/" + set + "/" + name);
}

// The file with lines appended, each ended by CR LF.
std::string WithMore(std::string bytes, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

struct LineEdit {
  int line;
  std::string text;  // what the apply leaves there
  bool graphics;     // made by /R (else by /A)
};

// One extra file of a writer's set and what an apply must do to it.
struct FileRow {
  std::string disk_name;  // as the writer spelled it
  std::string entry;      // the QUELL.CFG entry that lists it
  std::vector<LineEdit> edits;
  std::vector<int> recorded;  // every line of it the record must hold
  int unrecorded;             // a line the door may change that the record doesn't hold
  // Lines added before the run: a writer's file made to say RIP.
  std::vector<std::string> more = {};
  std::vector<LineEdit> before = {};  // lines set before the run
};

struct SetRow;
void PrintTo(const SetRow& row, std::ostream* os);
struct SetRow {
  std::string name;  // the test's name
  std::string set;   // the folder under bbs-writers
  std::string door;  // DOOR.SYS's name there
  bool rip;          // DOOR.SYS line 20 says RIP
  std::vector<FileRow> files;
  bool data_phone = false;  // DOOR.SYS line 13 is a copy of line 10 (WWIV): it takes the alias too
};

void PrintTo(const SetRow& row, std::ostream* os) { *os << row.set; }

std::vector<SetRow> SetRows() {
  const bool A = false, R = true;
  return {
      {"renegade", "renegade-rip", "door.sys", true,
       {{"chain.txt", "CHAIN.TXT", {{3, "IRON HAL", A}}, {3}, 1},
        {"dorinfo1.def", "dorinfo1.def", {{7, "IRON HAL", A}, {8, "", A}}, {7, 8}, 1},
        {"callinfo.bbs", "CALLINFO.BBS", {{1, "IRON HAL", A}}, {1}, 2},
        // Renegade writes 33 lines: no line 34, nothing to change or record there.
        {"SFDOORS.DAT", "SFDOORS.DAT", {{2, "IRON HAL", A}, {4, "IRON", A}}, {2, 4}, 1}}},
      {"wwiv", "wwiv-ansi", "door.sys", false,
       {{"door32.sys", "DOOR32.SYS", {{6, "IRON HAL", A}}, {6, 10}, 1},
        {"chain.txt", "chain.txt", {{3, "IRON HAL", A}}, {3}, 4},
        {"dorinfo1.def", "DORINFO1.DEF", {{7, "IRON HAL", A}, {8, "", A}}, {7, 8}, 1},
        {"callinfo.bbs", "CALLINFO.BBS", {{1, "IRON HAL", A}}, {1}, 2}},
       true},
      // Synchronet's files, each made to say RIP where its format can.
      {"synchronet", "sbbs-ansi", "DOOR.SYS", false,
       {{"DOOR32.SYS", "DOOR32.SYS", {{6, "Iron Hal", A}, {10, "1", R}}, {6, 10}, 1, {}, {{10, "3", R}}},
        {"CHAIN.TXT", "CHAIN.TXT", {{3, "Iron Hal", A}}, {3}, 1, {}, {{2, "Iron Hal", A}}},
        {"CALLINFO.BBS", "CALLINFO.BBS", {{1, "Iron Hal", A}}, {1}, 2},
        {"SFDOORS.DAT", "SFDOORS.DAT", {{2, "Iron Hal", A}, {4, "Iron", A}, {34, "FALSE", R}}, {2, 4, 34}, 1,
         {"0", "true"}},
        {"TRIBBS.SYS", "TRIBBS.SYS", {{2, "Iron Hal", A}, {20, "N", R}}, {2, 20}, 1, {"y"}},
        {"DORINFO3.DEF", "DORINFO3.DEF", {{7, "Iron Hal", A}, {8, "", A}}, {7, 8}, 1}}},
      {"enigma", "enigma-ansi", "DOOR.SYS", false,
       {{"door32.sys", "DOOR32.SYS", {{6, "Iron Hal", A}}, {6, 10}, 1},
        {"DORINFO3.DEF", "DORINFO3.DEF", {{7, "Iron Hal", A}, {8, "", A}}, {7, 8}, 1}}},
  };
}

// A file of the row as laid before the run.
std::string Original(const SetRow& set, const FileRow& file) {
  std::string bytes = WithMore(Writers(set.set, file.disk_name), file.more);
  for (const LineEdit& e : file.before) bytes = WithLine(bytes, e.line, e.text);
  return bytes;
}

// The file with the edits an apply with these options makes, less those
// that an undo of `undone` put back.
std::string Edited(const std::string& original, const std::vector<LineEdit>& edits, bool alias, bool graphics) {
  std::string bytes = original;
  for (const LineEdit& e : edits)
    if (e.graphics ? graphics : alias) bytes = WithLine(bytes, e.line, e.text);
  return bytes;
}

struct Options {
  std::string args;
  bool alias, graphics;
};
const Options kApplies[] = {{"/R", false, true}, {"/A", false, false}, {"/R /A", true, true}};
// What each undo covers: the alias lines, the graphics lines.
struct UndoRow {
  std::string args;
  bool alias, graphics;
};
const UndoRow kUndos[] = {{"/U", true, true}, {"/UA", true, false}, {"/UR", false, true}};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Every apply and undo of the writer's set with QUELL.CFG's extra-file
// entries; `order` the files as the record's sections must follow each
// other (upper case), each section there once.
void ApplyThenEachUndo(const SetRow& set, const std::vector<std::string>& entries,
                       const std::vector<std::string>& order) {
  const std::string door = Writers(set.set, set.door);
  const std::string door_alias = LineOf(door, 36);
  const std::string cfg = Cfg("node", entries);
  for (const Options& apply : kApplies) {
    const bool alias = apply.args.find("/A") != std::string::npos;
    const bool graphics = apply.args.find("/R") != std::string::npos;
    for (const UndoRow& undo : kUndos) {
      SCOPED_TRACE(set.name + " " + apply.args + " then " + undo.args);
      Sandbox box;
      Tree tree = {File("bbs/QUELL.CFG", cfg), File("node/" + set.door, door)};
      for (const FileRow& file : set.files) tree.push_back(File("node/" + file.disk_name, Original(set, file)));
      box.Lay(tree);
      const Env env = {{"QUELL", "bbs"}};
      const auto applied = box.Run(env, {apply.args}, std::nullopt, "");
      ASSERT_EQ(applied.status, (alias ? 2 : 0) + (graphics && set.rip ? 1 : 0)) << applied.out << applied.err;

      // DOOR.SYS as today; each extra file with its own edits.
      std::string door_done = door;
      if (alias) door_done = WithLine(door_done, 10, door_alias);
      if (alias && set.data_phone) door_done = WithLine(door_done, 13, door_alias);
      if (graphics && set.rip) door_done = WithLine(door_done, 20, "GR");
      ExpectSameBytes(set.door, ReadFile(box.root() + "/node/" + set.door), door_done);
      const std::string record = ReadFile(box.root() + "/node/QUELL.DAT");
      // DOOR.SYS's own section comes first, where line 13 took the alias.
      const std::string door_section = alias && set.data_phone ? "DOOR.SYS\r\n13:" + LineOf(door, 13) + "\r\n" : "";
      EXPECT_TRUE(record.starts_with("node\\\r\n" + door_alias + "\r\n" + LineOf(door, 10) + "\r\n" +
                                     LineOf(door, 20) + "\r\n\r\n" + door_section))
          << Escape(record);
      EXPECT_EQ(record.find("\r\nDOOR.SYS\r\n") != std::string::npos, !door_section.empty()) << Escape(record);
      for (const FileRow& file : set.files) {
        const std::string path = box.root() + "/node/" + file.disk_name;
        const std::string original = Original(set, file);
        ExpectSameBytes(file.disk_name + " after " + apply.args, ReadFile(path),
                        Edited(original, file.edits, alias, graphics));
        // Its lines as loaded, each with its number, after its name.
        const std::string upper = Upper(file.disk_name);
        std::string section = "\r\n" + upper + "\r\n";
        for (int n : file.recorded) section += std::to_string(n) + ":" + LineOf(original, n) + "\r\n";
        EXPECT_NE(record.find(section), std::string::npos) << Escape(section) << " in " << Escape(record);
        const std::string name_line = "\r\n" + upper + "\r\n";
        EXPECT_EQ(record.find(name_line), record.rfind(name_line)) << upper << " twice in " << Escape(record);
        // The door changes a line the record doesn't hold, and one it holds.
        std::string changed = WithLine(ReadFile(path), file.unrecorded, "changed by the door");
        changed = WithLine(changed, file.recorded.front(), "also changed by the door");
        WriteFile(path, changed);
      }
      std::size_t last = 0;
      for (const std::string& name : order) {
        const std::size_t at = record.find("\r\n" + name + "\r\n");
        EXPECT_TRUE(at != std::string::npos && at > last) << name << " out of order in " << Escape(record);
        last = at == std::string::npos ? last : at;
      }

      const auto undone = box.Run(env, {undo.args}, std::nullopt, "");
      ASSERT_EQ(undone.status, 0) << undone.out << undone.err;
      for (const FileRow& file : set.files) {
        const std::string original = Original(set, file);
        // The undo puts back each recorded line it covers; the others keep
        // what the apply, and then the door, left there.
        std::string expected = Edited(original, file.edits, alias && !undo.alias, graphics && !undo.graphics);
        const int first = file.recorded.front();
        const bool first_is_graphics = std::any_of(file.edits.begin(), file.edits.end(), [&](const LineEdit& e) {
          return e.line == first && e.graphics;
        });
        if (!(first_is_graphics ? undo.graphics : undo.alias)) expected = WithLine(expected, first, "also changed by the door");
        expected = WithLine(expected, file.unrecorded, "changed by the door");
        ExpectSameBytes(file.disk_name + " after " + undo.args, ReadFile(box.root() + "/node/" + file.disk_name),
                        expected);
      }
      std::string door_back = door;
      if (alias && !undo.alias) door_back = WithLine(door_back, 10, door_alias);
      if (alias && set.data_phone && !undo.alias) door_back = WithLine(door_back, 13, door_alias);
      if (graphics && set.rip && !undo.graphics) door_back = WithLine(door_back, 20, "GR");
      ExpectSameBytes(set.door + " after " + undo.args, ReadFile(box.root() + "/node/" + set.door), door_back);
      EXPECT_EQ(Exists(box.root() + "/node/QUELL.DAT"), undo.args != "/U");
    }
  }
}

class WritersFiles : public testing::TestWithParam<SetRow> {};

// Each file named on a line of its own, in the row's order.
TEST_P(WritersFiles, ApplyThenEachUndo) {
  const SetRow& set = GetParam();
  std::vector<std::string> entries = {"  " + set.files.front().entry + " "};  // trimmed as the other entries are
  std::vector<std::string> order;
  for (std::size_t i = 1; i < set.files.size(); ++i) entries.push_back(set.files[i].entry);
  for (const FileRow& file : set.files) order.push_back(Upper(file.disk_name));
  ApplyThenEachUndo(set, entries, order);
}

// The entry of them all, alone: each file of the set there, in the table's
// order (the writers' own files beside them, PCBOARD.SYS and the others,
// are none of the table's and stay as they are).
TEST_P(WritersFiles, EveryEntryTakesEachOneThere) {
  const SetRow& set = GetParam();
  std::vector<std::string> there;
  for (const FileRow& file : set.files) there.push_back(Upper(file.disk_name));
  ApplyThenEachUndo(set, {" * "}, model::ExtraFilesEdited({" * "}, there));
}

// The entry and a name of the same file, after it: the name comes first and
// the file is edited and recorded once.
TEST_P(WritersFiles, EveryEntryAndANameListItOnce) {
  const SetRow& set = GetParam();
  const FileRow& named = set.files.back();
  std::vector<std::string> there;
  for (const FileRow& file : set.files) there.push_back(Upper(file.disk_name));
  const std::vector<std::string> order = model::ExtraFilesEdited({"*", named.entry}, there);
  EXPECT_EQ(order.front(), Upper(named.disk_name));
  ApplyThenEachUndo(set, {"*", named.entry}, order);
}

INSTANTIATE_TEST_SUITE_P(Writers, WritersFiles, testing::ValuesIn(SetRows()),
                         [](const testing::TestParamInfo<SetRow>& row) { return row.param.name; });

// --- the entry of them all past eight files ------------------------------------------

// Synchronet's set with more DORINFOx.DEF beside it (copies of its
// DORINFO3.DEF) than a run edits: the first eight the entry takes are edited
// and recorded in that order, the others stay as they are, --check names
// both, and /U gives every file back byte for byte.
struct CapRow {
  std::string name;
  std::vector<std::string> entries;  // QUELL.CFG from line 5 on
  std::vector<std::string> more;     // the DORINFOx.DEF copies laid beside the set
  std::vector<std::string> taken;    // the record's sections, in order
  std::string check;                 // what --check says the entry takes and leaves out
  int status = 0;                    // --check's: 2 where a file left out would change
};
void PrintTo(const CapRow& row, std::ostream* os) { *os << row.name; }

class EveryEntryCap : public testing::TestWithParam<CapRow> {};

// QUELL.EXE for DOS, run by one of the DOS launchers of tests/dos.
bool DosBuild() {
  for (const std::string& word : Launcher())
    if (word.ends_with("dosbox-run") || word.ends_with("freedos-run")) return true;
  return false;
}

Tree CapTree(const CapRow& row) {
  const std::vector<std::string> set = {"DOOR.SYS",    "DOOR32.SYS", "CHAIN.TXT",    "CALLINFO.BBS",
                                        "SFDOORS.DAT", "TRIBBS.SYS", "DORINFO3.DEF", "PCBOARD.SYS"};
  Tree tree = {File("bbs/QUELL.CFG", Cfg("node", row.entries))};
  for (const std::string& name : set) tree.push_back(File("node/" + name, Writers("sbbs-ansi", name)));
  for (const std::string& name : row.more) tree.push_back(File("node/" + name, Writers("sbbs-ansi", "DORINFO3.DEF")));
  return tree;
}

TEST_P(EveryEntryCap, CheckShowsTakenAndLeftOut) {
  const CapRow& row = GetParam();
  const Tree tree = CapTree(row);
  Sandbox box;
  box.Lay(tree);
  const auto check = box.Run({{"QUELL", "bbs"}}, {"--check"}, std::nullopt, "");
  EXPECT_EQ(check.status, row.status) << check.out;
  // The DOS build says it in fewer words.
  std::string said = row.check;
  const std::string why = "; left out (a run edits eight at most): ";
  if (DosBuild() && said.find(why) != std::string::npos) said.replace(said.find(why), why.size(), "; left out: ");
  EXPECT_NE(check.out.find("\n" + said + "\r\n"), std::string::npos) << check.out;
  ExpectTree(box, tree);
}

TEST_P(EveryEntryCap, EightEditedTheRestLeft) {
  const CapRow& row = GetParam();
  const Tree tree = CapTree(row);
  Sandbox box;
  box.Lay(tree);
  const Env env = {{"QUELL", "bbs"}};
  const auto applied = box.Run(env, {}, std::nullopt, "");
  ASSERT_EQ(applied.status, 2) << applied.out << applied.err;
  // The sections, in order: every record line after the five that is no "n:text".
  std::vector<std::string> sections;
  const std::vector<std::string> lines = SplitLines(ReadFile(box.root() + "/node/QUELL.DAT"));
  for (std::size_t i = 5; i < lines.size(); ++i)
    if (lines[i].empty() || !std::isdigit(static_cast<unsigned char>(lines[i][0]))) sections.push_back(lines[i]);
  EXPECT_EQ(sections, row.taken);
  // And as the model of the rules has it, from QUELL.CFG and what is there.
  std::vector<std::string> there;
  for (const Node& node : tree)
    if (node.path.rfind("node/", 0) == 0) there.push_back(node.path.substr(5));
  EXPECT_EQ(sections, model::ExtraFilesEdited(row.entries, there));
  for (const std::string& name : row.more)
    if (std::find(row.taken.begin(), row.taken.end(), name) == row.taken.end())
      ExpectSameBytes(name + ", left out", ReadFile(box.root() + "/node/" + name), Writers("sbbs-ansi", "DORINFO3.DEF"));

  const auto undone = box.Run(env, {"/U"}, std::nullopt, "");
  EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
  ExpectTree(box, tree);
}

// A file the cap leaves out is not edited: where it holds the real name,
// --check names it as a file a door may read that from.
TEST(EveryEntryLeftOut, CheckNamesTheRealNameItKeeps) {
  CapRow row{"", {"R", "A", "*"}, {"DORINFO1.DEF", "DORINFO2.DEF", "DORINFO4.DEF"}, {}, ""};
  Tree tree = CapTree(row);
  for (Node& node : tree)
    if (node.path == "node/DORINFO4.DEF") node.bytes = WithLine(node.bytes, 7, "HAROLD");
  Sandbox box;
  box.Lay(tree);
  const auto check = box.Run({{"QUELL", "bbs"}}, {"--check"}, std::nullopt, "");
  const std::string said = DosBuild() ? "\nunlisted: DORINFO4.DEF line 7: list DORINFO4.DEF\r\n"
                                      : "\na door that reads DORINFO4.DEF sees \"HAROLD\": list DORINFO4.DEF in QUELL.CFG\r\n";
  EXPECT_NE(check.out.find(said), std::string::npos) << check.out;
  EXPECT_EQ(check.status, 2) << check.out;
  ExpectTree(box, tree);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EveryEntryCap,
    testing::Values(
        CapRow{"nine_there",
               {"R", "A", "*"},
               {"DORINFO1.DEF", "DORINFO2.DEF", "DORINFO4.DEF"},
               {"DOOR32.SYS", "CHAIN.TXT", "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS", "DORINFO1.DEF", "DORINFO2.DEF",
                "DORINFO3.DEF"},
               "* takes: DOOR32.SYS, CHAIN.TXT, CALLINFO.BBS, SFDOORS.DAT, TRIBBS.SYS, DORINFO1.DEF, DORINFO2.DEF, "
               "DORINFO3.DEF; left out (a run edits eight at most): DORINFO4.DEF",
               2},
        // A file named on a line of its own comes first, wherever the entry
        // stands: the entry's last one gives way.
        CapRow{"a_name_keeps_its_place",
               {"R", "A", "*", "dorinfoa.def"},
               {"DORINFO1.DEF", "DORINFO2.DEF", "DORINFOA.DEF"},
               {"DORINFOA.DEF", "DOOR32.SYS", "CHAIN.TXT", "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS", "DORINFO1.DEF",
                "DORINFO2.DEF"},
               "* takes: DOOR32.SYS, CHAIN.TXT, CALLINFO.BBS, SFDOORS.DAT, TRIBBS.SYS, DORINFO1.DEF, DORINFO2.DEF; "
               "left out (a run edits eight at most): DORINFO3.DEF",
               2},
        // Eight there: all of them, none left out.
        CapRow{"eight_there",
               {"A", "*"},
               {"DORINFOZ.DEF", "DORINFO0.DEF"},
               {"DOOR32.SYS", "CHAIN.TXT", "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS", "DORINFO0.DEF", "DORINFO3.DEF",
                "DORINFOZ.DEF"},
               "* takes: DOOR32.SYS, CHAIN.TXT, CALLINFO.BBS, SFDOORS.DAT, TRIBBS.SYS, DORINFO0.DEF, DORINFO3.DEF, "
               "DORINFOZ.DEF"}),
    [](const testing::TestParamInfo<CapRow>& row) { return row.param.name; });

// --- the gating, on small files ------------------------------------------------------

// A DOOR32.SYS: line 6 the real name, 7 the alias, 10 the emulation.
std::string Door32(const Edits& edits = {}, int count = 11) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back("door32 line " + std::to_string(n));
  if (count >= 6) lines[5] = "Joe Caller";
  if (count >= 7) lines[6] = "JoeAlias";
  if (count >= 10) lines[9] = "3";
  for (const auto& [n, text] : edits) lines.at(static_cast<std::size_t>(n - 1)) = text;
  return Lines(lines);
}
// A TRIBBS.SYS: line 2 the real name, 19 the alias, 20 RIP.
std::string TriBbs(const Edits& edits = {}, int count = 20) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back("tribbs line " + std::to_string(n));
  lines[1] = "Joe Caller";
  if (count >= 19) lines[18] = "JoeAlias";
  if (count >= 20) lines[19] = "Y";
  for (const auto& [n, text] : edits) lines.at(static_cast<std::size_t>(n - 1)) = text;
  return Lines(lines);
}
// A DORINFO1.DEF: the caller's first and last name on lines 7 and 8.
std::string DorInfo(const Edits& edits = {}) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 13; ++n) lines.push_back("dorinfo line " + std::to_string(n));
  lines[6] = "JOE";
  lines[7] = "CALLER";
  for (const auto& [n, text] : edits) lines.at(static_cast<std::size_t>(n - 1)) = text;
  return Lines(lines);
}

const Env kBbs = {{"QUELL", "bbs"}};
const std::string kListed3 = Cfg("node", {"DOOR32.SYS", "TRIBBS.SYS", "DORINFO1.DEF"});
const std::string kMissingDoor = "quell: no DOOR.SYS in node\\ ({ROOT}/node/): nothing to do\n";

// Three extra files, DOOR.SYS and USERINFO.DAT in node/, QUELL.CFG in bbs/.
Tree Node3(const std::string& door, const std::string& door32, const std::string& tribbs, const std::string& dorinfo) {
  return Drop("node/", door, User()) +
         Tree{File("node/DOOR32.SYS", door32), File("node/TRIBBS.SYS", tribbs), File("node/DORINFO1.DEF", dorinfo)};
}

// The three files after an apply with the alias and the graphics.
Tree Done3(const std::string& dir) {
  return {File(dir + "DOOR32.SYS", Door32({{6, "JoeAlias"}, {10, "1"}})),
          File(dir + "TRIBBS.SYS", TriBbs({{2, "JoeAlias"}, {20, "N"}})),
          File(dir + "DORINFO1.DEF", DorInfo({{7, "JoeAlias"}, {8, ""}}))};
}
// The record of the three files as laid by Node3 with the defaults.
std::string Record3() {
  return Record("node\\", "JoeAlias", "Joe Caller", "RIP", "R") +
         Lines({"DOOR32.SYS", "6:Joe Caller", "10:3", "TRIBBS.SYS", "2:Joe Caller", "20:Y", "DORINFO1.DEF", "7:JOE",
                "8:CALLER"});
}

Case Row(std::string name, std::string cfg, Args args, Tree keep, Tree before, Tree after, int status,
         std::string err = "", Expect out = Banner()) {
  return {.name = std::move(name), .env = kBbs, .args = std::move(args), .keep = Tree{File("bbs/QUELL.CFG", cfg)} + keep,
          .before = std::move(before), .after = std::move(after), .status = status, .out = std::move(out),
          .err = std::move(err)};
}

std::vector<Case> GatingRows() {
  const Tree door_done = Applied("node/", 1, 1, "node\\");  // DOOR.SYS, USERINFO.DAT and a five-line record
  const Tree three = Tree{File("node/DOOR32.SYS", Door32()), File("node/TRIBBS.SYS", TriBbs()),
                          File("node/DORINFO1.DEF", DorInfo())};
  const Tree drop = Drop("node/", Door(), User());
  std::vector<Case> rows = {
      // Listed in QUELL.CFG's options, and with switches too.
      Row("listed_with_options", Cfg("node", {"R", "A", "DOOR32.SYS", "tribbs.sys", " dorinfo1.def "}), {}, {},
          Node3(Door(), Door32(), TriBbs(), DorInfo()),
          Drop("node/", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})) + Done3("node/") +
              Tree{File("node/QUELL.DAT", Record3())},
          3),
      Row("listed_with_switches", kListed3, {"/R /A"}, {}, Node3(Door(), Door32(), TriBbs(), DorInfo()),
          Drop("node/", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})) + Done3("node/") +
              Tree{File("node/QUELL.DAT", Record3())},
          3),
      // The entry of them all, with switches too: the three there, in the
      // table's order, as if each were named.
      Row("every_entry_with_switches", Cfg("node", {" * "}), {"/R /A"}, {}, Node3(Door(), Door32(), TriBbs(), DorInfo()),
          Drop("node/", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})) + Done3("node/") +
              Tree{File("node/QUELL.DAT", Record3())},
          3),
      // Other spellings are no such entry: nothing is taken.
      Row("every_entry_other_spellings", Cfg("node", {"*.*", "* A", "**", "DORINFO*.DEF", "*.SYS", "ALL"}), {"/R /A"},
          three, drop, door_done, 3),
      // Not listed: untouched, and the record has its five lines.
      Row("not_listed", Cfg("node", {"DOOR.SYS", "QUELL.DAT", "DORINFO10.DEF", "DOOR32", "DORINFO!.DEF"}), {"/R /A"},
          three, drop, door_done, 3),
      // No alias anywhere: the conference doesn't match, line 36 is empty.
      Row("conference_not_matched", Cfg("node", {"DOOR32.SYS", "TRIBBS.SYS", "DORINFO1.DEF", "7"}), {"/A"}, {},
          Node3(Door(), Door32(), TriBbs(), DorInfo()),
          Drop("node/", Door(), User()) + three + Tree{File("node/QUELL.DAT", Record3())}, 0),
      Row("empty_alias_line", kListed3, {"/A"}, {}, Node3(Door({{36, " "}}), Door32(), TriBbs(), DorInfo()),
          Drop("node/", Door({{36, " "}}), User()) + three +
              Tree{File("node/QUELL.DAT", Record("node\\", " ", "Joe Caller", "RIP", "R") +
                                              Lines({"DOOR32.SYS", "6:Joe Caller", "10:3", "TRIBBS.SYS",
                                                     "2:Joe Caller", "20:Y", "DORINFO1.DEF", "7:JOE", "8:CALLER"}))},
          0),
      // A blank line to copy from is not copied; the graphics still change.
      Row("blank_source_line", kListed3, {"/R /A"}, {},
          Node3(Door(), Door32({{7, "   "}}), TriBbs({{19, ""}}), DorInfo()),
          Drop("node/", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})) +
              Tree{File("node/DOOR32.SYS", Door32({{7, "   "}, {10, "1"}})),
                   File("node/TRIBBS.SYS", TriBbs({{19, ""}, {20, "N"}})),
                   File("node/DORINFO1.DEF", DorInfo({{7, "JoeAlias"}, {8, ""}})), File("node/QUELL.DAT", Record3())},
          3),
      // Files too short for a line: the line is neither changed, nor made, nor recorded.
      Row("file_too_short", kListed3, {"/R /A"}, {},
          Node3(Door(), Door32({}, 6), TriBbs({}, 19), DorInfo()),
          Drop("node/", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})) +
              Tree{File("node/DOOR32.SYS", Door32({}, 6)), File("node/TRIBBS.SYS", TriBbs({{2, "JoeAlias"}}, 19)),
                   File("node/DORINFO1.DEF", DorInfo({{7, "JoeAlias"}, {8, ""}})),
                   File("node/QUELL.DAT", Record("node\\", "JoeAlias", "Joe Caller", "RIP", "R") +
                                              Lines({"DOOR32.SYS", "6:Joe Caller", "TRIBBS.SYS", "2:Joe Caller",
                                                     "DORINFO1.DEF", "7:JOE", "8:CALLER"}))},
          3),
      // A listed file that isn't there is skipped, as a missing USERINFO.DAT is.
      Row("missing_listed_file", kListed3, {"/R /A"}, {}, drop + Tree{File("node/TRIBBS.SYS", TriBbs())},
          Drop("node/", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})) +
              Tree{File("node/TRIBBS.SYS", TriBbs({{2, "JoeAlias"}, {20, "N"}})),
                   File("node/QUELL.DAT", Record("node\\", "JoeAlias", "Joe Caller", "RIP", "R") +
                                              Lines({"TRIBBS.SYS", "2:Joe Caller", "20:Y"}))},
          3),
      // Without DOOR.SYS, and DOOR32.SYS not listed, nothing is edited, the
      // listed files included.
      Row("no_door_sys", Cfg("node", {"TRIBBS.SYS", "DORINFO1.DEF"}), {"/R /A"},
          Tree{File("node/USERINFO.DAT", User())} + three, {}, {}, 0, kMissingDoor),
      // DOOR32.SYS's RIP goes only with /R, whatever DOOR.SYS line 20 says.
      Row("door32_rip_with_r", Cfg("node", {"DOOR32.SYS"}), {"/R"}, {},
          Drop("node/", Door({{20, "GR"}}), User()) + Tree{File("node/DOOR32.SYS", Door32())},
          Drop("node/", Door({{20, "GR"}}), User()) +
              Tree{File("node/DOOR32.SYS", Door32({{10, "1"}})),
                   File("node/QUELL.DAT",
                        Record("node\\", "JoeAlias", "Joe Caller", "GR", "R") + Lines({"DOOR32.SYS", "6:Joe Caller", "10:3"}))},
          0),
      Row("door32_rip_without_r", Cfg("node", {"DOOR32.SYS"}), {"/A"}, {},
          Drop("node/", Door(), User()) + Tree{File("node/DOOR32.SYS", Door32())},
          Drop("node/", Door({{10, "JoeAlias"}}), User({{1, "UserAlias"}})) +
              Tree{File("node/DOOR32.SYS", Door32({{6, "JoeAlias"}})),
                   File("node/QUELL.DAT",
                        Record("node\\", "JoeAlias", "Joe Caller", "RIP", "R") + Lines({"DOOR32.SYS", "6:Joe Caller", "10:3"}))},
          2),
      // Only "3" is RIP there; "rip" isn't.
      Row("door32_other_value", Cfg("node", {"DOOR32.SYS"}), {"/R"}, {},
          Drop("node/", Door(), User()) + Tree{File("node/DOOR32.SYS", Door32({{10, "3 "}}))},
          Drop("node/", Door({{20, "GR"}}), User({{4, "Y"}})) +
              Tree{File("node/DOOR32.SYS", Door32({{10, "3 "}})),
                   File("node/QUELL.DAT", Record("node\\", "JoeAlias", "Joe Caller", "RIP", "R") +
                                              Lines({"DOOR32.SYS", "6:Joe Caller", "10:3 "}))},
          1),
  };
  return rows;
}

// Undo rows: what the record holds decides what comes back.
std::vector<Case> UndoRows() {
  const std::string kUserBack = User({{1, "Joe Caller"}});  // the record holds DOOR.SYS's name for both files
  const Tree three_done = Done3("node/");
  const Tree three = Tree{File("node/DOOR32.SYS", Door32()), File("node/TRIBBS.SYS", TriBbs()),
                          File("node/DORINFO1.DEF", DorInfo())};
  const Tree door_done = Drop("node/", Door({{10, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}}));
  return {
      // An older record of five lines: DOOR.SYS and USERINFO.DAT come back,
      // the extra files stay as they are, even if listed.
      Row("five_line_record", kListed3, {"/U"}, three_done,
          door_done + Tree{File("node/QUELL.DAT", Record("node\\", "JoeAlias", "Joe Caller", "RIP", "R"))},
          Drop("node/", Door(), kUserBack), 0),
      // A record of three lines still undoes with /UA, extra lines or not.
      Row("three_line_record_ua", kListed3, {"/UA"}, three_done,
          door_done + Tree{File("node/QUELL.DAT", Lines({"node\\", "JoeAlias", "Joe Caller"}))},
          Drop("node/", Door({{20, "GR"}}), User({{1, "Joe Caller"}, {4, "Y"}})) +
              Tree{File("node/QUELL.DAT", Lines({"node\\", "JoeAlias", "Joe Caller"}))},
          0),
      // Lines after five that aren't this layout are passed over: values
      // before any name, a number the format doesn't edit, no colon, a name
      // not listed by the table.
      Row("unreadable_sections", Cfg("node"), {"/U"}, {},
          door_done + three_done +
              Tree{File("node/QUELL.DAT", Record("node\\", "JoeAlias", "Joe Caller", "RIP", "R") +
                                              Lines({"6:Before Any Name", "DOOR33.SYS", "6:Other File", "DOOR32.SYS",
                                                     "7:Not Edited", "6", "x:y", "10:3", "TRIBBS.SYS", "20:Y"}))},
          Drop("node/", Door(), kUserBack) +
              Tree{File("node/DOOR32.SYS", Door32({{6, "JoeAlias"}})), File("node/TRIBBS.SYS", TriBbs({{2, "JoeAlias"}})),
                   File("node/DORINFO1.DEF", DorInfo({{7, "JoeAlias"}, {8, ""}}))},
          0),
      // A line after five that can't be read at all: DOOR.SYS and
      // USERINFO.DAT are back before it is read, and the record stays.
      Row("unreadable_line_after_five", Cfg("node"), {"/U"},
          three_done + Tree{File("node/QUELL.DAT", Record3() + "DOOR32.SYS\r\n6:" + std::string(40000, 'x') + "\r\n")},
          door_done, Drop("node/", Door(), kUserBack), 255,
          "quell: cannot read node\\QUELL.DAT ({ROOT}/node/QUELL.DAT): a line is longer than 32,766 bytes (code 5)\n",
          Banner(Untrapped("Illegal function call"))),
      // The record goes only once every value is back: a file that lost a
      // line keeps it.
      Row("line_lost_keeps_record", Cfg("node"), {"/U"}, {},
          door_done + Tree{File("node/DOOR32.SYS", Door32({{6, "JoeAlias"}}, 8)),
                           File("node/QUELL.DAT", Record3())},
          Drop("node/", Door(), kUserBack) +
              Tree{File("node/DOOR32.SYS", Door32({}, 8)), File("node/QUELL.DAT", Record3())},
          0, "quell: DOOR32.SYS in node\\ ({ROOT}/node/) has 8 lines: line 10 not put back, QUELL.DAT kept\n"),
      // Without DOOR.SYS, /U leaves everything; /UA and /UR go on.
      Row("no_door_sys_u", Cfg("node"), {"/U"},
          Tree{File("node/USERINFO.DAT", User({{1, "UserAlias"}, {4, "Y"}})), File("node/QUELL.DAT", Record3())} +
              three_done,
          {}, {}, 0, kMissingDoor),
      Row("no_door_sys_ua", Cfg("node"), {"/UA"}, Tree{File("node/QUELL.DAT", Record3())},
          Tree{File("node/USERINFO.DAT", User({{1, "UserAlias"}, {4, "Y"}}))} + three_done,
          Tree{File("node/USERINFO.DAT", User({{1, "Joe Caller"}, {4, "Y"}})), File("node/DOOR32.SYS", Door32({{10, "1"}})),
               File("node/TRIBBS.SYS", TriBbs({{20, "N"}})), File("node/DORINFO1.DEF", DorInfo())},
          0),
      Row("no_door_sys_ur", Cfg("node"), {"/UR"}, Tree{File("node/QUELL.DAT", Record3())},
          Tree{File("node/USERINFO.DAT", User({{1, "UserAlias"}, {4, "Y"}}))} + three_done,
          Tree{File("node/USERINFO.DAT", User({{1, "UserAlias"}})), File("node/DOOR32.SYS", Door32({{6, "JoeAlias"}})),
               File("node/TRIBBS.SYS", TriBbs({{2, "JoeAlias"}})),
               File("node/DORINFO1.DEF", DorInfo({{7, "JoeAlias"}, {8, ""}}))},
          0),
      // A missing file is skipped, the others come back and the record goes.
      Row("missing_file_at_undo", Cfg("node"), {"/U"}, {},
          door_done + Tree{File("node/DOOR32.SYS", Door32({{6, "JoeAlias"}, {10, "1"}})),
                           File("node/QUELL.DAT", Record3())},
          Drop("node/", Door(), kUserBack) + Tree{File("node/DOOR32.SYS", Door32())}, 0),
  };
}

class ExtraFiles : public testing::TestWithParam<Case> {};
TEST_P(ExtraFiles, Run) { CheckCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Gating, ExtraFiles, testing::ValuesIn(GatingRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Undo, ExtraFiles, testing::ValuesIn(UndoRows()), RowName);

// --- the record holds what it must give back ----------------------------------------

// A CHAIN.TXT: line 2 the alias, 3 the real name.
std::string Chain(const Edits& edits = {}) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 6; ++n) lines.push_back("chain line " + std::to_string(n));
  lines[1] = "JoeAlias";
  lines[2] = "Joe Caller";
  for (const auto& [n, text] : edits) lines.at(static_cast<std::size_t>(n - 1)) = text;
  return Lines(lines);
}
// An SFDOORS.DAT of 34 lines: line 34 RIP's "TRUE".
std::string SfDoors(const Edits& edits = {}) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 34; ++n) lines.push_back("sfdoors line " + std::to_string(n));
  lines[33] = "TRUE";
  for (const auto& [n, text] : edits) lines.at(static_cast<std::size_t>(n - 1)) = text;
  return Lines(lines);
}

const std::string kUnexpected = Fatal("An unexpected FATAL error has occurred.");

// The apply's refusal of a line that no record line could give back.
std::string TooLong(const std::string& name, int line, const std::string& bytes) {
  const std::string n = std::to_string(line);
  return "quell: " + name + " in node\\ ({ROOT}/node/): line " + n + " is too long for QUELL.DAT (" + bytes +
         " bytes; a record line holds 32,766 with \"" + n + ":\" before the text): nothing changed (code 5)\n";
}

// A listed line to record that, with its "n:", is longer than a record
// line may be: refused before anything is placed, every file as it was
// (DOOR32.SYS, listed first, was written and held already), no record.
std::vector<Case> TooLongRows() {
  const std::string cfg = Cfg("node", {"DOOR32.SYS", "CHAIN.TXT", "SFDOORS.DAT"});
  const Tree drop = Drop("node/", Door(), User()) + Tree{File("node/DOOR32.SYS", Door32())};
  const auto row = [&](std::string name, Tree listed, std::string err, std::string args = "/R /A") {
    return Row(std::move(name), cfg, {std::move(args)}, drop + listed, {}, {}, 0, std::move(err), Banner(kUnexpected));
  };
  return {
      row("chain_line_3_of_32766_bytes", {File("node/CHAIN.TXT", Chain({{3, std::string(32766, 'x')}}))},
          TooLong("CHAIN.TXT", 3, "32,766")),
      row("chain_line_3_of_32765_bytes", {File("node/CHAIN.TXT", Chain({{3, std::string(32765, 'x')}}))},
          TooLong("CHAIN.TXT", 3, "32,765")),
      // Two digits before the colon: a byte less of text fits.
      row("sfdoors_line_34_of_32764_bytes", {File("node/SFDOORS.DAT", SfDoors({{34, "T" + std::string(32763, 'x')}}))},
          TooLong("SFDOORS.DAT", 34, "32,764")),
      // A line the edits don't read back counts too: /U would read it.
      row("chain_line_3_too_long_with_r_only", {File("node/CHAIN.TXT", Chain({{3, std::string(32766, 'x')}}))},
          TooLong("CHAIN.TXT", 3, "32,766"), "/R"),
  };
}

INSTANTIATE_TEST_SUITE_P(TooLong, ExtraFiles, testing::ValuesIn(TooLongRows()), RowName);

// The longest lines a record holds: the apply records them and /U reads
// them back, byte for byte.
struct LongestRow {
  std::string name;
  std::string entry;  // the QUELL.CFG entry
  std::string file;   // the file as the BBS wrote it
};
void PrintTo(const LongestRow& row, std::ostream* os) { *os << row.name; }

class LongestRecordedLine : public testing::TestWithParam<LongestRow> {};

TEST_P(LongestRecordedLine, ComesBackWithU) {
  const LongestRow& row = GetParam();
  Sandbox box;
  box.Lay(Tree{File("bbs/QUELL.CFG", Cfg("node", {row.entry}))} + Drop("node/", Door(), User()) +
          Tree{File("node/" + row.entry, row.file)});
  const auto applied = box.Run(kBbs, {"/R /A"}, std::nullopt, "");
  ASSERT_EQ(applied.status, 3) << applied.out << applied.err;
  EXPECT_EQ(applied.err, "");
  EXPECT_NE(ReadFile(box.root() + "/node/" + row.entry), row.file);
  const auto undone = box.Run(kBbs, {"/U"}, std::nullopt, "");
  EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
  ExpectOutput(undone.out, Banner());
  ExpectTree(box, Tree{File("bbs/QUELL.CFG", Cfg("node", {row.entry}))} +
                      Drop("node/", Door(), User({{1, "Joe Caller"}})) + Tree{File("node/" + row.entry, row.file)});
}

INSTANTIATE_TEST_SUITE_P(Rows, LongestRecordedLine,
                         testing::Values(LongestRow{"chain_line_3", "CHAIN.TXT", Chain({{3, std::string(32764, 'x')}})},
                                         LongestRow{"sfdoors_line_34", "SFDOORS.DAT",
                                                    SfDoors({{34, "T" + std::string(32762, 'x')}})}),
                         [](const testing::TestParamInfo<LongestRow>& row) { return row.param.name; });

// Listed files that appear between two applies of one session: the kept
// record gains their sections (the five lines and the sections before stay
// byte for byte), and /U puts each file back as the BBS wrote it.
struct AppearRow {
  std::string name;
  std::vector<std::string> listed;    // QUELL.CFG's entries
  Tree first;                         // the listed files at the first apply
  Tree added;                         // those written before the second
  std::vector<std::string> sections;  // the lines the record gains
};
void PrintTo(const AppearRow& row, std::ostream* os) { *os << row.name; }

std::vector<AppearRow> AppearRows() {
  const Node door32 = File("node/DOOR32.SYS", Door32());
  const Node chain = File("node/CHAIN.TXT", Chain());
  const Node tribbs = File("node/TRIBBS.SYS", TriBbs());
  return {
      {"chain_appears", {"CHAIN.TXT"}, {}, {chain}, {"CHAIN.TXT", "3:Joe Caller"}},
      {"chain_appears_beside_door32", {"DOOR32.SYS", "CHAIN.TXT"}, {door32}, {chain}, {"CHAIN.TXT", "3:Joe Caller"}},
      {"two_appear_around_one",
       {"DOOR32.SYS", "CHAIN.TXT", "TRIBBS.SYS"},
       {chain},
       {door32, tribbs},
       {"DOOR32.SYS", "6:Joe Caller", "10:3", "TRIBBS.SYS", "2:Joe Caller", "20:Y"}},
      {"lower_case_name_appears", {"CHAIN.TXT"}, {}, {File("node/chain.txt", Chain())}, {"CHAIN.TXT", "3:Joe Caller"}},
      {"none_appears", {"DOOR32.SYS", "CHAIN.TXT"}, {door32}, {}, {}},
  };
}

class ListedFileAppears : public testing::TestWithParam<AppearRow> {};

TEST_P(ListedFileAppears, UndoPutsItBack) {
  const AppearRow& row = GetParam();
  const Tree cfg = {File("bbs/QUELL.CFG", Cfg("node", row.listed))};
  Sandbox box;
  box.Lay(cfg + Drop("node/", Door(), User()) + row.first);
  const auto first = box.Run(kBbs, {"/R /A"}, std::nullopt, "");
  ASSERT_EQ(first.status, 3) << first.out << first.err;
  const std::string record = ReadFile(box.root() + "/node/QUELL.DAT");
  box.Lay(row.added);
  const auto second = box.Run(kBbs, {"/R /A"}, std::nullopt, "");
  ASSERT_EQ(second.status, 2) << second.out << second.err;
  EXPECT_EQ(second.err, "");
  ExpectSameBytes("QUELL.DAT after the second apply", ReadFile(box.root() + "/node/QUELL.DAT"),
                  record + (row.sections.empty() ? "" : Lines(row.sections)));
  const auto undone = box.Run(kBbs, {"/U"}, std::nullopt, "");
  EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
  ExpectTree(box, cfg + Drop("node/", Door(), User({{1, "Joe Caller"}})) + row.first + row.added);
}

INSTANTIATE_TEST_SUITE_P(Rows, ListedFileAppears, testing::ValuesIn(AppearRows()),
                         [](const testing::TestParamInfo<AppearRow>& row) { return row.param.name; });

// The record's first five lines don't depend on the extra files: a build
// that reads only those (lines after five ignored) puts back what it always did.
TEST(ExtraFilesRecord, FirstFiveLinesAsWithoutTheExtraFiles) {
  std::string records[2];
  for (int listed = 0; listed < 2; ++listed) {
    Sandbox box;
    box.Lay(Tree{File("bbs/QUELL.CFG", listed ? kListed3 : Cfg("node"))} +
            Node3(Door(), Door32(), TriBbs(), DorInfo()));
    const auto run = box.Run(kBbs, {"/R /A"}, std::nullopt, "");
    ASSERT_EQ(run.status, 3) << run.out << run.err;
    records[listed] = ReadFile(box.root() + "/node/QUELL.DAT");
  }
  EXPECT_EQ(SplitLines(records[0]).size(), 5u) << Escape(records[0]);
  ASSERT_GT(records[1].size(), records[0].size());
  EXPECT_EQ(records[1].substr(0, records[0].size()), records[0]) << Escape(records[1]);
}

}  // namespace
}  // namespace quell_test
