// Round trips on the bundled node directory: apply both options, then the
// undo commands in the orders that matter, checking both drop files and the
// record after every run.  Each sequence runs twice: with switches in the
// current directory, and through QUELL.CFG on a mapped drive.
#include <fstream>
#include <sstream>

#include "rows.h"

#ifndef QUELL_EXAMPLES
#error "QUELL_EXAMPLES must name the bundled node directory"
#endif

namespace quell_test {
namespace {

constexpr const char* kApply = nullptr;  // "/R /A", or no tail with QUELL.CFG

struct Step {
  const char* tail;
  int status;
  bool alias;     // the alias stands in both name lines
  bool graphics;  // standard graphics in both files
  bool record;    // QUELL.DAT is there
  std::string out = "";
};

struct Sequence {
  std::string name;
  std::vector<Step> steps;
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

const std::string kNoRecord = Fatal("Unable to find QUELL.DAT file.");

std::vector<Sequence> Sequences() {
  return {
      {"apply_then_undo_all", {{kApply, 3, 1, 1, 1}, {"/U", 0, 0, 0, 0}}},
      {"alias_then_graphics_then_all",
       {{kApply, 3, 1, 1, 1}, {"/UA", 0, 0, 1, 1}, {"/UR", 0, 0, 0, 1}, {"/U", 0, 0, 0, 0}}},
      {"graphics_then_alias_then_all",
       {{kApply, 3, 1, 1, 1}, {"/UR", 0, 1, 0, 1}, {"/UA", 0, 0, 0, 1}, {"/U", 0, 0, 0, 0}}},
      {"graphics_then_all", {{kApply, 3, 1, 1, 1}, {"/UR", 0, 1, 0, 1}, {"/U", 0, 0, 0, 0}}},
      {"alias_then_all", {{kApply, 3, 1, 1, 1}, {"/UA", 0, 0, 1, 1}, {"/U", 0, 0, 0, 0}}},
      {"graphics_twice", {{kApply, 3, 1, 1, 1}, {"/UR", 0, 1, 0, 1}, {"/UR", 0, 1, 0, 1}, {"/U", 0, 0, 0, 0}}},
      // The record keeps the values from before the first run.
      {"apply_twice_then_all", {{kApply, 3, 1, 1, 1}, {kApply, 2, 1, 1, 1}, {"/U", 0, 0, 0, 0}}},
      {"alias_undone_then_applied_again",
       {{kApply, 3, 1, 1, 1}, {"/UA", 0, 0, 1, 1}, {kApply, 2, 1, 1, 1}, {"/U", 0, 0, 0, 0}}},
      {"all_undone_then_applied_again",
       {{kApply, 3, 1, 1, 1}, {"/U", 0, 0, 0, 0}, {kApply, 3, 1, 1, 1}, {"/U", 0, 0, 0, 0}}},
      {"undo_all_twice", {{kApply, 3, 1, 1, 1}, {"/U", 0, 0, 0, 0}, {"/U", 0, 0, 0, 0, kNoRecord}}},
  };
}

struct Layout {
  std::string name;
  Env env;
  Tree extra;              // files beside the node that no run changes
  std::string dir;         // where the drop files are
  std::string record_dir;  // line 1 of the record
  bool options_from_config;
  std::string where;       // the drop directory as a diagnostic line names it
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

std::vector<Layout> Layouts() {
  return {
      {"switches", {}, {}, "", "", false, "{ROOT}/"},
      {"configuration",
       {{"QUELL", "C:\\BBS"}, {"QUELL_DRIVE_C", "{ROOT}/c"}},
       {File("c/bbs/QUELL.CFG", Cfg("C:\\BBS\\NODE1", {"R", "A"}))},
       "c/bbs/node1/",
       "C:\\BBS\\NODE1\\",
       true,
       "C:\\BBS\\NODE1\\ ({ROOT}/c/bbs/node1/)"},
  };
}

std::string ReadExample(const std::string& name) {
  std::ifstream in(std::string(QUELL_EXAMPLES) + "/" + name, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

class RoundTrip : public testing::TestWithParam<std::tuple<Sequence, Layout>> {};

TEST_P(RoundTrip, EveryRun) {
  const auto& [sequence, layout] = GetParam();
  const std::vector<std::string> door = SplitLines(ReadExample("DOOR.SYS"));
  const std::vector<std::string> user = SplitLines(ReadExample("USERINFO.DAT"));
  ASSERT_EQ(door.size(), 52u);
  ASSERT_EQ(user.size(), 18u);
  // The example must hold what the edits work on, or the trip proves little.
  ASSERT_EQ(door[19], "RIP");
  ASSERT_EQ(user[3], "R");
  ASSERT_NE(door[9], door[35]);
  // Undoing puts DOOR.SYS's name into both files, so the trip ends where it
  // started only when the two names agree, as a BBS writes them.
  ASSERT_EQ(user[0], door[9]);

  auto state = [&](const Step& step) {
    std::vector<std::string> d = door, u = user;
    if (step.alias) {
      d[9] = door[35];
      u[0] = user[14];
    }
    if (step.graphics) {
      d[19] = "GR";
      u[3] = "Y";
    }
    Tree tree = layout.extra + Tree{File(layout.dir + "DOOR.SYS", Lines(d)), File(layout.dir + "USERINFO.DAT", Lines(u))};
    if (step.record)
      tree.push_back(File(layout.dir + "QUELL.DAT", Record(layout.record_dir, door[35], door[9], door[19], user[3])));
    return tree;
  };

  Sandbox box;
  box.Lay(state({nullptr, 0, false, false, false}));
  int n = 0;
  for (const Step& step : sequence.steps) {
    Args args;
    if (step.tail) args = {step.tail};
    else if (!layout.options_from_config) args = {"/R /A"};
    SCOPED_TRACE("run " + std::to_string(++n) + ": " + (step.tail ? step.tail : "apply"));
    const Sandbox::Result result = box.Run(layout.env, args, std::nullopt, "");
    EXPECT_EQ(result.status, step.status);
    ExpectOutput(result.out, Banner(step.out));
    // An undo that finds no record says where it looked.
    const std::string err = step.out == kNoRecord ? "quell: no QUELL.DAT in " + layout.where + ": nothing to put back\n" : "";
    EXPECT_EQ(result.err, ExpectedStderr(box, err));
    ExpectTree(box, state(step));
    if (testing::Test::HasFailure()) break;
  }
}

std::string TripName(const testing::TestParamInfo<std::tuple<Sequence, Layout>>& p) {
  return std::get<0>(p.param).name + "_" + std::get<1>(p.param).name;
}

INSTANTIATE_TEST_SUITE_P(Node1, RoundTrip,
                         testing::Combine(testing::ValuesIn(Sequences()), testing::ValuesIn(Layouts())), TripName);

}  // namespace
}  // namespace quell_test
