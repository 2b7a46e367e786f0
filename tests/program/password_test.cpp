// QUELL.CFG's P: the caller's password lines become PASSWORD (DOOR.SYS line
// 14 in its two layouts, the listed CALLINFO.BBS line 7, SFDOORS.DAT line 3
// and TRIBBS.SYS line 3), nothing else changes, the undo leaves them so, and
// the password is in no byte quell writes: no file of the tree, no line on
// standard output or error, and (traced, natively) no write of the process.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model.h"
#include "rows.h"

namespace quell_test {
namespace {

// A real-looking password, in no fixture and in no text quell has.
const std::string kPassword = "Xq7!vRt2";

std::string Writers(const std::string& name) {
  return ReadFile(std::string(QUELL_WRITERS) + "/sbbs-ansi/" + name);
}

// QUELL.EXE for DOS, run by one of the DOS launchers of tests/dos: its
// --check says less.
bool DosBuild() {
  for (const std::string& word : Launcher())
    if (word.ends_with("dosbox-run") || word.ends_with("freedos-run")) return true;
  return false;
}

// No file of the tree, and neither output of the run, holds the password.
void ExpectNowhere(const Sandbox& box, const Sandbox::Result& run, const std::string& what) {
  for (const Node& node : box.Snapshot())
    EXPECT_EQ(node.bytes.find(kPassword), std::string::npos) << what << ": the password in " << node.path;
  EXPECT_EQ(run.out.find(kPassword), std::string::npos) << what << ": the password on standard output";
  EXPECT_EQ(run.err.find(kPassword), std::string::npos) << what << ": the password on standard error";
}

// --- Synchronet's own files --------------------------------------------------------

// The files of Synchronet's set that hold the password, and its line in each.
struct PasswordFile {
  std::string name;
  int line;
};
const PasswordFile kSbbsFiles[] = {{"DOOR.SYS", 14}, {"CALLINFO.BBS", 7}, {"SFDOORS.DAT", 3}, {"TRIBBS.SYS", 3}};

// The set as the writer made it (its PCBOARD.SYS beside the text files),
// each password line holding kPassword where the writer was given SECRET.
Tree SbbsNode(const std::vector<std::string>& options) {
  std::vector<std::string> entries = options;
  for (const char* listed : {"CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS"}) entries.push_back(listed);
  Tree tree = {File("bbs/QUELL.CFG", Cfg("node", entries)), File("node/DOOR32.SYS", Writers("DOOR32.SYS"))};
  for (const PasswordFile& file : kSbbsFiles) {
    const std::string bytes = Writers(file.name);
    EXPECT_EQ(LineOf(bytes, file.line), "SECRET") << file.name;
    tree.push_back(File("node/" + file.name, WithLine(bytes, file.line, kPassword)));
  }
  return tree;
}

// The file of a run without P, as a run with it must leave it.
std::string Masked(const std::string& name, const std::string& bytes) {
  for (const PasswordFile& file : kSbbsFiles)
    if (file.name == name) return WithLine(bytes, file.line, "PASSWORD");
  return bytes;
}

// Two nodes, one with P and one without, run alike: the one with P must
// hold what the other holds with each password line PASSWORD, no more.
void ExpectMaskedOnly(const Sandbox& with, const Sandbox& without, const std::string& what) {
  const Tree masked = with.Snapshot(), plain = without.Snapshot();
  ASSERT_EQ(masked.size(), plain.size()) << what;
  for (std::size_t i = 0; i < masked.size(); ++i) {
    ASSERT_EQ(masked[i].path, plain[i].path) << what;
    if (masked[i].path == "bbs/QUELL.CFG") continue;  // P's line
    const std::string name = masked[i].path.substr(masked[i].path.rfind('/') + 1);
    ExpectSameBytes(what + ": " + masked[i].path, masked[i].bytes, Masked(name, plain[i].bytes));
  }
}

struct SbbsRow {
  std::string name;
  std::vector<std::string> options;  // QUELL.CFG's, before P
  std::string args;                  // the command line
  int status;                        // of the apply, with P and without
};
void PrintTo(const SbbsRow& row, std::ostream* os) { *os << row.name; }

class SbbsPassword : public testing::TestWithParam<SbbsRow> {};

// Each apply, with P and without; then an apply again (the BBS wrote its
// files anew for the next door of the session, the record kept); then each
// undo: the masked lines stay masked, every other byte as without P.
TEST_P(SbbsPassword, ApplyAgainThenEachUndo) {
  const SbbsRow& row = GetParam();
  const Env env = {{"QUELL", "bbs"}};
  for (const std::string undo : {"/U", "/UA", "/UR"}) {
    SCOPED_TRACE(row.name + " then " + undo);
    std::vector<std::string> with_p = row.options;
    with_p.push_back("P");
    Sandbox with, without;
    with.Lay(SbbsNode(with_p));
    without.Lay(SbbsNode(row.options));
    const Args args = row.args.empty() ? Args{} : Args{row.args};

    const auto masked = with.Run(env, args, std::nullopt, "");
    const auto plain = without.Run(env, args, std::nullopt, "");
    EXPECT_EQ(masked.status, row.status) << masked.out << masked.err;
    EXPECT_EQ(plain.status, row.status) << plain.out << plain.err;
    EXPECT_EQ(masked.out, plain.out);
    for (const PasswordFile& file : kSbbsFiles) {
      EXPECT_EQ(LineOf(ReadFile(with.root() + "/node/" + file.name), file.line), "PASSWORD") << file.name;
      EXPECT_EQ(LineOf(ReadFile(without.root() + "/node/" + file.name), file.line), kPassword) << file.name;
    }
    ExpectMaskedOnly(with, without, "apply");
    ExpectNowhere(with, masked, "apply");
    const std::string record = ReadFile(with.root() + "/node/QUELL.DAT");

    // The BBS writes the files again, the password in them.
    for (const PasswordFile& file : kSbbsFiles) {
      const std::string bytes = WithLine(Writers(file.name), file.line, kPassword);
      WriteFile(with.root() + "/node/" + file.name, bytes);
      WriteFile(without.root() + "/node/" + file.name, bytes);
    }
    const auto again = with.Run(env, args, std::nullopt, "");
    const auto again_plain = without.Run(env, args, std::nullopt, "");
    EXPECT_EQ(again.status, row.status) << again.out << again.err;
    EXPECT_EQ(again_plain.status, row.status);
    ExpectSameBytes("the record kept", ReadFile(with.root() + "/node/QUELL.DAT"), record);
    ExpectMaskedOnly(with, without, "apply again");
    ExpectNowhere(with, again, "apply again");

    const auto undone = with.Run(env, {undo}, std::nullopt, "");
    const auto undone_plain = without.Run(env, {undo}, std::nullopt, "");
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_EQ(undone_plain.status, 0);
    EXPECT_EQ(undone.out, undone_plain.out);
    for (const PasswordFile& file : kSbbsFiles)
      EXPECT_EQ(LineOf(ReadFile(with.root() + "/node/" + file.name), file.line), "PASSWORD") << file.name << " after " << undo;
    ExpectMaskedOnly(with, without, undo);
    ExpectNowhere(with, undone, undo);
  }
}

// A record written with P is the one written without it, byte for byte.
TEST_P(SbbsPassword, RecordAsWithoutTheOption) {
  const SbbsRow& row = GetParam();
  std::vector<std::string> with_p = row.options;
  with_p.insert(with_p.begin(), " p ");  // trimmed and upper-cased as the other entries are
  Sandbox with, without;
  with.Lay(SbbsNode(with_p));
  without.Lay(SbbsNode(row.options));
  const Args args = row.args.empty() ? Args{} : Args{row.args};
  ASSERT_EQ(with.Run({{"QUELL", "bbs"}}, args, std::nullopt, "").status, row.status);
  ASSERT_EQ(without.Run({{"QUELL", "bbs"}}, args, std::nullopt, "").status, row.status);
  ExpectSameBytes("QUELL.DAT", ReadFile(with.root() + "/node/QUELL.DAT"), ReadFile(without.root() + "/node/QUELL.DAT"));
  EXPECT_EQ(LineOf(ReadFile(with.root() + "/node/DOOR.SYS"), 14), "PASSWORD");
}

INSTANTIATE_TEST_SUITE_P(
    Synchronet, SbbsPassword,
    testing::Values(SbbsRow{"options_of_the_file", {"R", "A"}, "", 2},
                    // P counts with switches, which set R and A aside.
                    SbbsRow{"with_switches", {"R"}, "/A", 2},
                    SbbsRow{"switch_without_alias", {"A"}, "/R", 0},
                    // The caller's conference (0) is not listed: no alias, the password masked all the same.
                    SbbsRow{"conference_not_listed", {"A", "7"}, "", 0}),
    [](const testing::TestParamInfo<SbbsRow>& row) { return row.param.name; });

// --- every byte the process writes -------------------------------------------------

// Under strace, every write of the apply, of an undo and of --check (the
// new files beside the old, QUELL.DAT, the console, the diagnostics): none
// holds the password.  The writes of the masked files are in the trace, so a
// trace that saw no write can't pass.
TEST(PasswordTrace, NoWriteHoldsIt) {
  if (!Launcher().empty()) GTEST_SKIP() << "skipped: strace follows the native binary only, not one under a launcher";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: strace is not installed";
  auto hex = [](const std::string& text) {
    std::string out;
    char digits[5];
    for (unsigned char c : text) std::snprintf(digits, sizeof digits, "\\x%02x", c), out += digits;
    return out;
  };
  Sandbox box;
  // Not listed: --check names it, the apply leaves it.  Without its password.
  Tree tree = SbbsNode({"R", "A", "P"});
  box.Lay(tree);
  WriteFile(box.root() + "/node/USERS.SYS", Writers("USERS.SYS"));
  for (const char* args : {"", "--check", "/UA", "", "/U"}) {
    SCOPED_TRACE(std::string("quell ") + args);
    const std::string log = box.root() + "/../password.strace";
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-xx", "-s", "100000", "-o", log,
                                     "-e", "trace=write,writev,pwrite64,pwritev,pwritev2,sendfile,copy_file_range",
                                     NativeBinary()};
    if (*args) argv.push_back(args);
    const RunResult r = harness::Run({.argv = argv, .cwd = box.root(),
                                      .env = InheritedEnvironment({"QUELL=bbs"})});
    EXPECT_TRUE(r.exit_code >= 0 && r.exit_code <= 3) << r.Describe();
    std::ifstream in(log);
    ASSERT_TRUE(in) << "no strace log";
    std::stringstream all;
    all << in.rdbuf();
    const std::string trace = all.str();
    EXPECT_EQ(trace.find(hex(kPassword)), std::string::npos) << "a write holds the password";
    EXPECT_EQ(trace.find("sendfile("), std::string::npos) << "bytes copied past the trace of writes";
    EXPECT_EQ(trace.find("copy_file_range("), std::string::npos) << "bytes copied past the trace of writes";
    // Each run writes what it writes through these calls, the banner or --check's lines at least.
    EXPECT_NE(trace.find(*args ? "write(" : hex("PASSWORD")), std::string::npos) << trace.substr(0, 2000);
  }
}

// --- the lines left alone, the lines replaced ------------------------------------

struct MaskRow {
  std::string name;
  std::string file;   // the file whose password line is at stake; DOOR.SYS or a listed one
  std::string bytes;  // its bytes
  int line;           // its password line
  bool masked;        // an apply with P replaces it
  std::string check;  // what --check says of it, but on DOS ("" for nothing)
};
void PrintTo(const MaskRow& row, std::ostream* os) { *os << row.name; }

// A file of `count` numbered lines ("<stem> line n"), line `line` `text`.
std::string Numbered(const std::string& stem, int count, int line, const std::string& text) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back(stem + " line " + std::to_string(n));
  if (line <= count) lines[static_cast<std::size_t>(line - 1)] = text;
  return Lines(lines);
}

std::vector<MaskRow> MaskRows() {
  const std::string masked = "  line 14 (password): masked";
  auto door = [](int count, const std::string& text) { return Door({{14, text}}, count); };
  std::string lf = door(52, kPassword);
  for (std::size_t at = 0; (at = lf.find("\r\n", at)) != std::string::npos;) lf.erase(at, 1);
  return {
      {"door_52_lines", "DOOR.SYS", door(52, kPassword), 14, true, masked},
      {"door_31_lines", "DOOR.SYS", door(31, kPassword), 14, true, masked},
      {"door_60_lines", "DOOR.SYS", door(60, kPassword), 14, true, masked},
      {"door_lf_line_ends", "DOOR.SYS", lf, 14, true, masked},
      // IcyBoard's layout lacks a line: its line 14 is no password.
      {"door_51_lines", "DOOR.SYS", door(51, kPassword), 14, false,
       "  line 14 (password): not masked: DOOR.SYS has 51 lines, and its line 14 is the password only in 31 lines or "
       "52 and more"},
      {"door_32_lines", "DOOR.SYS", door(32, kPassword), 14, false,
       "  line 14 (password): not masked: DOOR.SYS has 32 lines, and its line 14 is the password only in 31 lines or "
       "52 and more"},
      {"door_already_placeholder", "DOOR.SYS", door(52, "PASSWORD"), 14, false,
       "  line 14 (password): not masked: PASSWORD already"},
      {"door_blank", "DOOR.SYS", door(52, "   "), 14, false, "  line 14 (password): not masked: blank"},
      {"door_empty", "DOOR.SYS", door(52, ""), 14, false, "  line 14 (password): not masked: blank"},
      // Other BBSes' placeholders, and PASSWORD in another case or with a blank: replaced.
      {"door_wwiv_placeholder", "DOOR.SYS", door(52, "X"), 14, true, masked},
      {"door_enigma_placeholder", "DOOR.SYS", door(52, "NOPE"), 14, true, masked},
      {"door_icyboard_placeholder", "DOOR.SYS", door(52, "SECRET"), 14, true, masked},
      {"door_lower_case_placeholder", "DOOR.SYS", door(52, "password"), 14, true, masked},
      {"door_placeholder_and_blank", "DOOR.SYS", door(52, "PASSWORD "), 14, true, masked},
      {"door_blank_around_password", "DOOR.SYS", door(52, " " + kPassword), 14, true, masked},
      {"callinfo", "CALLINFO.BBS", Numbered("callinfo", 36, 7, kPassword), 7, true, "  line 7 (password): masked"},
      {"callinfo_wwiv_placeholder", "CALLINFO.BBS", Numbered("callinfo", 36, 7, "X"), 7, true,
       "  line 7 (password): masked"},
      {"callinfo_without_line_7", "CALLINFO.BBS", Numbered("callinfo", 6, 7, kPassword), 7, false,
       "  line 7 (password): not masked: no such line"},
      {"sfdoors_already_placeholder", "SFDOORS.DAT", Numbered("sfdoors", 33, 3, "PASSWORD"), 3, false,
       "  line 3 (password): not masked: PASSWORD already"},
      {"tribbs", "TRIBBS.SYS", Numbered("tribbs", 20, 3, kPassword), 3, true, "  line 3 (password): masked"},
      {"tribbs_blank", "TRIBBS.SYS", Numbered("tribbs", 20, 3, " "), 3, false,
       "  line 3 (password): not masked: blank"},
  };
}

class MaskedLine : public testing::TestWithParam<MaskRow> {};

// An apply with P alone (no switches, no R or A): the password line, where
// the rules replace it, becomes PASSWORD with its line end; every other
// byte stays; the status stays 0; the model of the rules agrees for
// DOOR.SYS.  --check foretells it.
TEST_P(MaskedLine, ApplyAndCheck) {
  const MaskRow& row = GetParam();
  const bool door = row.file == "DOOR.SYS";
  // DOOR.SYS holds a placeholder beside a listed file.
  const std::string door_bytes = door ? row.bytes : Door({{14, "PASSWORD"}});
  Tree tree = {File("node/DOOR.SYS", door_bytes)};
  if (!door) tree.push_back(File("node/" + row.file, row.bytes));
  const std::string cfg = Cfg("node", door ? Args{"P"} : Args{"P", row.file});
  Sandbox box;
  box.Lay(tree + Tree{File("bbs/QUELL.CFG", cfg)});
  const Env env = {{"QUELL", "bbs"}};

  const auto check = box.Run(env, {"--check"}, std::nullopt, "");
  EXPECT_EQ(check.status, 0) << check.out;
  if (!DosBuild()) {
    EXPECT_NE(check.out.find("\r\n" + row.check + "\r\n"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(door ? "\r\noptions: P\r\n" : "\r\noptions: P; listed files: " + row.file + "\r\n"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.out.find(" ignored"), std::string::npos) << check.out;
    const bool door_masked = door && row.masked;
    EXPECT_EQ(check.out.find("line 14 -> PASSWORD") != std::string::npos, door_masked) << check.out;
  }
  EXPECT_EQ(check.out.find(kPassword), std::string::npos) << check.out;

  const auto applied = box.Run(env, {}, std::nullopt, "");
  EXPECT_EQ(applied.status, 0) << applied.out << applied.err;
  const std::string after = ReadFile(box.root() + "/node/" + row.file);
  const std::string expected = row.masked ? WithLine(row.bytes, row.line, "PASSWORD") : row.bytes;
  ExpectSameBytes(row.file, after, expected);
  if (door) {
    model::ApplyInput in;
    in.door = row.bytes;
    in.password = true;
    in.directory = "node\\";
    const model::ApplyOutcome want = model::Apply(in);
    ASSERT_TRUE(want.door && want.record);
    ExpectSameBytes("DOOR.SYS by the model", after, *want.door);
    ExpectSameBytes("QUELL.DAT by the model", ReadFile(box.root() + "/node/QUELL.DAT"), *want.record);
  }
  // A line left alone stays where it is, and only there.
  if (row.masked) {
    ExpectNowhere(box, applied, "apply");
  } else {
    EXPECT_EQ(ReadFile(box.root() + "/node/QUELL.DAT").find(kPassword), std::string::npos);
    EXPECT_EQ(applied.out.find(kPassword), std::string::npos);
    EXPECT_EQ(applied.err.find(kPassword), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MaskedLine, testing::ValuesIn(MaskRows()),
                         [](const testing::TestParamInfo<MaskRow>& row) { return row.param.name; });

// --- what --check names ----------------------------------------------------------

struct CheckRow {
  std::string name;
  std::vector<std::string> entries;  // QUELL.CFG from line 5 on
  Tree files;                        // beside a DOOR.SYS holding the password
  int status;
  std::vector<std::string> says;      // whole lines
  std::vector<std::string> dos_says;  // the DOS build's
};
void PrintTo(const CheckRow& row, std::ostream* os) { *os << row.name; }

class PasswordCheck : public testing::TestWithParam<CheckRow> {};

// Each file from which a door may still read a password is named; with P,
// such a file makes the status 2.  No line quotes the password.
TEST_P(PasswordCheck, NamesWhatADoorMayRead) {
  const CheckRow& row = GetParam();
  Sandbox box;
  const Tree tree = Tree{File("bbs/QUELL.CFG", Cfg("node", row.entries)), File("node/DOOR.SYS", Door({{14, kPassword}}))} +
                    row.files;
  box.Lay(tree);
  const auto check = box.Run({{"QUELL", "bbs"}}, {"--check"}, std::nullopt, "");
  EXPECT_EQ(check.status, row.status) << check.out;
  for (const std::string& line : DosBuild() ? row.dos_says : row.says)
    EXPECT_NE(check.out.find("\n" + line + "\r\n"), std::string::npos) << line << " in\n" << check.out;
  EXPECT_EQ(check.out.find(kPassword), std::string::npos) << check.out;
  EXPECT_EQ(check.err.find(kPassword), std::string::npos) << check.err;
  ExpectTree(box, tree);
}

const std::string kWorks = "check: an apply would work";
const std::string kSees =
    "check: an apply would work, but a door may still see the real name, RIP or the caller's password (see above)";

INSTANTIATE_TEST_SUITE_P(
    Rows, PasswordCheck,
    testing::Values(
        CheckRow{"all_masked", {"A", "P", "CALLINFO.BBS"}, {File("node/CALLINFO.BBS", Numbered("c", 36, 7, kPassword))},
                 0, {"  line 14 (password): masked", "  line 7 (password): masked", kWorks}, {"check: works"}},
        CheckRow{"unlisted_callinfo",
                 {"P"},
                 {File("node/CALLINFO.BBS", Numbered("c", 36, 7, kPassword))},
                 2,
                 {"password: CALLINFO.BBS line 7 may hold the caller's password: list it in QUELL.CFG",
                  kSees},
                 {"password: CALLINFO.BBS", "check: works, but see above"}},
        // Without P nothing is masked, and nothing makes the status 2.
        // Its line 1 the alias already: no other reason for a status 2.
        CheckRow{"unlisted_callinfo_without_the_option",
                 {"A"},
                 {File("node/CALLINFO.BBS", WithLine(Numbered("c", 36, 7, kPassword), 1, "JoeAlias"))},
                 0,
                 {"  line 14 (password): not masked: no P in QUELL.CFG",
                  "password: DOOR.SYS line 14 may hold the caller's password: P in QUELL.CFG masks it",
                  "password: CALLINFO.BBS line 7 may hold the caller's password: list it and P in QUELL.CFG",
                  kWorks},
                 {"password: CALLINFO.BBS", "check: works"}},
        CheckRow{"listed_without_the_option",
                 {"TRIBBS.SYS"},
                 {File("node/TRIBBS.SYS", Numbered("t", 20, 3, kPassword))},
                 0,
                 {"  line 3 (password): not masked: no P in QUELL.CFG",
                  "password: TRIBBS.SYS line 3 may hold the caller's password: P in QUELL.CFG masks it",
                  kWorks},
                 {"check: works"}},
        // An unlisted file with its placeholder is nothing to name.
        CheckRow{"unlisted_sfdoors_placeholder",
                 {"P"},
                 {File("node/SFDOORS.DAT", Numbered("s", 33, 3, "PASSWORD"))},
                 0,
                 {kWorks},
                 {"check: works"}},
        CheckRow{"unlisted_tribbs",
                 {"P"},
                 {File("node/TRIBBS.SYS", Numbered("t", 20, 3, "SECRET"))},
                 2,
                 {"password: TRIBBS.SYS line 3 may hold the caller's password: list it in QUELL.CFG",
                  kSees},
                 {"password: TRIBBS.SYS", "check: works, but see above"}},
        // The binary files P can't reach (not on DOS: no room for them there).
        CheckRow{"pcboard_sys",
                 {"P"},
                 {File("node/PCBOARD.SYS", Writers("PCBOARD.SYS"))},
                 DosBuild() ? 0 : 2,
                 {"password: PCBOARD.SYS may hold the caller's password: a binary file, which P can't mask", kSees},
                 {"check: works"}},
        CheckRow{"users_sys",
                 {"P", "R"},
                 {File("node/USERS.SYS", Writers("USERS.SYS"))},
                 DosBuild() ? 0 : 2,
                 {"password: USERS.SYS may hold the caller's password: a binary file, which P can't mask", kSees},
                 {"check: works"}}),
    [](const testing::TestParamInfo<CheckRow>& row) { return row.param.name; });

}  // namespace
}  // namespace quell_test
