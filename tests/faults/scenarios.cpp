#include "scenarios.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

namespace rig {
namespace {

// The caller's record from an earlier run of the session: it must stay as it is.
const std::string kEarlierRecord = "\r\nIronHal\r\nHarold Stinson\r\nRIP\r\nR\r\n";
// Left by another caller whose undo never came: it gives way to this caller's.
const std::string kOtherCallersRecord = "\r\nOld Alias\r\nOld Name\r\nRIP\r\nR\r\n";

}  // namespace

Scenario MakeScenario(const std::string& name, std::vector<std::string> args, const DirState& before, bool untrapped,
                      int clean_status, std::vector<std::string> env) {
  Scenario s;
  s.name = name;
  s.args = std::move(args);
  s.untrapped = untrapped;
  s.before = before;
  s.clean_status = clean_status;
  s.env = std::move(env);
  ScratchDir dir;
  Restore(dir.path(), before);
  Launch launch;
  launch.argv = QuellCommand(s.args);
  launch.cwd = dir.path();
  launch.env = InheritedEnvironment(s.env);
  const RunResult r = Run(launch);
  EXPECT_EQ(r.exit_code, clean_status) << name << ": clean run: " << r.Describe();
  EXPECT_EQ(r.out, BannerLine()) << name << ": clean run: " << r.Describe();
  s.after = Snapshot(dir.path());
  // The apply mode makes the record first and puts DOOR.SYS in place last;
  // the undo commands put DOOR.SYS back first and delete the record last.
  // The extra drop files that QUELL.CFG lists go in before USERINFO.DAT, in
  // the order listed, and come back after it.
  const std::vector<const char*> changes_in_order =
      untrapped ? std::vector<const char*>{"DOOR.SYS", "USERINFO.DAT", "DOOR32.SYS", "DORINFO1.DEF", "CHAIN.TXT",
                                           "QUELL.DAT"}
                : std::vector<const char*>{"QUELL.DAT", "DOOR32.SYS", "DORINFO1.DEF", "CHAIN.TXT", "USERINFO.DAT",
                                           "DOOR.SYS"};
  for (const char* file : changes_in_order) {
    auto b = s.before.find(file), a = s.after.find(file);
    const bool same = (b == s.before.end()) == (a == s.after.end()) &&
                      (b == s.before.end() || b->second == a->second);
    if (!same) s.order.push_back(file);
  }
  return s;
}

namespace {

DirState Node() { return {{"DOOR.SYS", ExampleFile("DOOR.SYS")}, {"USERINFO.DAT", ExampleFile("USERINFO.DAT")}}; }

}  // namespace

const Scenario& GetScenario(const std::string& name) {
  // Built on first use: each costs a run of the binary.
  static std::map<std::string, Scenario> built;
  if (auto it = built.find(name); it != built.end()) return it->second;
  Scenario s;
  if (name == "ApplyFresh") {
    s = MakeScenario(name, {"/R", "/A"}, Node(), false, 3);
  } else if (name == "ApplyRecordKept") {
    DirState kept = Node();
    kept["QUELL.DAT"] = kEarlierRecord;
    s = MakeScenario(name, {"/R", "/A"}, kept, false, 3);
  } else if (name == "ApplyRecordReplaced") {
    DirState left = Node();
    left["QUELL.DAT"] = kOtherCallersRecord;
    s = MakeScenario(name, {"/R", "/A"}, left, false, 3);
  } else if (name == "ApplyWithConfig") {
    // The configuration file beside the drop files, found through drive C
    // mapped onto the current directory; its conference list holds line 24.
    DirState configured = Node();
    // It lists three extra drop files, each with lines to change.
    configured["QUELL.CFG"] =
        "Node 1\r\nnotes\r\nnotes\r\nC:\\\r\nR\r\nA\r\n1\r\n5\r\nDOOR32.SYS\r\nDORINFO1.DEF\r\nCHAIN.TXT\r\n";
    configured["DOOR32.SYS"] = "2\r\nCOM1\r\n38400\r\nBBS\r\n1\r\nHarold Stinson\r\nIronHal\r\n100\r\n60\r\n3\r\n1\r\n";
    configured["DORINFO1.DEF"] = "BBS\r\nSys\r\nOp\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nHAROLD\r\nSTINSON\r\nCity\r\n1\r\n";
    configured["CHAIN.TXT"] = "1\nIronHal\nHarold Stinson\n\n21\nM\n";
    s = MakeScenario(name, {}, configured, false, 3, {"QUELL=C:\\", "QUELL_DRIVE_C=."});
  } else if (name == "ApplyRecordGains") {
    // The same node, its CHAIN.TXT written after the session's first apply:
    // this apply rewrites the kept record with CHAIN.TXT's section added.
    DirState first = GetScenario("ApplyWithConfig").before;
    const std::string chain = first["CHAIN.TXT"];
    first.erase("CHAIN.TXT");
    DirState gains = MakeScenario("ApplyWithoutChain", {}, first, false, 3, {"QUELL=C:\\", "QUELL_DRIVE_C=."}).after;
    gains["CHAIN.TXT"] = chain;
    s = MakeScenario(name, {}, gains, false, 2, {"QUELL=C:\\", "QUELL_DRIVE_C=."});
  } else if (name == "UndoWithConfig") {
    // The undo of that run: the record names the extra files to put back.
    s = MakeScenario(name, {"/U"}, GetScenario("ApplyWithConfig").after, true, 0, {"QUELL=C:\\", "QUELL_DRIVE_C=."});
  } else if (name == "UndoAll" || name == "UndoAlias" || name == "UndoGraphics") {
    const DirState applied = GetScenario("ApplyFresh").after;
    const char* sw = name == "UndoAll" ? "/U" : name == "UndoAlias" ? "/UA" : "/UR";
    s = MakeScenario(name, {sw}, applied, true, 0);
  } else {
    ADD_FAILURE() << "no scenario " << name;
  }
  return built.emplace(name, std::move(s)).first->second;
}

StateCheck CheckState(const Scenario& s, const DirState& seen) {
  StateCheck c;
  c.temporaries = TemporaryNames(seen);
  std::vector<std::string> names;
  for (const auto& [n, b] : s.before) names.push_back(n);
  for (const auto& [n, b] : s.after) names.push_back(n);
  for (const auto& [n, b] : seen)
    if (std::find(c.temporaries.begin(), c.temporaries.end(), n) == c.temporaries.end()) names.push_back(n);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  auto content = [](const DirState& st, const std::string& n) -> std::string {
    auto it = st.find(n);
    return it == st.end() ? std::string("<absent>") : it->second;
  };
  std::vector<std::string> changed;
  c.all_new = c.all_old = true;
  for (const std::string& n : names) {
    const std::string now = content(seen, n), old = content(s.before, n), fresh = content(s.after, n);
    if (now != old) c.all_old = false;
    if (now != fresh) c.all_new = false;
    if (now != old && now != fresh) {
      c.problems.push_back(n + " is neither its old nor its new content (" + std::to_string(now.size()) +
                           " bytes" + (now == "<absent>" ? ", absent" : "") + ")");
    } else if (now != old) {
      changed.push_back(n);
    }
  }
  // The changed files must be the first ones of the order, with no gap.
  for (const std::string& n : changed) {
    auto pos = std::find(s.order.begin(), s.order.end(), n);
    const std::size_t index = static_cast<std::size_t>(pos - s.order.begin());
    for (std::size_t i = 0; i < index; ++i)
      if (std::find(changed.begin(), changed.end(), s.order[i]) == changed.end())
        c.problems.push_back(n + " has changed but " + s.order[i] + ", changed before it, has not");
  }
  return c;
}

}  // namespace rig
