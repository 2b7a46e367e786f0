// The backup record seen from outside: what bears its name must be a
// readable plain file before a drop file changes, and a record left by
// another caller gives way to this caller's, so that /U gives back the
// drop files of the caller who is on now.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "rows.h"

namespace quell_test {
namespace {

namespace fs = std::filesystem;

const std::string kUnexpected = Fatal("An unexpected FATAL error has occurred.");
const std::string kDoorDone = Door({{10, "JoeAlias"}, {20, "GR"}});
const std::string kUserDone = User({{1, "UserAlias"}, {4, "Y"}});
const std::string kReplaced = "quell: QUELL.DAT in {ROOT}/ held a record of another caller: replaced by this caller's\n";
// Left by caller A, whose undo never came; B's drop files are Door(), User().
const std::string kRecordOfA = Record("", "OtherAlias", "Other Caller", "GR", "Y");

Tree Std() { return Drop("", Door(), User()); }

// The diagnostic line a run must write; none where standard error is the
// console (DOS: QUELL_TEST_NO_DIAGNOSTICS).
std::string Said(const Sandbox& box, const std::string& line) {
  const char* quiet = std::getenv("QUELL_TEST_NO_DIAGNOSTICS");
  return quiet && *quiet ? std::string() : box.Expand(line);
}
std::string NoRecord(const std::string& how) { return "quell: cannot read QUELL.DAT ({ROOT}/" + how + " (code 75)\n"; }

// Names at QUELL.DAT that are no readable record: the run ends before a
// drop file is placed, and nothing changes.
std::vector<Case> NotARecordRows() {
  const std::string nowhere = "a symbolic link that leads to no file";
  return {
      {.name = "dangling_link", .args = {"/R /A"}, .keep = Tree{Link("QUELL.DAT", "gone/QUELL.DAT")} + Std(),
       .out = Banner(kUnexpected), .err = NoRecord("QUELL.DAT): " + nowhere)},
      {.name = "link_to_itself", .args = {"/R /A"}, .keep = Tree{Link("QUELL.DAT", "QUELL.DAT")} + Std(),
       .out = Banner(kUnexpected), .err = NoRecord("QUELL.DAT): " + nowhere)},
      {.name = "link_loop", .args = {"/R /A"}, .keep = Tree{Link("QUELL.DAT", "x"), Link("x", "QUELL.DAT")} + Std(),
       .out = Banner(kUnexpected), .err = NoRecord("QUELL.DAT): " + nowhere)},
      {.name = "lower_case_dangling_link", .args = {"/R /A"}, .keep = Tree{Link("quell.dat", "gone")} + Std(),
       .out = Banner(kUnexpected), .err = NoRecord("quell.dat): " + nowhere)},
      {.name = "link_to_a_directory", .args = {"/R /A"}, .keep = Tree{Dir("data"), Link("QUELL.DAT", "data")} + Std(),
       .out = Banner(kUnexpected),
       .err = "quell: cannot rewrite QUELL.DAT ({ROOT}/QUELL.DAT): it is a directory (code 75)\n"},
      {.name = "link_to_a_fifo", .args = {"/R /A"}, .keep = Tree{Fifo("data/fifo"), Link("QUELL.DAT", "data/fifo")} + Std(),
       .out = Banner(kUnexpected),
       .err = "quell: cannot rewrite QUELL.DAT ({ROOT}/QUELL.DAT): it is no plain file (code 75)\n"},
  };
}

// Records found beside the drop files: kept when they are this caller's or
// can't be told, replaced when they are another caller's.
std::vector<Case> FoundRecordRows() {
  return {
      {.name = "record_of_another_caller", .args = {"/R /A"}, .before = Std() + Tree{File("QUELL.DAT", kRecordOfA)},
       .after = Applied("", 1, 1, ""), .status = 3, .err = kReplaced},
      // Equal aliases (both empty) are not enough: the name decides.
      {.name = "both_aliases_empty", .args = {"/R /A"},
       .before = Drop("", Door({{36, ""}}), User()) + Tree{File("QUELL.DAT", Record("", "", "Other Caller", "GR", "Y"))},
       .after = Drop("", Door({{20, "GR"}, {36, ""}}), User({{4, "Y"}})) +
                Tree{File("QUELL.DAT", Record("", "", "Joe Caller", "RIP", "R"))},
       .status = 1, .err = kReplaced},
      {.name = "same_alias_other_name", .args = {"/R /A"},
       .before = Std() + Tree{File("QUELL.DAT", Record("", "JoeAlias", "Other Caller", "GR", "Y"))},
       .after = Applied("", 1, 1, ""), .status = 3, .err = kReplaced},
      {.name = "same_name_other_alias", .args = {"/R /A"},
       .before = Std() + Tree{File("QUELL.DAT", Record("", "OtherAlias", "Joe Caller", "GR", "Y"))},
       .after = Applied("", 1, 1, ""), .status = 3, .err = kReplaced},
      {.name = "lower_case_record_of_another_caller", .args = {"/R /A"},
       .before = Std() + Tree{File("quell.dat", kRecordOfA)},
       .after = Drop("", kDoorDone, kUserDone) +
                Tree{File("quell.dat", Record("", "JoeAlias", "Joe Caller", "RIP", "R"))},
       .status = 3, .err = "quell: quell.dat in {ROOT}/ held a record of another caller: replaced by this caller's\n"},
      {.name = "three_lines_of_another_caller", .args = {"/R /A"},
       .before = Std() + Tree{File("QUELL.DAT", Lines({"", "OtherAlias", "Other Caller"}))},
       .after = Applied("", 1, 1, ""), .status = 3, .err = kReplaced},
      // Kept byte for byte: this caller's, after an earlier run of the
      // session, or after a door kit upper-cased lines 10 and 36 at its exit.
      {.name = "record_of_this_caller", .args = {"/R /A"}, .keep = FirstRecord("", ""),
       .before = Drop("", kDoorDone, kUserDone), .after = Drop("", kDoorDone, kUserDone), .status = 2},
      {.name = "upper_cased_by_a_door_kit", .args = {"/R /A"}, .keep = FirstRecord("", ""),
       .before = Drop("", Door({{10, "JOEALIAS"}, {20, "GR"}, {36, "JOEALIAS"}}), kUserDone),
       .after = Drop("", Door({{10, "JOEALIAS"}, {20, "GR"}, {36, "JOEALIAS"}}), kUserDone), .status = 2},
      {.name = "real_name_upper_cased_with_blanks", .args = {"/R"}, .keep = FirstRecord("", ""),
       .before = Drop("", Door({{10, "JOE CALLER  "}, {36, "joealias "}}), User()),
       .after = Drop("", Door({{10, "JOE CALLER  "}, {20, "GR"}, {36, "joealias "}}), User({{4, "Y"}})), .status = 1},
      {.name = "three_lines_of_this_caller", .args = {"/R /A"}, .keep = {File("QUELL.DAT", Lines({"", "JoeAlias", "Joe Caller"}))},
       .before = Std(), .after = Drop("", kDoorDone, kUserDone), .status = 3},
      // Whose it is can't be told: kept as it is.
      {.name = "two_lines", .args = {"/R /A"}, .keep = {File("QUELL.DAT", Lines({"", "OtherAlias"}))}, .before = Std(),
       .after = Drop("", kDoorDone, kUserDone), .status = 3},
      {.name = "empty_record", .args = {"/R /A"}, .keep = {File("QUELL.DAT", "")}, .before = Std(),
       .after = Drop("", kDoorDone, kUserDone), .status = 3},
  };
}

// DOOR.SYS without line 36: its line 10 alone tells whose the record is,
// and without line 10 USERINFO.DAT line 1 does; with neither it is kept.
// Each row is a record found and the drop files of this apply.
struct ShortRow {
  std::string name;
  std::string record;   // the record found
  int door_lines;       // DOOR.SYS's lines (fewer than 36)
  Edits door;           // its lines other than Door()'s
  std::optional<Edits> user;  // USERINFO.DAT's lines other than User()'s; none: no such file
  bool replaced;
};

std::vector<ShortRow> ShortRows() {
  const std::string mine = Record("", "JoeAlias", "Joe Caller", "RIP", "R");
  const Edits user_joe = {{1, "Joe Caller"}};
  return {
      // Line 10 decides: the record's line 3, or its line 2 (the alias).
      {"door_of_30_lines_another_caller", kRecordOfA, 30, {}, Edits{}, true},
      {"door_of_35_lines_another_caller", kRecordOfA, 35, {}, Edits{}, true},
      {"door_of_30_lines_this_caller", mine, 30, {}, Edits{}, false},
      {"door_of_30_lines_name_upper_cased", mine, 30, {{10, "JOE CALLER  "}}, Edits{}, false},
      {"door_of_30_lines_alias_in_line_10", mine, 30, {{10, "joealias"}}, Edits{}, false},
      // A blank alias in the record is no name a blank line 10 matches.
      {"door_of_30_lines_blank_name", Record("", "", "Other Caller", "GR", "Y"), 30, {{10, ""}}, Edits{}, true},
      {"door_of_10_lines_another_caller", kRecordOfA, 10, {}, std::nullopt, true},
      // No line 10: USERINFO.DAT line 1 decides, the same way.
      {"door_of_9_lines_user_of_another_caller", kRecordOfA, 9, {}, user_joe, true},
      {"door_of_9_lines_user_of_this_caller", mine, 9, {}, Edits{{1, "JOE CALLER "}}, false},
      {"door_of_9_lines_user_with_the_alias", mine, 9, {}, Edits{{1, "JoeAlias"}}, false},
      {"door_of_1_line_user_of_another_caller", kRecordOfA, 1, {}, user_joe, true},
      // Neither line: kept as it is.
      {"door_of_9_lines_no_userinfo", kRecordOfA, 9, {}, std::nullopt, false},
  };
}

void PrintTo(const ShortRow& row, std::ostream* os) { *os << row.name; }

// The rows as whole runs of /R /A: a record replaced holds this apply's
// values (no alias without line 36); one kept stays byte for byte.
Case ShortCase(const ShortRow& row) {
  const int n = row.door_lines;
  Edits door_done = row.door;
  if (n >= 20) door_done.push_back({20, "GR"});
  std::optional<std::string> user, user_done;
  if (row.user) {
    user = User(*row.user);
    Edits edits = *row.user;
    if (n >= 20) edits.push_back({4, "Y"});
    user_done = User(edits);
  }
  std::string name = n >= 10 ? "Joe Caller" : "";
  for (const auto& [line, text] : row.door)
    if (line == 10) name = text;
  Case c{.name = row.name, .args = {"/R /A"}, .before = Drop("", Door(row.door, n), user),
         .after = Drop("", Door(door_done, n), user_done), .status = n >= 20 ? 1 : 0};
  if (row.replaced) {
    c.before.push_back(File("QUELL.DAT", row.record));
    // USERINFO.DAT's own name follows where it isn't DOOR.SYS line 10's.
    std::string user_name = "Joe Caller";
    for (const auto& [line, text] : row.user.value_or(Edits{}))
      if (line == 1) user_name = text;
    const std::string user_section = row.user && user_name != name ? Lines({"USERINFO.DAT", "1:" + user_name}) : "";
    c.after.push_back(File("QUELL.DAT", Record("", "", name, n >= 20 ? "RIP" : "", row.user ? "R" : "") + user_section));
    c.err = kReplaced;
  } else {
    c.keep = {File("QUELL.DAT", row.record)};
  }
  return c;
}

class ShortDoorRecord : public testing::TestWithParam<ShortRow> {};
TEST_P(ShortDoorRecord, Run) { CheckCase(ShortCase(GetParam())); }
INSTANTIATE_TEST_SUITE_P(Rows, ShortDoorRecord, testing::ValuesIn(ShortRows()),
                         [](const testing::TestParamInfo<ShortRow>& row) { return row.param.name; });

class RecordRun : public testing::TestWithParam<Case> {};
TEST_P(RecordRun, Run) { CheckCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(NotARecord, RecordRun, testing::ValuesIn(NotARecordRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Found, RecordRun, testing::ValuesIn(FoundRecordRows()), RowName);

// A record of another caller, then this caller's session: apply, the door,
// /U.  The drop files come back exactly as the BBS wrote them for B.
struct Session {
  std::string name;
  Tree before;   // B's drop files and A's record
  Tree written;  // B's drop files as the BBS wrote them
  std::string err;
};

std::vector<Session> Sessions() {
  // The undo puts DOOR.SYS's name into both files: B's BBS wrote the same.
  const Tree b = Drop("", Door(), User({{1, "Joe Caller"}}));
  const Tree b_without_alias = Drop("", Door({{36, ""}}), User({{1, "Joe Caller"}}));
  return {
      {"record_of_another_caller", b + Tree{File("QUELL.DAT", kRecordOfA)}, b, kReplaced},
      {"both_aliases_empty", b_without_alias + Tree{File("QUELL.DAT", Record("", "", "Other Caller", "GR", "Y"))},
       b_without_alias, kReplaced},
      {"lower_case_record", b + Tree{File("quell.dat", kRecordOfA)}, b,
       "quell: quell.dat in {ROOT}/ held a record of another caller: replaced by this caller's\n"},
      {"three_lines_of_another_caller", b + Tree{File("QUELL.DAT", Lines({"", "OtherAlias", "Other Caller"}))}, b,
       kReplaced},
      {"no_record", b, b, ""},
      // A BBS that writes no line 36: line 10 tells the record isn't B's.
      {"door_of_30_lines", Drop("", Door({}, 30), User({{1, "Joe Caller"}})) + Tree{File("QUELL.DAT", kRecordOfA)},
       Drop("", Door({}, 30), User({{1, "Joe Caller"}})), kReplaced},
  };
}

void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

class LeftoverRecord : public testing::TestWithParam<Session> {};

TEST_P(LeftoverRecord, UndoGivesThisCallersFilesBack) {
  const Session& s = GetParam();
  Sandbox box;
  box.Lay(s.before);
  const Sandbox::Result applied = box.Run({}, {"/R /A"}, std::nullopt, "");
  EXPECT_NE(applied.status, 0) << applied.out << applied.err;
  EXPECT_EQ(applied.err, Said(box, s.err));
  // A second apply before the door starts keeps the fresh record.
  const Sandbox::Result again = box.Run({}, {"/R /A"}, std::nullopt, "");
  EXPECT_EQ(again.err, "");
  const Sandbox::Result undone = box.Run({}, {"/U"}, std::nullopt, "");
  EXPECT_EQ(undone.status, 0);
  ExpectOutput(undone.out, Banner());
  ExpectTree(box, s.written);
}

INSTANTIATE_TEST_SUITE_P(Sessions, LeftoverRecord, testing::ValuesIn(Sessions()),
                         [](const testing::TestParamInfo<Session>& row) { return row.param.name; });

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QUELL_FIXTURES) + "/door-kit-exit/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A door kit upper-cased DOOR.SYS lines 10 and 36 at its exit; another
// apply then (a second door of the session) keeps the record byte for
// byte, and /U still gives the real name and RIP back.
TEST(LeftoverRecord, DoorKitExitRewriteKeepsTheRecord) {
  const std::string door = Fixture("after-door-exit.DOOR.SYS");
  const std::string record = Fixture("QUELL.DAT");
  const std::string user = Fixture("applied.USERINFO.DAT");
  Sandbox box;
  box.Lay({File("DOOR.SYS", door), File("USERINFO.DAT", user), File("QUELL.DAT", record)});
  const Sandbox::Result applied = box.Run({}, {"/R /A"}, std::nullopt, "");
  EXPECT_EQ(applied.status, 2) << applied.out << applied.err;
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(ReadFile(box.root() + "/QUELL.DAT"), record);
  const Sandbox::Result undone = box.Run({}, {"/U"}, std::nullopt, "");
  EXPECT_EQ(undone.status, 0);
  std::vector<std::string> lines = PiecesWithEnds(door);
  ASSERT_EQ(lines.size(), 52u);
  lines[9] = "JOHN Q CALLER\n";
  lines[19] = "RIP\n";
  std::string want;
  for (const std::string& line : lines) want += line;
  ExpectTree(box, {File("DOOR.SYS", want), File("USERINFO.DAT", Fixture("before.USERINFO.DAT"))});
}

// A record that exists but can't be read: nothing changes.  Root reads a
// file of mode 000, so as root the run is made as another user, who may
// write the node but not read the record.
TEST(RecordCheck, UnreadableRecordChangesNothing) {
  Sandbox box;
  box.Lay(Std() + Tree{File("QUELL.DAT", kRecordOfA, 0600)});
  const std::string record = box.root() + "/QUELL.DAT";
  Launch launch;
  launch.cwd = box.root();
  launch.env = InheritedEnvironment();
  launch.argv = QuellCommand({"/R /A"});
  if (::geteuid() == 0) {
    // The other user must reach the tree and the binary.
    for (fs::path p = box.root(); p != p.root_path(); p = p.parent_path()) {
      struct stat st {};
      if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 0005) != 0005) ::chmod(p.c_str(), (st.st_mode & 07777) | 0755);
    }
    for (const char* name : {"", "/DOOR.SYS", "/USERINFO.DAT"})
      ASSERT_EQ(::chown((box.root() + name).c_str(), 65534, 65534), 0);
    const std::string binary = box.root() + "/../quell";
    WriteFile(binary, ReadFile(NativeBinary()), 0755);
    launch.argv = {binary, "/R /A"};
    launch.uid = 65534;
    launch.gid = 65534;
  } else {
    ASSERT_EQ(::chmod(record.c_str(), 0), 0);
  }
  const RunResult r = harness::Run(launch);
  ASSERT_NE(r.exit_code, 125) << "could not become user 65534";
  if (r.exit_code == 126 || r.exit_code == 127) GTEST_SKIP() << "skipped: user 65534 cannot start the test's binary";
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  ExpectOutput(r.out, Banner(kUnexpected));
  EXPECT_EQ(r.err, box.Expand(NoRecord("QUELL.DAT): Permission denied")));
  ::chmod(record.c_str(), 0600);
  EXPECT_EQ(ReadFile(record), kRecordOfA);
  EXPECT_EQ(ReadFile(box.root() + "/DOOR.SYS"), Door());
  EXPECT_EQ(ReadFile(box.root() + "/USERINFO.DAT"), User());
}

}  // namespace
}  // namespace quell_test
