// DOOR.SYS line 13 (the data phone), where WWIV writes the real name a
// second time: with the alias applied it takes the alias too when, as
// loaded, it is line 10 exactly; DOOR.SYS's own section of the record
// ("DOOR.SYS", "13:text") holds it, and /U and /UA put it back.  Anything
// else in line 13 is left alone, and the record is then what it always was.
#include "rows.h"

namespace quell_test {
namespace {

const Env kBbs = {{"QUELL", "bbs"}};
const std::string kCfg = Cfg("node");

// The record of the default files, then the lines after its five.
std::string RecordWith(const std::vector<std::string>& more, const std::string& name = "Joe Caller") {
  return Record("node\\", "JoeAlias", name, "RIP", "R") + (more.empty() ? "" : Lines(more));
}
const std::vector<std::string> kSection = {"DOOR.SYS", "13:Joe Caller"};

Case Row(std::string name, Args args, Tree keep, Tree before, Tree after, int status, std::string err = "",
         std::string cfg = kCfg) {
  return {.name = std::move(name), .env = kBbs, .args = std::move(args),
          .keep = Tree{File("bbs/QUELL.CFG", std::move(cfg))} + keep, .before = std::move(before),
          .after = std::move(after), .status = status, .out = Banner(), .err = std::move(err)};
}

// A DOOR32.SYS, listed beside: line 6 the real name, 7 the alias.
std::string Door32(const std::string& name = "Joe Caller") {
  std::vector<std::string> lines;
  for (int n = 1; n <= 11; ++n) lines.push_back("door32 line " + std::to_string(n));
  lines[5] = name;
  lines[6] = "JoeAlias";
  return Lines(lines);
}

std::vector<Case> ApplyRows() {
  // An apply of /A on a DOOR.SYS with these lines; line 13 untouched, and
  // the record of five lines as without this rule (and USERINFO.DAT's own
  // name after them where line 10 isn't it).
  const auto untouched = [](std::string name, Edits door, std::string record_name = "Joe Caller") {
    Edits done = door;
    done.push_back({10, "JoeAlias"});
    const std::vector<std::string> user_name = {"USERINFO.DAT", "1:Joe Caller"};
    return Row(std::move(name), {"/A"}, {}, Drop("node/", Door(door), User()),
               Drop("node/", Door(done), User({{1, "UserAlias"}})) +
                   Tree{File("node/QUELL.DAT",
                             RecordWith(record_name == "Joe Caller" ? std::vector<std::string>{} : user_name, record_name))},
               2);
  };
  return {
      // WWIV's form: both lines take the alias, and the record holds line 13.
      Row("copy_of_line_10", {"/A"}, {}, Drop("node/", Door({{13, "Joe Caller"}}), User()),
          Drop("node/", Door({{10, "JoeAlias"}, {13, "JoeAlias"}}), User({{1, "UserAlias"}})) +
              Tree{File("node/QUELL.DAT", RecordWith(kSection))},
          2),
      Row("copy_of_line_10_with_graphics", {"/R /A"}, {}, Drop("node/", Door({{13, "Joe Caller"}}), User()),
          Drop("node/", Door({{10, "JoeAlias"}, {13, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})) +
              Tree{File("node/QUELL.DAT", RecordWith(kSection))},
          3),
      // Only an exact copy counts: a phone number, another letter case, a
      // blank at either end, on either line.
      untouched("phone_number", {{13, "217-555-0100"}}),
      untouched("other_letter_case", {{13, "JOE CALLER"}}),
      untouched("trailing_blank_on_line_13", {{13, "Joe Caller "}}),
      untouched("leading_blank_on_line_13", {{13, " Joe Caller"}}),
      untouched("trailing_blank_on_line_10", {{10, "Joe Caller "}, {13, "Joe Caller"}}, "Joe Caller "),
      // Line 10 holds the alias already (as Synchronet writes it): line 13
      // doesn't change, so nothing of it is recorded.
      untouched("both_lines_the_alias", {{10, "JoeAlias"}, {13, "JoeAlias"}}, "JoeAlias"),
      // No alias, no line 13: graphics alone, a conference not listed.
      Row("graphics_only", {"/R"}, {}, Drop("node/", Door({{13, "Joe Caller"}}), User()),
          Drop("node/", Door({{13, "Joe Caller"}, {20, "GR"}}), User({{4, "Y"}})) +
              Tree{File("node/QUELL.DAT", RecordWith({}))},
          1),
      Row("conference_not_listed", {"/A"}, {}, Drop("node/", Door({{13, "Joe Caller"}}), User()),
          Drop("node/", Door({{13, "Joe Caller"}}), User()) + Tree{File("node/QUELL.DAT", RecordWith({}))}, 0, "",
          Cfg("node", {"7"})),
      // DOOR.SYS's section comes first, the listed files' after it.
      Row("beside_a_listed_file", {"/A"}, {}, Drop("node/", Door({{13, "Joe Caller"}}), User()) +
                                                  Tree{File("node/DOOR32.SYS", Door32())},
          Drop("node/", Door({{10, "JoeAlias"}, {13, "JoeAlias"}}), User({{1, "UserAlias"}})) +
              Tree{File("node/DOOR32.SYS", Door32("JoeAlias")),
                   File("node/QUELL.DAT", RecordWith({"DOOR.SYS", "13:Joe Caller", "DOOR32.SYS", "6:Joe Caller",
                                                      "10:door32 line 10"}))},
          2, "", Cfg("node", {"DOOR32.SYS"})),
      // Another caller's record gives way to one that holds line 13.
      Row("another_callers_record_replaced", {"/A"}, {},
          Drop("node/", Door({{13, "Joe Caller"}}), User()) +
              Tree{File("node/QUELL.DAT", Record("node\\", "Zed", "Zed Other", "GR", "Y") + Lines(kSection))},
          Drop("node/", Door({{10, "JoeAlias"}, {13, "JoeAlias"}}), User({{1, "UserAlias"}})) +
              Tree{File("node/QUELL.DAT", RecordWith(kSection))},
          2, "quell: QUELL.DAT in node\\ ({ROOT}/node/) held a record of another caller: replaced by this caller's\n"),
  };
}

// A second apply of the session: the record is kept as it is, and gains
// DOOR.SYS's section only when it has none and line 13 changes now.
std::vector<Case> KeptRows() {
  const Tree applied = Drop("node/", Door({{10, "JoeAlias"}, {13, "JoeAlias"}}), User({{1, "UserAlias"}}));
  return {
      Row("second_apply", {"/A"}, applied + Tree{File("node/QUELL.DAT", RecordWith(kSection))}, {}, {}, 2),
      // The BBS wrote the files again for the same caller: line 13 takes
      // the alias again, the section there stays the only one.
      Row("files_written_again", {"/A"}, Tree{File("node/QUELL.DAT", RecordWith(kSection))},
          Drop("node/", Door({{13, "Joe Caller"}}), User()), applied, 2),
      // A first apply without the alias left five lines: the second, with
      // it, adds the section after them.
      Row("five_lines_gain_the_section", {"/A"}, {},
          Drop("node/", Door({{13, "Joe Caller"}, {20, "GR"}}), User({{4, "Y"}})) +
              Tree{File("node/QUELL.DAT", RecordWith({}))},
          Drop("node/", Door({{10, "JoeAlias"}, {13, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}})) +
              Tree{File("node/QUELL.DAT", RecordWith(kSection))},
          2),
      // ... and after a listed file's section, which stays as it was.
      Row("listed_section_then_door_section", {"/A"}, Tree{File("node/DOOR32.SYS", Door32("JoeAlias"))},
          Drop("node/", Door({{13, "Joe Caller"}}), User()) +
              Tree{File("node/QUELL.DAT", RecordWith({"DOOR32.SYS", "6:Joe Caller"}))},
          applied +
              Tree{File("node/QUELL.DAT", RecordWith({"DOOR32.SYS", "6:Joe Caller", "DOOR.SYS", "13:Joe Caller"}))},
          2, "", Cfg("node", {"DOOR32.SYS"})),
      // An older build's apply put the alias into line 10 only: line 13
      // is no copy of it now, and the record stays five lines.
      Row("older_builds_session", {"/A"},
          Drop("node/", Door({{10, "JoeAlias"}, {13, "Joe Caller"}}), User({{1, "UserAlias"}})) +
              Tree{File("node/QUELL.DAT", RecordWith({}))},
          {}, {}, 2),
  };
}

std::vector<Case> UndoRows() {
  const Tree applied =
      Drop("node/", Door({{10, "JoeAlias"}, {13, "JoeAlias"}, {20, "GR"}}), User({{1, "UserAlias"}, {4, "Y"}}));
  const Tree record = {File("node/QUELL.DAT", RecordWith(kSection))};
  const std::string user_back = User({{1, "Joe Caller"}});  // the record holds DOOR.SYS's name for both files
  return {
      Row("u_puts_it_back", {"/U"}, {}, applied + record, Drop("node/", Door({{13, "Joe Caller"}}), user_back), 0),
      Row("ua_puts_it_back", {"/UA"}, record, applied,
          Drop("node/", Door({{13, "Joe Caller"}, {20, "GR"}}), User({{1, "Joe Caller"}, {4, "Y"}})), 0),
      Row("ur_leaves_it", {"/UR"}, record, applied,
          Drop("node/", Door({{10, "JoeAlias"}, {13, "JoeAlias"}}), User({{1, "UserAlias"}})), 0),
      // A record without the section: line 13 stays whatever it holds.
      Row("five_line_record", {"/U"}, {}, applied + Tree{File("node/QUELL.DAT", RecordWith({}))},
          Drop("node/", Door({{13, "JoeAlias"}}), user_back), 0),
      // DOOR.SYS's section holds line 13 alone: another number there is
      // passed over, and so are its lines before any name.
      Row("other_lines_passed_over", {"/U"}, {},
          applied + Tree{File("node/QUELL.DAT", RecordWith({"13:Before Any Name", "DOOR.SYS", "10:Not Line 13",
                                                            "36:Not Line 13", "13:Joe Caller"}))},
          Drop("node/", Door({{13, "Joe Caller"}}), user_back), 0),
      // A DOOR.SYS cut short before line 13: the rest is back, the record
      // stays, and the log says which lines found no place.
      Row("door_sys_cut_short", {"/U"}, record,
          Drop("node/", Door({{10, "JoeAlias"}}, 12), User({{1, "UserAlias"}, {4, "Y"}})),
          Drop("node/", Door({}, 12), User({{1, "Joe Caller"}})), 0,
          "quell: DOOR.SYS in node\\ ({ROOT}/node/) has 12 lines: line 20 not put back, QUELL.DAT kept\n"
          "quell: DOOR.SYS in node\\ ({ROOT}/node/) has 12 lines: line 13 not put back, QUELL.DAT kept\n"),
  };
}

class DoorLine13 : public testing::TestWithParam<Case> {};
TEST_P(DoorLine13, Run) { CheckCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Apply, DoorLine13, testing::ValuesIn(ApplyRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Kept, DoorLine13, testing::ValuesIn(KeptRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Undo, DoorLine13, testing::ValuesIn(UndoRows()), RowName);

// A line 13 that the record couldn't give back with its "13:" is refused
// as a listed file's is, before anything changes.
std::vector<Case> TooLongRows() {
  const auto row = [](std::string name, std::size_t size) {
    const std::string text(size, 'x');
    return Case{.name = std::move(name), .env = kBbs, .args = {"/A"},
                .keep = Tree{File("bbs/QUELL.CFG", kCfg)} + Drop("node/", Door({{10, text}, {13, text}}), User()),
                .status = 0, .out = Banner(Fatal("An unexpected FATAL error has occurred.")),
                .err = "quell: DOOR.SYS in node\\ ({ROOT}/node/): line 13 is too long for QUELL.DAT (" +
                       std::string(size == 32764 ? "32,764" : "32,766") +
                       " bytes; a record line holds 32,766 with \"13:\" before the text): nothing changed (code 5)\n"};
  };
  return {row("line_of_32766_bytes", 32766), row("line_of_32764_bytes", 32764)};
}
INSTANTIATE_TEST_SUITE_P(TooLong, DoorLine13, testing::ValuesIn(TooLongRows()), RowName);

// The longest line 13 a record holds comes back byte for byte.
TEST(DoorLine13Longest, ComesBackWithU) {
  const std::string text(32763, 'x');
  const Tree cfg = {File("bbs/QUELL.CFG", kCfg)};
  Sandbox box;
  box.Lay(cfg + Drop("node/", Door({{10, text}, {13, text}}), User()));
  const auto applied = box.Run(kBbs, {"/A"}, std::nullopt, "");
  ASSERT_EQ(applied.status, 2) << applied.out << applied.err;
  ExpectSameBytes("DOOR.SYS", ReadFile(box.root() + "/node/DOOR.SYS"),
                  Door({{10, "JoeAlias"}, {13, "JoeAlias"}}));
  const auto undone = box.Run(kBbs, {"/U"}, std::nullopt, "");
  EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
  // USERINFO.DAT gets back its own name, which wasn't line 10's.
  ExpectTree(box, cfg + Drop("node/", Door({{10, text}, {13, text}}), User()));
}

// --- WWIV's own files ---------------------------------------------------------

std::string Writers(const std::string& set, const std::string& name) {
  return ReadFile(std::string(QUELL_WRITERS) + "/" + set + "/" + name);
}

// The text of line n (1-based) of a file, without its end.
std::string LineOf(const std::string& bytes, int n) {
  std::string text = PiecesWithEnds(bytes).at(static_cast<std::size_t>(n - 1));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct WwivRow {
  std::string name;
  std::string set;        // the folder under bbs-writers
  std::string door_name;  // DOOR.SYS as laid: WWIV's own lower case, or DOS's upper case
  bool others;            // the other five files WWIV writes are there too ...
  bool listed;            // ... and QUELL.CFG lists the four of them quell edits
  bool line13;            // line 13 takes the alias
};
void PrintTo(const WwivRow& row, std::ostream* os) { *os << row.name; }

class WwivSession : public testing::TestWithParam<WwivRow> {};

// /A twice (the record kept byte for byte), then /UA and /U, or /U alone:
// every file comes back byte for byte.
TEST_P(WwivSession, ApplyTwiceThenUndo) {
  const WwivRow& row = GetParam();
  const std::string door = Writers(row.set, "door.sys");
  const std::string alias = LineOf(door, 36), name = LineOf(door, 10);
  // The alias goes into line 10, and into line 13 where the row says so:
  // by the bytes, so that WWIV's LF ends are expected back as they were.
  std::string door_applied = door;
  door_applied.replace(door_applied.find("\n" + name + "\n"), name.size() + 2, "\n" + alias + "\n");
  if (row.line13) door_applied.replace(door_applied.find("\n" + name + "\n"), name.size() + 2, "\n" + alias + "\n");
  ASSERT_EQ(LineOf(door_applied, 13), row.line13 ? alias : name);
  const std::string cfg =
      Cfg("node", row.listed ? std::vector<std::string>{"DOOR32.SYS", "DORINFO1.DEF", "CHAIN.TXT", "CALLINFO.BBS"}
                             : std::vector<std::string>{});
  Tree laid = {File("bbs/QUELL.CFG", cfg), File("node/" + row.door_name, door)};
  if (row.others)
    for (const char* other : {"door32.sys", "dorinfo1.def", "chain.txt", "callinfo.bbs", "pcboard.sys"})
      laid.push_back(File(std::string("node/") + other, Writers(row.set, other)));
  const std::string door_path = "/node/" + row.door_name;
  for (const char* undo : {"/U", "/UA"}) {
    SCOPED_TRACE(undo);
    Sandbox box;
    box.Lay(laid);
    const auto first = box.Run(kBbs, {"/A"}, std::nullopt, "");
    ASSERT_EQ(first.status, 2) << first.out << first.err;
    EXPECT_EQ(first.err, "");
    ExpectSameBytes("DOOR.SYS after /A", ReadFile(box.root() + door_path), door_applied);
    const std::string record = ReadFile(box.root() + "/node/QUELL.DAT");
    // Line 13 is recorded where it changed, right after the five lines.
    const std::string recorded = "node\\\r\n" + alias + "\r\n" + name + "\r\nGR\r\n\r\n" +
                                 (row.line13 ? "DOOR.SYS\r\n13:" + name + "\r\n" : "");
    if (row.listed) EXPECT_TRUE(record.starts_with(recorded + "DOOR32.SYS\r\n")) << Escape(record);
    else ExpectSameBytes("QUELL.DAT", record, recorded);
    const auto second = box.Run(kBbs, {"/A"}, std::nullopt, "");
    ASSERT_EQ(second.status, 2) << second.out << second.err;
    ExpectSameBytes("QUELL.DAT after the second /A", ReadFile(box.root() + "/node/QUELL.DAT"), record);
    ExpectSameBytes("DOOR.SYS after the second /A", ReadFile(box.root() + door_path), door_applied);
    if (std::string(undo) == "/UA") {
      const auto alias_back = box.Run(kBbs, {"/UA"}, std::nullopt, "");
      ASSERT_EQ(alias_back.status, 0) << alias_back.out << alias_back.err;
      ExpectSameBytes("DOOR.SYS after /UA", ReadFile(box.root() + door_path), door);
      EXPECT_TRUE(Exists(box.root() + "/node/QUELL.DAT"));
    }
    const auto undone = box.Run(kBbs, {"/U"}, std::nullopt, "");
    ASSERT_EQ(undone.status, 0) << undone.out << undone.err;
    ExpectTree(box, laid);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wwiv, WwivSession,
    testing::Values(WwivRow{"lower_case_names", "wwiv-ansi", "door.sys", true, false, true},
                    WwivRow{"lower_case_names_four_listed", "wwiv-ansi", "door.sys", true, true, true},
                    // Aliases off: line 36 is the real name, and line 13 stays.
                    WwivRow{"lower_case_names_aliases_off", "wwiv-ansi-noalias", "door.sys", true, false, false},
                    // WWIV's door.sys alone, under DOS's spelling, for the DOS runs.
                    WwivRow{"door_sys_alone", "wwiv-ansi", "DOOR.SYS", false, false, true}),
    [](const testing::TestParamInfo<WwivRow>& row) { return row.param.name; });

}  // namespace
}  // namespace quell_test
