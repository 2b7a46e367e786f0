// Hostile input, whole program on real files: broken line ends, NUL bytes,
// over-long lines, too many lines, junk, huge files, things that are not
// files, letter-case twins and short control files.  Each must end in the
// behaviour the line rules give it or in a clear failure: never a crash, a
// hang or lost data.  Where the files are plain, the expected result comes
// from the separate model of the rules (model.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "model.h"
#include "rig.h"
#include "scenarios.h"

namespace rig {
namespace {

std::string Door() { return ExampleFile("DOOR.SYS"); }
std::string User() { return ExampleFile("USERINFO.DAT"); }

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t pos = 0, hit;
  while ((hit = s.find(from, pos)) != std::string::npos) {
    out += s.substr(pos, hit - pos) + to;
    pos = hit + from.size();
  }
  return out + s.substr(pos);
}

// The file with line n's text replaced; every line keeps its own end.
std::string WithLine(const std::string& file, int n, const std::string& text) {
  model::Loaded l = model::Load(file);
  l.lines.at(static_cast<std::size_t>(n - 1)) = text;
  return model::Join(l.lines, l.lf);
}

std::string Junk(unsigned seed, std::size_t size) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

struct Row {
  std::string id;
  std::function<void(const std::string& dir)> setup;
  std::function<void(const std::string& dir, const RunResult& r)> check;
  std::vector<std::string> args = {"/R", "/A"};
  bool config_here = false;  // QUELL names the node directory
  int timeout_seconds = 60;
};

// The files as the model says a run leaves them.  `model_door` stands in
// for a DOOR.SYS too large to hand to the model whole.
Row ModelRow(const std::string& id, std::optional<std::string> door, std::optional<std::string> user,
             std::optional<std::string> model_door = std::nullopt) {
  Row row;
  row.id = id;
  row.setup = [door, user](const std::string& dir) {
    if (door) WriteFile(dir + "/DOOR.SYS", *door);
    if (user) WriteFile(dir + "/USERINFO.DAT", *user);
  };
  row.check = [door, user, model_door](const std::string& dir, const RunResult& r) {
    model::ApplyInput in;
    in.door = model_door ? model_door : door;
    in.user = user;
    in.graphics = in.alias = true;
    const model::ApplyOutcome want = model::Apply(in);
    DirState expected;
    if (want.door) expected["DOOR.SYS"] = want.door == in.door ? *door : *want.door;
    if (want.user) expected["USERINFO.DAT"] = *want.user;
    if (want.code == 0 && want.record) expected["QUELL.DAT"] = *want.record;
    EXPECT_EQ(r.exit_code, want.code ? 0 : want.status) << r.Describe();
    EXPECT_EQ(r.out, want.code ? TrappedOutput(kUnexpected) : BannerLine()) << "model code " << want.code << "; "
                                                                          << r.Describe();
    const DirState seen = Snapshot(dir);
    EXPECT_EQ(seen.size(), expected.size()) << r.Describe();
    for (const auto& [name, bytes] : expected) {
      auto it = seen.find(name);
      ASSERT_NE(it, seen.end()) << name << " is missing; " << r.Describe();
      // Large files are compared by size first, to keep the message short.
      ASSERT_EQ(it->second.size(), bytes.size()) << name << "; " << r.Describe();
      EXPECT_TRUE(it->second == bytes) << name << " differs from what the rules give; " << r.Describe();
    }
  };
  return row;
}

// Nothing but the banner, and nothing touched.
void Untouched(const std::string& dir, const RunResult& r, const DirState& before) {
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, BannerLine()) << r.Describe();
  EXPECT_EQ(Snapshot(dir), before) << r.Describe();
}

DirState Plain() { return {{"DOOR.SYS", Door()}, {"USERINFO.DAT", User()}}; }

std::vector<Row> Rows() {
  std::vector<Row> rows;
  const std::string door = Door(), user = User();

  rows.push_back(ModelRow("EmptyDoorSys", "", user));
  rows.push_back(ModelRow("EmptyUserInfo", door, ""));
  rows.push_back(ModelRow("OnlyCtrlZ", std::string(10, '\x1a'), user));
  rows.push_back(ModelRow("CtrlZMidFile", door.substr(0, 400) + "\x1a" + "after the end\r\n", user));
  {
    std::string d, u;
    for (char c : door) d += std::string(1, c) + '\0';
    for (char c : user) u += std::string("\0\0", 2) + c;
    rows.push_back(ModelRow("NulBytesEverywhere", d, u));
  }
  rows.push_back(ModelRow("LoneCrLineEnds", Replace(door, "\r\n", "\r"), Replace(user, "\r\n", "\r")));
  rows.push_back(ModelRow("LoneLfLineEnds", Replace(door, "\r\n", "\n"), Replace(user, "\r\n", "\n")));
  {
    // Every other line ends in LF alone, as a door kit that rewrites the file leaves it.
    std::string d, u;
    int n = 0;
    for (const std::string& line : model::Load(door).lines) d += line + (++n % 2 ? "\n" : "\r\n");
    for (const std::string& line : model::Load(user).lines) u += line + (++n % 3 ? "\r\n" : "\n");
    rows.push_back(ModelRow("MixedLineEnds", d, u));
  }
  rows.push_back(ModelRow("LfCrLineEnds", Replace(door, "\r\n", "\n\r"), Replace(user, "\r\n", "\n\r")));
  rows.push_back(ModelRow("CrThenNulAtTheEnd", door + "last\r" + std::string(1, '\0'), user));
  rows.push_back(ModelRow("CrThenCtrlZ", door + "last\r\x1a", user));
  rows.push_back(ModelRow("LineOf32766Bytes", WithLine(door, 40, std::string(32766, 'x')), user));
  rows.push_back(ModelRow("LineOf32767Bytes", WithLine(door, 40, std::string(32767, 'x')), user));
  // LF CR is two line ends (the LF's, then the CR's of an empty line).
  rows.push_back(ModelRow("LfCrPairsMakeTooManyLines", WithLine(door, 40, [] {
                            std::string s;
                            for (int i = 0; i < 16383; ++i) s += "\n\r";
                            return s;
                          }()), user));
  rows.push_back(ModelRow("LfCrAfterALineOf32765Bytes", WithLine(door, 40, std::string(32765, 'x') + "\n\r"), user));
  {
    // The limit counts the line's bytes, not its lone LF.
    const std::string lf_door = Replace(door, "\r\n", "\n");
    rows.push_back(ModelRow("LfEndedLineOf32766Bytes", WithLine(lf_door, 40, std::string(32766, 'x')), user));
    rows.push_back(ModelRow("LfEndedLineOf32767Bytes", WithLine(lf_door, 40, std::string(32767, 'x')), user));
  }
  rows.push_back(ModelRow("LongLineInUserInfo", door, WithLine(user, 18, std::string(32767, 'y'))));
  {
    std::string d = door;
    for (int i = 53; i <= 61; ++i) d += "extra line " + std::to_string(i) + "\r\n";
    rows.push_back(ModelRow("SixtyOneLines", d, user));
    std::string u = user;
    for (int i = 19; i <= 61; ++i) u += "extra line " + std::to_string(i) + "\r\n";
    rows.push_back(ModelRow("SixtyOneLinesInUserInfo", door, u));
    std::string sixty = door;
    for (int i = 53; i <= 60; ++i) sixty += "line " + std::to_string(i) + (i == 60 ? "" : "\r\n");
    rows.push_back(ModelRow("SixtyLinesLastUnended", sixty, user));
  }
  rows.push_back(ModelRow("ManyCarriageReturns", std::string(100000, '\r'), user));
  for (unsigned seed : {1u, 2u, 3u, 4u})
    rows.push_back(ModelRow("BinaryJunk" + std::to_string(seed), Junk(seed, 3000), Junk(seed + 100, 1500)));
  // Sparse files of NUL bytes only: up to the most bytes 60 lines can
  // hold, one empty line; a byte more, and the file is refused from its
  // size (code 14) with nothing written.
  for (const auto& [id, size] : std::vector<std::pair<std::string, off_t>>{
           {"SparseNulBytesAtTheLimit", 60L * 32768}, {"SparseNulBytesOneOverTheLimit", 60L * 32768 + 1},
           {"SparseFileOfNulBytes", 200L * 1024 * 1024}}) {
    Row row = ModelRow(id, std::nullopt, user, std::string(4096, '\0'));
    row.setup = [user, size = size](const std::string& dir) {
      const int fd = open((dir + "/DOOR.SYS").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, size), 0);
      close(fd);
      WriteFile(dir + "/USERINFO.DAT", user);
    };
    row.check = [user, size = size](const std::string& dir, const RunResult& r) {
      struct stat st;
      ASSERT_EQ(stat((dir + "/DOOR.SYS").c_str(), &st), 0);
      EXPECT_EQ(ReadFile(dir + "/USERINFO.DAT"), user);
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      if (size > 60L * 32768) {
        EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
        EXPECT_EQ(st.st_size, size) << "DOOR.SYS was rewritten";
        EXPECT_EQ(r.err, "quell: DOOR.SYS in " + dir + "/ is " + std::to_string(size) +
                             " bytes, more than 1,966,080 (60 lines of 32,768): not read (code 14)\n");
        EXPECT_EQ(access((dir + "/QUELL.DAT").c_str(), F_OK), -1) << "a record was written";
        return;
      }
      // A file of NUL bytes only is one empty line.
      EXPECT_EQ(r.out, BannerLine()) << r.Describe();
      ASSERT_EQ(st.st_size, 2) << "DOOR.SYS was not rewritten as one empty line";
      EXPECT_EQ(ReadFile(dir + "/DOOR.SYS"), "\r\n");
      // No line 10: USERINFO.DAT's own name follows the five.
      EXPECT_EQ(ReadFile(dir + "/QUELL.DAT"),
                model::Join({"", "", "", "", "R", "USERINFO.DAT", "1:" + model::Load(user).lines.at(0)}));
    };
    rows.push_back(row);
  }

  // Things that are not plain files count as missing, and never block.
  auto not_a_file = [&](const std::string& id, const std::string& name, std::function<void(const std::string&)> make,
                     std::function<void(const std::string&, const RunResult&)> check) {
    Row row;
    row.id = id;
    row.setup = [name, make](const std::string& dir) {
      Restore(dir, Plain());
      std::remove((dir + "/" + name).c_str());
      make(dir + "/" + name);
    };
    row.check = check;
    row.timeout_seconds = 20;
    rows.push_back(row);
  };
  auto dir_maker = [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); };
  auto loop_maker = [](const std::string& p) {
    const std::string name = p.substr(p.rfind('/') + 1);
    ASSERT_EQ(symlink(name.c_str(), p.c_str()), 0);
  };
  auto fifo_maker = [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); };
  const DirState with_user_only = {{"USERINFO.DAT", user}};
  auto door_missing = [with_user_only](const char* tag) {
    return [with_user_only, tag](const std::string& dir, const RunResult& r) {
      DirState before = with_user_only;
      before["DOOR.SYS"] = tag;
      Untouched(dir, r, before);
    };
  };
  not_a_file("DirectoryNamedDoorSys", "DOOR.SYS", dir_maker, door_missing("<directory>"));
  not_a_file("SymlinkLoopNamedDoorSys", "DOOR.SYS", loop_maker, door_missing("<symlink DOOR.SYS>"));
  not_a_file("FifoNamedDoorSys", "DOOR.SYS", fifo_maker, door_missing("<fifo>"));

  // USERINFO.DAT that is no plain file: DOOR.SYS alone is edited.
  model::ApplyInput door_only;
  door_only.door = door;
  door_only.graphics = door_only.alias = true;
  const model::ApplyOutcome door_only_out = model::Apply(door_only);
  auto user_missing = [door_only_out](const char* tag) {
    return [door_only_out, tag](const std::string& dir, const RunResult& r) {
      EXPECT_EQ(r.exit_code, door_only_out.status) << r.Describe();
      EXPECT_EQ(r.out, BannerLine()) << r.Describe();
      const DirState want = {{"DOOR.SYS", *door_only_out.door}, {"USERINFO.DAT", tag}, {"QUELL.DAT", *door_only_out.record}};
      EXPECT_EQ(Snapshot(dir), want) << r.Describe();
    };
  };
  not_a_file("DirectoryNamedUserInfo", "USERINFO.DAT", dir_maker, user_missing("<directory>"));
  not_a_file("SymlinkLoopNamedUserInfo", "USERINFO.DAT", loop_maker, user_missing("<symlink USERINFO.DAT>"));
  not_a_file("FifoNamedUserInfo", "USERINFO.DAT", fifo_maker, user_missing("<fifo>"));

  // A QUELL.DAT that is no plain file can't be replaced: the record fails,
  // so neither drop file changes, and what stands there is left alone.
  // Scenarios run the binary, so they are fetched only when a row runs.
  auto record_blocked = [](const char* tag) {
    return [tag](const std::string& dir, const RunResult& r) {
      const Scenario& fresh = GetScenario("ApplyFresh");
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
      DirState want = fresh.before;
      want["QUELL.DAT"] = tag;
      EXPECT_EQ(Snapshot(dir), want) << r.Describe();
    };
  };
  not_a_file("DirectoryNamedQuellDat", "QUELL.DAT", dir_maker, record_blocked("<directory>"));
  not_a_file("FifoNamedQuellDat", "QUELL.DAT", fifo_maker, record_blocked("<fifo>"));

  // Names that differ only in letter case: the exact name wins, otherwise
  // the first in byte order, and the other file is never touched.
  {
    Row row;
    row.id = "ExactNameWinsOverCaseTwin";
    const std::string twin = WithLine(door, 36, "Twin Alias");
    row.setup = [twin](const std::string& dir) {
      Restore(dir, Plain());
      WriteFile(dir + "/door.sys", twin);
    };
    row.check = [twin](const std::string& dir, const RunResult& r) {
      const Scenario& fresh = GetScenario("ApplyFresh");
      EXPECT_EQ(r.exit_code, 3) << r.Describe();
      DirState want = fresh.after;
      want["door.sys"] = twin;
      EXPECT_EQ(Snapshot(dir), want) << r.Describe();
    };
    rows.push_back(row);
  }
  {
    Row row;
    row.id = "FirstCaseTwinInByteOrder";
    const std::string twin = WithLine(door, 36, "Twin Alias");
    row.setup = [door, user, twin](const std::string& dir) {
      WriteFile(dir + "/Door.Sys", door);  // "D" sorts before "d"
      WriteFile(dir + "/door.sys", twin);
      WriteFile(dir + "/userinfo.dat", user);
    };
    row.check = [twin](const std::string& dir, const RunResult& r) {
      const Scenario& fresh = GetScenario("ApplyFresh");
      EXPECT_EQ(r.exit_code, 3) << r.Describe();
      const DirState want = {{"Door.Sys", fresh.after.at("DOOR.SYS")},
                             {"door.sys", twin},
                             {"userinfo.dat", fresh.after.at("USERINFO.DAT")},
                             {"QUELL.DAT", fresh.after.at("QUELL.DAT")}};
      EXPECT_EQ(Snapshot(dir), want) << r.Describe();
    };
    rows.push_back(row);
  }

  // Short control files end the run before anything is touched.
  for (const auto& [id, cfg] : std::vector<std::pair<std::string, std::string>>{
           {"EmptyQuellCfg", ""}, {"QuellCfgOfThreeLines", "one\r\ntwo\r\nthree\r\n"}, {"QuellCfgOfCtrlZ", "\x1a"}}) {
    Row row;
    row.id = id;
    row.args = {};
    row.config_here = true;
    row.setup = [cfg = cfg](const std::string& dir) {
      Restore(dir, Plain());
      WriteFile(dir + "/QUELL.CFG", cfg);
    };
    row.check = [cfg = cfg](const std::string& dir, const RunResult& r) {
      EXPECT_EQ(r.exit_code, 255) << r.Describe();
      // The configuration file is read before the banner is shown.
      EXPECT_TRUE(IsUntrappedReport(r.out, "Input past end of file", false)) << r.Describe();
      DirState want = Plain();
      want["QUELL.CFG"] = cfg;
      EXPECT_EQ(Snapshot(dir), want) << r.Describe();
    };
    rows.push_back(row);
  }
  // The first three lines of the record that a clean run writes.
  auto three_lines = [] {
    const model::Loaded record = model::Load(GetScenario("ApplyFresh").after.at("QUELL.DAT"));
    return model::Join({record.lines.begin(), record.lines.begin() + 3});
  };
  for (const auto& [id, rec] : std::vector<std::pair<std::string, std::string>>{
           {"EmptyQuellDat", ""}, {"QuellDatOfThreeLines", "<three>"}, {"QuellDatOfCtrlZ", "\x1a\r\n"}}) {
    for (const char* sw : {"/U", "/UA", "/UR"}) {
      Row row;
      row.id = id + std::string(sw + 1);
      row.args = {sw};
      auto bytes = [three_lines, rec = rec] { return rec == "<three>" ? three_lines() : rec; };
      row.setup = [bytes](const std::string& dir) {
        Restore(dir, GetScenario("ApplyFresh").after);
        WriteFile(dir + "/QUELL.DAT", bytes());
      };
      // Three lines are enough for the alias alone.
      const bool enough = rec == "<three>" && std::string(sw) == "/UA";
      row.check = [bytes, enough](const std::string& dir, const RunResult& r) {
        DirState want = GetScenario(enough ? "UndoAlias" : "ApplyFresh").after;
        want["QUELL.DAT"] = bytes();
        EXPECT_EQ(Snapshot(dir), want) << r.Describe();
        if (enough) {
          EXPECT_EQ(r.exit_code, 0) << r.Describe();
          EXPECT_EQ(r.out, BannerLine()) << r.Describe();
        } else {
          EXPECT_EQ(r.exit_code, 255) << r.Describe();
          EXPECT_TRUE(IsUntrappedReport(r.out, "Input past end of file")) << r.Describe();
        }
      };
      rows.push_back(row);
    }
  }
  return rows;
}

const std::vector<Row>& AllRows() {
  static const std::vector<Row> rows = Rows();
  return rows;
}

// Standard error (a pipe here, so no terminal) holds exactly what the run's
// end calls for: one line naming the file, the operation, the reason and
// the code for a run that ends in a failure; the line about a missing
// DOOR.SYS for a run that finds none; the line naming a drop file's other
// spelling; nothing otherwise.
void ExpectStandardError(const std::string& id, const std::string& dir, const RunResult& r) {
  const bool no_record = r.out.find("Unable to find QUELL.DAT file.") != std::string::npos;
  const bool failed = r.exit_code == 255 || (r.out.find("Cannot continue.") != std::string::npos && !no_record);
  const bool too_large = r.err.find(" bytes, more than 1,966,080 (60 lines of 32,768): not read (code 14)\n") !=
                         std::string::npos;
  if (failed && too_large) {
    // The refusal of a file from its size says why in its own words (the row checks them).
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << id << ": standard error is not one line: " << r.err;
  } else if (failed) {
    // "quell: cannot VERB FILE: REASON (code N)", one line.
    bool verb = false;
    for (const char* v : {"look for ", "read ", "rewrite ", "create ", "write ", "close ", "delete "})
      if (r.err.rfind(std::string("quell: cannot ") + v, 0) == 0) verb = true;
    const std::size_t code_at = r.err.rfind(" (code ");
    const std::string code =
        code_at == std::string::npos ? "" : r.err.substr(code_at + 7, r.err.size() - code_at - 7 - 2);
    const bool one_line = r.err.find('\n') == r.err.size() - 1;
    if (!verb || !one_line || code.empty() || code.find_first_not_of("0123456789") != std::string::npos ||
        r.err.compare(r.err.size() - 2, 2, ")\n") != 0 || r.err.find(": ", 14) > code_at) {
      ADD_FAILURE() << id << ": standard error is not one diagnostic line: " << r.err;
      return;
    }
    EXPECT_NE(r.err.find(dir), std::string::npos) << id << ": the line names no file of the node: " << r.err;
    // An untrapped report and the line agree on the failure.
    static const std::map<std::string, std::string> texts = {
        {"5", "Illegal function call"}, {"9", "Subscript out of range"}, {"53", "File not found"},
        {"55", "File already open"},    {"62", "Input past end of file"}, {"64", "Bad file name"},
        {"75", "Path/File access error"}, {"76", "Path not found"}};
    if (r.exit_code == 255) {
      const auto text = texts.find(code);
      ASSERT_NE(text, texts.end()) << id << ": code " << code << " in " << r.err;
      EXPECT_TRUE(IsUntrappedReport(r.out, text->second, r.out.rfind("QUELL v", 0) == 0)) << id << ": " << r.err << " / " << r.Describe();
    }
  } else if (r.err.find(" is edited, not ") != std::string::npos) {
    // A drop file in two letter cases: the line names both.
    const std::size_t at = r.err.find(" in " + dir + "/ is edited, not ");
    EXPECT_TRUE(r.err.rfind("quell: ", 0) == 0 && at != std::string::npos &&
                r.err.find(" sees no change\n") == r.err.size() - 16 && r.err.find('\n') == r.err.size() - 1)
        << id << ": " << r.err;
  } else if (!r.err.empty()) {
    EXPECT_EQ(r.err, "quell: no DOOR.SYS in " + dir + "/: nothing to do\n") << id;
  }
}

class Hostile : public testing::TestWithParam<std::size_t> {};

TEST_P(Hostile, EndsCleanly) {
  const Row& row = AllRows()[GetParam()];
  ScratchDir dir;
  row.setup(dir.path());
  Launch launch;
  launch.argv = QuellCommand(row.args);
  launch.cwd = dir.path();
  launch.timeout_seconds = row.timeout_seconds;
  if (row.config_here) launch.env = InheritedEnvironment({"QUELL=" + dir.path()});
  const RunResult r = rig::Run(launch);
  ASSERT_FALSE(r.timed_out) << row.id << ": the run hung";
  ASSERT_EQ(r.signal, 0) << row.id << ": the run crashed: " << r.Describe();
  ExpectStandardError(row.id, dir.path(), r);
  for (const std::string& t : TemporaryNames(Snapshot(dir.path()))) ADD_FAILURE() << "temporary file left: " << t;
  row.check(dir.path(), r);
}

INSTANTIATE_TEST_SUITE_P(Input, Hostile, testing::Range<std::size_t>(0, AllRows().size()),
                         [](const testing::TestParamInfo<std::size_t>& p) { return AllRows()[p.param].id; });

}  // namespace
}  // namespace rig
