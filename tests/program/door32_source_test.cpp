// A node that gives its doors DOOR32.SYS and no DOOR.SYS (ENiGMA, WWIV and
// Synchronet write the files used here): where QUELL.CFG lists DOOR32.SYS,
// the apply takes its lines 6 and 7 for the name and the alias and its line
// 10 for the graphics, records them with a mode line, and each undo puts
// everything back byte for byte.  Also USERINFO.DAT's own name, recorded
// where it isn't the one the record holds.
#include "rows.h"

namespace quell_test {
namespace {

const Env kBbs = {{"QUELL", "bbs"}};
const std::string kNoDoor = "quell: no DOOR.SYS in node\\ ({ROOT}/node/): nothing to do\n";

std::string Writers(const std::string& set, const std::string& name) {
  return ReadFile(std::string(QUELL_WRITERS) + "/" + set + "/" + name);
}

struct Door32Row {
  std::string name;
  std::string set;        // the folder under bbs-writers
  std::string disk_name;  // DOOR32.SYS as the writer spelled it
  bool rip = false;       // line 10 made "3" by hand: a RIP caller no writer here had
  bool user = false;      // a USERINFO.DAT beside it, its line 1 DOOR32.SYS line 6
  bool callinfo = false;  // the writer's CALLINFO.BBS, listed before DOOR32.SYS
};
void PrintTo(const Door32Row& row, std::ostream* os) { *os << row.name; }

std::string Door32Of(const Door32Row& row) {
  const std::string bytes = Writers(row.set, row.disk_name);
  return row.rip ? WithLine(bytes, 10, "3") : bytes;
}

struct Switches {
  const char* args;
  bool alias, graphics;
};
constexpr Switches kApplies[] = {{"/R", false, true}, {"/A", true, false}, {"/R /A", true, true}};
constexpr Switches kUndos[] = {{"/U", true, true}, {"/UA", true, false}, {"/UR", false, true}};

class Door32Alone : public testing::TestWithParam<Door32Row> {};

// Each apply, then each undo: the edits, the exit status, the record's
// bytes, and the files back as the undo covers them.
TEST_P(Door32Alone, ApplyThenEachUndo) {
  const Door32Row& row = GetParam();
  const std::string door32 = Door32Of(row);
  const std::string name = LineOf(door32, 6), alias = LineOf(door32, 7);
  ASSERT_FALSE(alias.empty());
  ASSERT_NE(name, alias);
  const std::string user = User({{1, name}});
  const std::string callinfo = row.callinfo ? Writers(row.set, "CALLINFO.BBS") : "";
  const std::vector<std::string> listed =
      row.callinfo ? std::vector<std::string>{"CALLINFO.BBS", "DOOR32.SYS"} : std::vector<std::string>{"DOOR32.SYS"};
  Tree laid = {File("bbs/QUELL.CFG", Cfg("node", listed)), File("node/" + row.disk_name, door32)};
  if (row.user) laid.push_back(File("node/USERINFO.DAT", user));
  if (row.callinfo) laid.push_back(File("node/CALLINFO.BBS", callinfo));

  // The files as an apply with `alias` and `graphics` leaves them.
  const auto edited = [&](bool with_alias, bool with_graphics) {
    Tree tree = {File("bbs/QUELL.CFG", Cfg("node", listed))};
    std::string d = door32;
    if (with_alias) d = WithLine(d, 6, alias);
    if (with_graphics && row.rip) d = WithLine(d, 10, "1");
    tree.push_back(File("node/" + row.disk_name, d));
    if (row.user) {
      Edits e = {{1, with_alias ? "UserAlias" : name}};
      if (with_graphics && row.rip) e.push_back({4, "Y"});
      tree.push_back(File("node/USERINFO.DAT", User(e)));
    }
    if (row.callinfo) tree.push_back(File("node/CALLINFO.BBS", with_alias ? WithLine(callinfo, 1, alias) : callinfo));
    return tree;
  };
  // Its first five lines as from DOOR.SYS (line 4, DOOR.SYS's graphics,
  // empty), the mode line, then the listed files' sections in QUELL.CFG's order.
  std::string record = Lines({"node\\", alias, name, "", row.user ? "R" : "", "MODE DOOR32.SYS"});
  if (row.callinfo) record += Lines({"CALLINFO.BBS", "1:" + LineOf(callinfo, 1)});
  record += Lines({"DOOR32.SYS", "6:" + name, "10:" + LineOf(door32, 10)});

  for (const Switches& apply : kApplies) {
    for (const Switches& undo : kUndos) {
      SCOPED_TRACE(std::string(apply.args) + " then " + undo.args);
      Sandbox box;
      box.Lay(laid);
      const auto applied = box.Run(kBbs, {apply.args}, std::nullopt, "");
      EXPECT_EQ(applied.status, (apply.alias ? 2 : 0) + (apply.graphics && row.rip ? 1 : 0))
          << applied.out << applied.err;
      EXPECT_EQ(applied.out, BannerLine());
      EXPECT_EQ(applied.err, "");
      ExpectTree(box, edited(apply.alias, apply.graphics) + Tree{File("node/QUELL.DAT", record)});

      const auto undone = box.Run(kBbs, {undo.args}, std::nullopt, "");
      ASSERT_EQ(undone.status, 0) << undone.out << undone.err;
      EXPECT_EQ(undone.err, "");
      if (std::string(undo.args) == "/U") ExpectTree(box, laid);  // the record goes too
      else
        ExpectTree(box, edited(apply.alias && !undo.alias, apply.graphics && !undo.graphics) +
                            Tree{File("node/QUELL.DAT", record)});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, Door32Alone,
    // The names as the writers spell them (DOS runs only the upper-case one).
    testing::Values(Door32Row{"lower_case_enigma_crlf", "enigma-ansi", "door32.sys"},
                    Door32Row{"lower_case_enigma_with_userinfo", "enigma-ansi", "door32.sys", false, true},
                    Door32Row{"synchronet_crlf_with_callinfo", "sbbs-ansi", "DOOR32.SYS", false, false, true},
                    Door32Row{"lower_case_wwiv_lf", "wwiv-ansi", "door32.sys"},
                    // Hand-made: the writers' files with 3 (RIP) in line 10.
                    Door32Row{"lower_case_enigma_rip_by_hand", "enigma-ansi", "door32.sys", true},
                    Door32Row{"lower_case_enigma_rip_by_hand_with_userinfo", "enigma-ansi", "door32.sys", true, true},
                    Door32Row{"lower_case_wwiv_lf_rip_by_hand_with_userinfo", "wwiv-ansi", "door32.sys", true, true}),
    [](const testing::TestParamInfo<Door32Row>& row) { return row.param.name; });

// --- single runs --------------------------------------------------------------

const std::string kEnigma = Writers("enigma-ansi", "door32.sys");
const std::string kEnigmaName = LineOf(kEnigma, 6), kEnigmaAlias = LineOf(kEnigma, 7);
// The record an apply of /A writes from ENiGMA's DOOR32.SYS alone.
const std::string kEnigmaRecord = Lines({"node\\", kEnigmaAlias, kEnigmaName, "", "", "MODE DOOR32.SYS", "DOOR32.SYS",
                                         "6:" + kEnigmaName, "10:" + LineOf(kEnigma, 10)});
const std::string kReplaced =
    "quell: QUELL.DAT in node\\ ({ROOT}/node/) held a record of another caller: replaced by this caller's\n";

Case Row(std::string name, std::vector<std::string> entries, Args args, Tree keep, Tree before, Tree after,
         int status, std::string err = "", std::string out = "") {
  Case c{.name = std::move(name), .env = kBbs, .args = std::move(args), .keep = std::move(keep),
         .before = std::move(before), .after = std::move(after), .status = status};
  c.keep.push_back(File("bbs/QUELL.CFG", Cfg("node", entries)));
  c.out = Banner(std::move(out));
  c.err = std::move(err);
  return c;
}

std::vector<Case> SingleRuns() {
  // ENiGMA's file under the name DOS gives it, so that DOS runs these rows too.
  const Tree enigma = {File("node/DOOR32.SYS", kEnigma)};
  const Tree enigma_done = {File("node/DOOR32.SYS", WithLine(kEnigma, 6, kEnigmaAlias))};
  const std::vector<std::string> listed = {"DOOR32.SYS"};
  // A DOOR.SYS naming the same caller, as if the BBS wrote one after all.
  const std::string same_caller = Door({{10, kEnigmaName}, {36, kEnigmaAlias}});
  return {
      // The entry of every file lists it too.
      Row("every_file_entry", {"*"}, {"/A"}, {}, enigma, enigma_done + Tree{File("node/QUELL.DAT", kEnigmaRecord)}, 2),
      // Without the entry, a node with DOOR32.SYS alone is idle as before.
      Row("not_listed", {"CHAIN.TXT"}, {"/R /A"}, enigma, {}, {}, 0, kNoDoor),
      // With DOOR.SYS there, DOOR32.SYS is one more listed file, as before.
      Row("door_sys_there", listed, {"/A"}, {}, Drop("node/", Door(), std::nullopt) + enigma,
          Drop("node/", Door({{10, "JoeAlias"}}), std::nullopt) +
              Tree{File("node/DOOR32.SYS", WithLine(kEnigma, 6, kEnigmaAlias)),
                   File("node/QUELL.DAT", Record("node\\", "JoeAlias", "Joe Caller", "RIP", "") +
                                              Lines({"DOOR32.SYS", "6:" + kEnigmaName, "10:1"}))},
          2),
      // No conference in DOOR32.SYS: a list never lets the alias in.
      Row("conference_list", {"DOOR32.SYS", "A", "5"}, {}, enigma, {}, {File("node/QUELL.DAT", kEnigmaRecord)}, 0),
      // A blank alias goes nowhere.
      Row("blank_alias", listed, {"/A"}, {}, {File("node/DOOR32.SYS", WithLine(kEnigma, 7, "   "))},
          {File("node/DOOR32.SYS", WithLine(kEnigma, 7, "   ")),
           File("node/QUELL.DAT", Lines({"node\\", "   ", kEnigmaName, "", "", "MODE DOOR32.SYS", "DOOR32.SYS",
                                         "6:" + kEnigmaName, "10:1"}))},
          0),
      // A later run of the session keeps the record as it is.
      Row("own_record_kept", listed, {"/A"}, {File("node/QUELL.DAT", kEnigmaRecord)}, enigma, enigma_done, 2),
      // Another caller's record of this mode gives way.
      Row("another_callers_record", listed, {"/A"}, {},
          enigma + Tree{File("node/QUELL.DAT", Lines({"node\\", "Other Alias", "Other Caller", "", "",
                                                       "MODE DOOR32.SYS", "DOOR32.SYS", "6:Other Caller", "10:1"}))},
          enigma_done + Tree{File("node/QUELL.DAT", kEnigmaRecord)}, 2, kReplaced),
      // A record from DOOR.SYS, of this very caller, holds values for a file
      // that isn't the source now: replaced.
      Row("record_from_door_sys", listed, {"/A"}, {},
          enigma + Tree{File("node/QUELL.DAT", Record("node\\", kEnigmaAlias, kEnigmaName, "GR", ""))},
          enigma_done + Tree{File("node/QUELL.DAT", kEnigmaRecord)}, 2, kReplaced),
      // A DOOR.SYS has appeared beside a record of this mode: the apply goes
      // by DOOR.SYS and the record, though of the same names, is replaced.
      Row("door_sys_appeared", listed, {"/A"}, {},
          Drop("node/", same_caller, std::nullopt) + enigma + Tree{File("node/QUELL.DAT", kEnigmaRecord)},
          Drop("node/", Door({{10, kEnigmaAlias}, {36, kEnigmaAlias}}), std::nullopt) + enigma_done +
              Tree{File("node/QUELL.DAT", Record("node\\", kEnigmaAlias, kEnigmaName, "RIP", "") +
                                              Lines({"DOOR32.SYS", "6:" + kEnigmaName, "10:1"}))},
          2, kReplaced),
      // P on a node of DOOR32.SYS alone: it has no password line, but a listed
      // CALLINFO.BBS is masked all the same, and the password is recorded nowhere.
      Row("password_masked_in_a_listed_file", {"DOOR32.SYS", "CALLINFO.BBS", "P"}, {"/A"}, {},
          enigma + Tree{File("node/CALLINFO.BBS", Lines({kEnigmaName, "6", "Springfield, IL", "50", "45", "COLOR",
                                                          "Tr0ub4dor", "17"}))},
          enigma_done + Tree{File("node/CALLINFO.BBS", Lines({kEnigmaAlias, "6", "Springfield, IL", "50", "45",
                                                               "COLOR", "PASSWORD", "17"})),
                             File("node/QUELL.DAT", kEnigmaRecord + Lines({"CALLINFO.BBS", "1:" + kEnigmaName}))},
          2),
      // A failure before anything is placed: USERINFO.DAT of 61 lines.
      Row("failure_before_placing", listed, {"/R /A"},
          enigma + Tree{File("node/USERINFO.DAT", User({}, 61))}, {}, {}, 0,
          "quell: cannot read node\\USERINFO.DAT ({ROOT}/node/USERINFO.DAT): more than 60 lines (code 9)\n",
          Fatal("An unexpected FATAL error has occurred.")),
      // /U with a DOOR.SYS that appeared since: the record holds nothing of it.
      Row("undo_beside_a_new_door_sys", listed, {"/U"}, Drop("node/", Door(), std::nullopt),
          enigma_done + Tree{File("node/QUELL.DAT", kEnigmaRecord)}, enigma, 0),
      // /U with DOOR32.SYS gone: USERINFO.DAT comes back, the record stays.
      Row("undo_without_door32", listed, {"/U"},
          {File("node/QUELL.DAT", Lines({"node\\", kEnigmaAlias, kEnigmaName, "", "R", "MODE DOOR32.SYS",
                                          "DOOR32.SYS", "6:" + kEnigmaName, "10:1"}))},
          {File("node/USERINFO.DAT", User({{1, "UserAlias"}}))}, {File("node/USERINFO.DAT", User({{1, kEnigmaName}}))},
          0),
  };
}

class Door32Runs : public testing::TestWithParam<Case> {};
TEST_P(Door32Runs, Run) { CheckCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Rows, Door32Runs, testing::ValuesIn(SingleRuns()),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

// --check names the mode, and says a conference list can't match there.
TEST(Door32Check, NamesTheModeAndTheConferences) {
  Sandbox box;
  box.Lay({File("bbs/QUELL.CFG", Cfg("node", {"DOOR32.SYS", "A", "R", "5"})),
           File("node/door32.sys", WithLine(kEnigma, 10, "3"))});
  const auto checked = box.Run(kBbs, {"--check"}, std::nullopt, "");
  EXPECT_EQ(checked.status, 0) << checked.out;
  for (const char* said : {"DOOR.SYS: none (a listed DOOR32.SYS stands in for it where it is there)\r\n",
                           "mode: DOOR32.SYS, for want of a DOOR.SYS (line 6 the name, 7 the alias, 10 the graphics)\r\n",
                           "conferences: DOOR32.SYS holds no conference, so the list can't match: no alias\r\n",
                           "an apply would change: DOOR32.SYS line 10 3 -> 1 (a conference list can't match "
                           "DOOR32.SYS: no alias), exit status 1\r\n",
                           "check: an apply would work\r\n"})
    EXPECT_NE(checked.out.find(said), std::string::npos) << said << " in\n" << checked.out;
  // Without the entry: the idle node of before.
  box.Lay({File("bbs/QUELL.CFG", Cfg("node", {"A"}))});
  const auto idle = box.Run(kBbs, {"--check"}, std::nullopt, "");
  EXPECT_NE(idle.out.find("DOOR.SYS: none (an idle node: an apply does nothing)\r\n"), std::string::npos) << idle.out;
  EXPECT_EQ(idle.out.find("mode: DOOR32.SYS"), std::string::npos) << idle.out;
}

// --- USERINFO.DAT's own name ---------------------------------------------------

struct NameRow {
  std::string name;
  std::string door;  // DOOR.SYS
  std::string user_name;
  bool section;  // the record holds USERINFO.DAT's line 1
};
void PrintTo(const NameRow& row, std::ostream* os) { *os << row.name; }

class UserInfoName : public testing::TestWithParam<NameRow> {};

// /R /A, then each undo: /U and /UA give USERINFO.DAT line 1 back as it was.
TEST_P(UserInfoName, EachUndoGivesItBack) {
  const NameRow& row = GetParam();
  const std::string user = User({{1, row.user_name}});
  const Tree laid = {File("bbs/QUELL.CFG", Cfg("node")), File("node/DOOR.SYS", row.door),
                     File("node/USERINFO.DAT", user)};
  const std::string door_name = LineOf(row.door, 10);
  const bool alias = LineOf(row.door, 36) != "";
  for (const Switches& undo : kUndos) {
    SCOPED_TRACE(undo.args);
    Sandbox box;
    box.Lay(laid);
    const auto applied = box.Run(kBbs, {"/R /A"}, std::nullopt, "");
    ASSERT_EQ(applied.err, "");
    const std::string record = ReadFile(box.root() + "/node/QUELL.DAT");
    const std::string five = Lines({"node\\", LineOf(row.door, 36), door_name, LineOf(row.door, 20), "R"});
    ExpectSameBytes("QUELL.DAT", record, five + (row.section ? Lines({"USERINFO.DAT", "1:" + row.user_name}) : ""));
    EXPECT_EQ(LineOf(ReadFile(box.root() + "/node/USERINFO.DAT"), 1), alias ? "UserAlias" : row.user_name);
    const auto undone = box.Run(kBbs, {undo.args}, std::nullopt, "");
    ASSERT_EQ(undone.status, 0) << undone.out << undone.err;
    const std::string user_now = ReadFile(box.root() + "/node/USERINFO.DAT");
    EXPECT_EQ(LineOf(user_now, 1), undo.alias || !alias ? row.user_name : "UserAlias");
    if (std::string(undo.args) == "/U") ExpectTree(box, laid);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UserInfoName,
    testing::Values(NameRow{"door_of_5_lines", Door({}, 5), "Joe Caller", true},
                    NameRow{"names_differ", Door(), "Joseph Caller", true},
                    NameRow{"names_differ_in_case_only", Door(), "JOE CALLER", true},
                    // As every BBS writes them: the record as before.
                    NameRow{"names_agree", Door(), "Joe Caller", false}),
    [](const testing::TestParamInfo<NameRow>& row) { return row.param.name; });

}  // namespace
}  // namespace quell_test
