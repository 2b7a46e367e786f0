// The per-BBS recipes of the guide and the manual, each run the way that BBS
// starts a door: its command line with its own codes filled in as the BBS
// fills them, its working directory, its environment, on the drop files
// that BBS's own code wrote (tests/fixtures/bbs-writers).  A stand-in door
// notes the name line it finds; afterwards every drop file must be back byte
// for byte and no QUELL.DAT left, also where the BBS deletes the drop files
// as soon as the launcher returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "world.h"

namespace fs = std::filesystem;

namespace quell_docs {
namespace {

// Notes the directory it starts in, DOOR.SYS lines 10 and 36 of the drop
// file it is given, and each line "file:line" of $EXTRAS names in the files
// beside it (CRs dropped: some writers end lines in LF).
const char kDoor[] = R"(#!/bin/sh
dir=$(dirname "$1")
{
  pwd; sed -n '10p;36p' "$1" | tr -d '\r'
  for seen in $EXTRAS; do sed -n "${seen##*:}p" "$dir/${seen%:*}" | tr -d '\r'; done
} >"$SEEN"
)";

// An extra drop file the recipe's QUELL.CFG lists, and the line of it where
// the door must find the alias.
struct Extra {
  std::string entry;      // as QUELL.CFG lists it
  std::string disk_name;  // as the BBS spelled it
  int line;
  std::string seen = "";  // what the door finds there, if not the recipe's alias
};

struct Recipe {
  std::string name;
  std::string bbs;        // as the guide's tables name it ("": no extra files there)
  std::string fixture;    // folder of tests/fixtures/bbs-writers ("": the bundled example files)
  std::string drop_dir;   // where the BBS writes the drop files, under /srv/bbs
  std::string door_file;  // the DOOR.SYS name as the BBS spells it
  std::string cfg_dir;    // where QUELL.CFG is kept, under /srv/bbs
  std::string cwd;        // the door's working directory, under /srv/bbs
  // The door's command line as the BBS runs it, its codes filled in
  // (/srv/bbs is this test's); run by /bin/sh -c where the BBS uses a shell.
  std::vector<std::string> argv;
  std::vector<std::string> env;  // what the BBS (or the entry) sets
  std::string name_before;       // DOOR.SYS line 10 as the BBS wrote it
  std::string alias;             // line 36: what the door must see in line 10
  bool deletes_drop_files = false;  // the BBS removes them when the launcher returns
  // The extra drop files the guide lists for that BBS, where its writer made them.
  std::vector<Extra> extras = {};
  // Where the recipe keeps the template of QUELL.CFG, under /srv/bbs ("": the
  // sysop wrote QUELL.CFG into cfg_dir), and line 4 of the QUELL.CFG the
  // launcher makes from it: the node directory as the BBS passes it.
  std::string template_file = "";
  std::string made_line4 = "";
  bool default_log = false;  // no QUELL_LOG: the log goes beside QUELL.CFG
  // The guide's QUELL.CFG of the recipe (under docs/examples, /srv/bbs made
  // this test's), or "": one listing the options R and A and each extra by name.
  std::string cfg_example = "";
  // The password lines its QUELL.CFG's P masks for good (no undo puts them
  // back), by file and line.
  std::vector<std::pair<std::string, int>> masked = {};
};
void PrintTo(const Recipe& r, std::ostream* os) { *os << r.name; }

std::vector<Recipe> Recipes() {
  return {
      // Synchronet, native door on Linux: Start-up Directory the door's own,
      // Command Line `door-launch %n <door> %f`, %n the node directory with
      // its separator; SBBSNODE and SBBSNNUM in the environment.  Line 10
      // holds the login alias already, line 36 the chat handle.
      {.name = "synchronet_native_linux",
       .bbs = "Synchronet",
       .fixture = "sbbs-ansi",
       .drop_dir = "sbbs/node3",
       .door_file = "DOOR.SYS",
       .cfg_dir = "sbbs/node3",
       .cwd = "doors/arena",
       .argv = {"/srv/bbs/bin/door-launch", "/srv/bbs/sbbs/node3/", "/srv/bbs/doors/arena/arena",
                "/srv/bbs/sbbs/node3/DOOR.SYS"},
       .env = {"SBBSNODE=/srv/bbs/sbbs/node3/", "SBBSNNUM=3"},
       .name_before = "Iron Hal",
       .alias = "Iron Hal",
       // The guide's QUELL.CFG lists them with the entry `*`: each one there.
       .extras = {{"DOOR32.SYS", "DOOR32.SYS", 6},
                  {"DORINFO3.DEF", "DORINFO3.DEF", 7},
                  // Line 2, which line 3 takes, is the alias in capitals there.
                  {"CHAIN.TXT", "CHAIN.TXT", 3, "IRON HAL"},
                  {"CALLINFO.BBS", "CALLINFO.BBS", 1},
                  {"SFDOORS.DAT", "SFDOORS.DAT", 2},
                  {"TRIBBS.SYS", "TRIBBS.SYS", 2}},
       .cfg_example = "docs/examples/sbbs-node3/QUELL.CFG",
       .masked = {{"DOOR.SYS", 14}, {"CALLINFO.BBS", 7}, {"SFDOORS.DAT", 3}, {"TRIBBS.SYS", 3}}},
      // ENiGMA½: cmd the launcher, args ["{dropFileDir}", door,
      // "{dropFilePath}"], cwd the door's own directory (by default it would
      // be the directory of cmd); the drop file goes when the door returns,
      // so the undo runs inside the launcher.
      {.name = "enigma_abracadabra",
       .bbs = "ENiGMA½",
       .fixture = "enigma-ansi",
       .drop_dir = "enigma/drop/node3",
       .door_file = "DOOR.SYS",
       .cfg_dir = "enigma/drop/node3",
       .cwd = "doors/arena",
       .argv = {"/srv/bbs/bin/door-launch", "/srv/bbs/enigma/drop/node3", "/srv/bbs/doors/arena/arena",
                "/srv/bbs/enigma/drop/node3/DOOR.SYS"},
       .env = {},
       .name_before = "Harold Stinson",
       .alias = "Iron Hal",
       .deletes_drop_files = true,
       // Written by other doors of the node: the writer's node 3.
       .extras = {{"DOOR32.SYS", "door32.sys", 6}, {"DORINFO3.DEF", "DORINFO3.DEF", 7}}},
      // WWIV: Filename `wwiv-door %I <door> %R`, run by /bin/bash -c, Launch
      // From Temp/Node Directory; %I the instance temp directory with its
      // separator, the drop files in lower case with LF (and mixed) ends; the
      // wrapper keeps QUELL.CFG and the log in wwiv/quell/N, outside the temp
      // directory WWIV empties.  The alias arrives in capitals.
      {.name = "wwiv_chain_linux",
       .bbs = "WWIV",
       .fixture = "wwiv-ansi",
       .drop_dir = "wwiv/e/3/temp",
       .door_file = "door.sys",
       .cfg_dir = "wwiv/quell/3",
       .cwd = "wwiv/e/3/temp",
       .argv = {"/bin/bash", "-c",
                "/srv/bbs/bin/wwiv-door /srv/bbs/wwiv/e/3/temp/ /srv/bbs/doors/arena/arena "
                "/srv/bbs/wwiv/e/3/temp/door.sys"},
       .env = {"WWIV_INSTANCE=3"},
       .name_before = "Harold Stinson",
       .alias = "IRON HAL",
       .extras = {{"DOOR32.SYS", "door32.sys", 6},
                  {"DORINFO1.DEF", "dorinfo1.def", 7},
                  {"CHAIN.TXT", "chain.txt", 3},
                  {"CALLINFO.BBS", "callinfo.bbs", 1}},
       .default_log = true},
      // The same on an instance whose first door this is: no wwiv/quell/5
      // yet, the wrapper's template makes it, line 4 the instance's temp
      // directory.
      {.name = "wwiv_instance_from_template",
       .bbs = "WWIV",
       .fixture = "wwiv-ansi",
       .drop_dir = "wwiv/e/5/temp",
       .door_file = "door.sys",
       .cfg_dir = "wwiv/quell/5",
       .cwd = "wwiv/e/5/temp",
       .argv = {"/bin/bash", "-c",
                "/srv/bbs/bin/wwiv-door /srv/bbs/wwiv/e/5/temp/ /srv/bbs/doors/arena/arena "
                "/srv/bbs/wwiv/e/5/temp/door.sys"},
       .env = {"WWIV_INSTANCE=5"},
       .name_before = "Harold Stinson",
       .alias = "IRON HAL",
       .extras = {{"DOOR32.SYS", "door32.sys", 6},
                  {"DORINFO1.DEF", "dorinfo1.def", 7},
                  {"CHAIN.TXT", "chain.txt", 3},
                  {"CALLINFO.BBS", "callinfo.bbs", 1}},
       .template_file = "wwiv/quell/TEMPLATE.CFG",
       .made_line4 = "/srv/bbs/wwiv/e/5/temp/",
       .default_log = true},
      // ENiGMA½ makes drop/node<N> on demand: args begin with the template,
      // and the launcher writes the node's QUELL.CFG from it.
      {.name = "enigma_node_from_template",
       .bbs = "ENiGMA½",
       .fixture = "enigma-ansi",
       .drop_dir = "enigma/drop/node3",
       .door_file = "DOOR.SYS",
       .cfg_dir = "enigma/drop/node3",
       .cwd = "doors/arena",
       .argv = {"/srv/bbs/bin/door-launch", "--template=/srv/bbs/etc/QUELL.CFG", "/srv/bbs/enigma/drop/node3",
                "/srv/bbs/doors/arena/arena", "/srv/bbs/enigma/drop/node3/DOOR.SYS"},
       .env = {},
       .name_before = "Harold Stinson",
       .alias = "Iron Hal",
       .deletes_drop_files = true,
       .extras = {{"DOOR32.SYS", "door32.sys", 6}, {"DORINFO3.DEF", "DORINFO3.DEF", 7}},
       .template_file = "etc/QUELL.CFG",
       .made_line4 = "/srv/bbs/enigma/drop/node3"},
      // Mystic (closed source: files of its documented layout, the bundled
      // DOOR.SYS): DD with Optional Data `door-launch %P <door> %PDOOR.SYS`,
      // %P the node's temporary directory; the drop files go on return.
      {.name = "mystic_documented_layout",
       .bbs = "",  // its table row names no files: each one found in TEMP
       .fixture = "",
       .drop_dir = "mystic/temp1",
       .door_file = "DOOR.SYS",
       .cfg_dir = "mystic/temp1",
       .cwd = "mystic",
       .argv = {"/bin/sh", "-c",
                "/srv/bbs/bin/door-launch /srv/bbs/mystic/temp1/ /srv/bbs/doors/arena/arena "
                "/srv/bbs/mystic/temp1/DOOR.SYS"},
       .env = {},
       .name_before = "Harold Stinson",
       .alias = "IronHal",
       .deletes_drop_files = true},
      // Mystic with the template in front, for nodes whose TEMP directory
      // has no QUELL.CFG.
      {.name = "mystic_from_template",
       .bbs = "",
       .fixture = "",
       .drop_dir = "mystic/temp2",
       .door_file = "DOOR.SYS",
       .cfg_dir = "mystic/temp2",
       .cwd = "mystic",
       .argv = {"/bin/sh", "-c",
                "/srv/bbs/bin/door-launch --template=/srv/bbs/etc/QUELL.CFG /srv/bbs/mystic/temp2/ "
                "/srv/bbs/doors/arena/arena /srv/bbs/mystic/temp2/DOOR.SYS"},
       .env = {},
       .name_before = "Harold Stinson",
       .alias = "IronHal",
       .deletes_drop_files = true,
       .template_file = "etc/QUELL.CFG",
       .made_line4 = "/srv/bbs/mystic/temp2/"},
  };
}

// The drop files of a recipe: the writer's folder (without its MANIFEST),
// or the bundled pair.
std::vector<std::pair<std::string, std::string>> DropFiles(const Recipe& r) {
  std::vector<std::pair<std::string, std::string>> files;
  if (r.fixture.empty()) {
    for (const char* name : {"DOOR.SYS", "USERINFO.DAT"}) files.emplace_back(name, World::Node1(name));
    return files;
  }
  const fs::path dir = fs::path(QUELL_SOURCE_DIR) / "tests/fixtures/bbs-writers" / r.fixture;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "MANIFEST.txt") files.emplace_back(name, ReadFile(entry.path().string()));
  }
  return files;
}

// One door call of a recipe: the node set up as the recipe says, with
// QUELL.CFG's options `options`, then the BBS's command line run.
struct Call {
  World::Result result;
  std::vector<std::pair<std::string, std::string>> files;  // as the BBS wrote them
  std::string cfg;       // the QUELL.CFG (or template) written
  std::string seen;      // what the door noted
  std::string log_file;
};

Call CallDoor(const Recipe& r, const World& world, const std::string& options) {
  Call call;
  world.Install("bin/door-launch", "bin/door-launch");
  world.Install("bin/wwiv-door", "bin/wwiv-door");
  const std::string bbs = world.bbs();
  for (const std::string& dir : {r.drop_dir, r.cfg_dir, r.cwd, std::string("doors/arena"), std::string("logs")})
    fs::create_directories(bbs + "/" + dir);
  WriteFile(bbs + "/doors/arena/arena", kDoor, 0755);
  call.files = DropFiles(r);
  for (const auto& [name, bytes] : call.files) WriteFile(bbs + "/" + r.drop_dir + "/" + name, bytes);
  // QUELL.CFG: line 4 the drop directory (in a template a placeholder), the
  // options, then the extra files.
  const std::string line4 = r.template_file.empty() ? bbs + "/" + r.drop_dir : "(the node)";
  std::string& cfg = call.cfg;
  cfg = "QUELL.CFG for " + r.name + "\r\n\r\n\r\n" + line4 + "\r\n" + options;
  if (!r.cfg_example.empty()) {
    // The guide's QUELL.CFG: its line 4 this recipe's drop directory, its
    // entries after the options here.
    std::istringstream example(world.Localize(ReadFile(std::string(QUELL_SOURCE_DIR) + "/" + r.cfg_example)));
    int n = 0;
    for (std::string line; std::getline(example, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (++n == 4) {
        EXPECT_EQ(line, line4) << r.cfg_example;
      }
      if (n > 4 && line != "R" && line != "A") cfg += line + "\r\n";
    }
  }
  std::string extras;
  for (const Extra& e : r.extras) {
    if (r.cfg_example.empty()) cfg += e.entry + "\r\n";
    extras += e.disk_name + ":" + std::to_string(e.line) + " ";
  }
  if (r.template_file.empty()) {
    WriteFile(bbs + "/" + r.cfg_dir + "/QUELL.CFG", cfg);
  } else {
    fs::create_directories(fs::path(bbs + "/" + r.template_file).parent_path());
    WriteFile(bbs + "/" + r.template_file, cfg);
    if (r.cfg_dir != r.drop_dir) fs::remove_all(bbs + "/" + r.cfg_dir);  // not made yet
  }
  std::vector<std::string> argv;
  for (const std::string& word : r.argv) argv.push_back(world.Localize(word));
  call.log_file = bbs + "/" + (r.default_log ? r.cfg_dir : std::string("logs")) + "/quell.log";
  std::vector<std::string> env = {"SEEN=" + world.root() + "/seen", "EXTRAS=" + extras};
  if (!r.default_log) env.push_back("QUELL_LOG=" + call.log_file);
  for (const std::string& e : r.env) env.push_back(world.Localize(e));
  call.result = world.Run(argv, bbs + "/" + r.cwd, env);
  call.seen = ReadFile(world.root() + "/seen");
  return call;
}

// The drop files after the session: as the BBS wrote them, but for the
// password lines the recipe's P masked, which stay PASSWORD.
void ExpectBack(const Recipe& r, const World& world, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) {
    std::string back = bytes;
    for (const auto& [file, line] : r.masked) {
      if (file != name) continue;
      std::size_t at = 0;
      for (int n = 1; n < line; ++n) at = back.find('\n', at) + 1;
      const std::size_t end = back.find_first_of("\r\n", at);
      EXPECT_NE(back.substr(at, end - at), "PASSWORD") << name << " line " << line << ": nothing to mask";
      back.replace(at, end - at, "PASSWORD");
    }
    EXPECT_EQ(ReadFile(world.bbs() + "/" + r.drop_dir + "/" + name), back) << name;
  }
}

class RecipeRun : public ::testing::TestWithParam<Recipe> {};

TEST_P(RecipeRun, DoorSeesTheAliasAndEverythingIsBackAfterwards) {
  const Recipe& r = GetParam();
  World world;
  const Call call = CallDoor(r, world, "R\r\nA\r\n");
  const std::string bbs = world.bbs();
  const auto& result = call.result;
  const auto& files = call.files;
  const std::string& cfg = call.cfg;
  const std::string& log_file = call.log_file;
  std::string seen_extras;
  for (const Extra& e : r.extras) seen_extras += (e.seen.empty() ? r.alias : e.seen) + "\n";
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "");
  // The door started where the BBS starts it and saw the alias in line 10,
  // and in each listed file's name line.
  EXPECT_EQ(call.seen, bbs + "/" + r.cwd + "\n" + r.alias + "\n" + r.alias + "\n" + seen_extras)
      << "line 10 as the BBS wrote it: " << r.name_before;
  // Back before the BBS deletes anything: the files as written, no record.
  ExpectBack(r, world, files);
  EXPECT_FALSE(fs::exists(bbs + "/" + r.drop_dir + "/QUELL.DAT"));
  const std::string log = ReadFile(log_file);
  EXPECT_NE(log.find(bbs + "/" + r.drop_dir + "/: " + (r.template_file.empty() ? "" : "QUELL.CFG made from " + bbs +
                                                       "/" + r.template_file + "; ") +
                     "alias instead of the real name"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("; undo: put back\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("another directory"), std::string::npos) << log;
  if (!r.template_file.empty()) {
    EXPECT_EQ(ReadFile(bbs + "/" + r.cfg_dir + "/QUELL.CFG"), ReplaceAll(cfg, "(the node)", world.Localize(r.made_line4)));
  }
  if (r.deletes_drop_files) {
    // What the BBS does next: only its own files go, and nothing of quell's is left.
    for (const auto& entry : files) fs::remove(bbs + "/" + r.drop_dir + "/" + entry.first);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(bbs + "/" + r.drop_dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, (std::vector<std::string>{"QUELL.CFG"})) << r.name;
  }
}

// Synchronet puts the alias into DOOR.SYS line 10 itself, but the real name
// into DOOR32.SYS line 6 and CHAIN.TXT line 3: without A a door that reads
// either sees it, so the guide and the manual must tell the sysop to keep A
// (the run above, with A, shows the alias in every listed file).
TEST(SynchronetRecipe, WithoutTheAliasOptionDoorsSeeTheRealName) {
  const std::vector<Recipe> all = Recipes();
  const auto row = std::find_if(all.begin(), all.end(), [](const Recipe& r) { return r.bbs == "Synchronet"; });
  ASSERT_NE(row, all.end());
  World world;
  const Call call = CallDoor(*row, world, "R\r\n");
  EXPECT_EQ(call.result.status, 0) << call.result.out;
  std::string door32_name, chain_name;
  std::istringstream seen(call.seen);
  std::vector<std::string> lines;
  for (std::string line; std::getline(seen, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3 + row->extras.size()) << call.seen;
  for (std::size_t i = 0; i < row->extras.size(); ++i) {
    if (row->extras[i].entry == "DOOR32.SYS") door32_name = lines[3 + i];
    if (row->extras[i].entry == "CHAIN.TXT") chain_name = lines[3 + i];
  }
  EXPECT_EQ(lines[1], "Iron Hal");  // DOOR.SYS line 10: the login alias, as Synchronet wrote it
  EXPECT_EQ(door32_name, "Harold Stinson");
  EXPECT_EQ(chain_name, "HAROLD STINSON");
  ExpectBack(*row, world, call.files);

  const std::string guide = ReadFile(std::string(QUELL_SOURCE_DIR) + "/docs/door-setup.md");
  const std::size_t from = guide.find("\n- **Synchronet**");
  ASSERT_NE(from, std::string::npos);
  const std::string advice = guide.substr(from, guide.find("\n- **", from + 1) - from);
  EXPECT_NE(advice.find("keep `A`"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("leave `A` out"), std::string::npos) << advice;
  const std::string man = ReadFile(std::string(QUELL_SOURCE_DIR) + "/man/quell.1");
  const std::size_t entry = man.find("\n.B Synchronet\n", man.find(".SH \"BBS RECIPES\""));
  ASSERT_NE(entry, std::string::npos);
  const std::string recipe = man.substr(entry, man.find("\n.TP", entry + 1) - entry);
  EXPECT_NE(recipe.find("Keep\n.B A\n"), std::string::npos) << recipe;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Whether a piece of the docs names a QUELL.CFG entry: as itself, or a
// DORINFOx.DEF as the family with its x in italics (`mark` the markup).
bool Names(const std::string& text, const std::string& entry, const std::string& family) {
  const std::string up = Upper(text);
  return up.find(entry) != std::string::npos || (entry.rfind("DORINFO", 0) == 0 && up.find(family) != std::string::npos);
}

// Whether the recipe's QUELL.CFG lists every extra drop file with `*`.
bool ListsEvery(const Recipe& r) {
  if (r.cfg_example.empty()) return false;
  const std::string cfg = ReadFile(std::string(QUELL_SOURCE_DIR) + "/" + r.cfg_example);
  return cfg.find("\n*\n") != std::string::npos || cfg.find("\n*\r\n") != std::string::npos;
}

// The entries a recipe lists are the ones the guide's table of extra files
// gives for that BBS, and the guide's and the manual's recipes name them
// (by name, and as `*` where the recipe's QUELL.CFG lists them so): one
// story, which the runs above hold to.
TEST(RecipeExtras, GuideAndManualNameWhatTheRecipesList) {
  const std::string guide = ReadFile(std::string(QUELL_SOURCE_DIR) + "/docs/door-setup.md");
  const std::string man = ReadFile(std::string(QUELL_SOURCE_DIR) + "/man/quell.1");
  const std::size_t table = guide.find("| BBS | writes, for a door | list in QUELL.CFG |");
  const std::size_t paragraph = guide.find("For the extra drop files, list in QUELL.CFG");
  const std::size_t recipes = man.find(".SH \"BBS RECIPES\"");
  ASSERT_NE(table, std::string::npos);
  ASSERT_NE(paragraph, std::string::npos);
  ASSERT_NE(recipes, std::string::npos);
  const std::string said = guide.substr(paragraph, guide.find("\n\n", paragraph) - paragraph);
  int checked = 0;
  for (const Recipe& r : Recipes()) {
    if (r.bbs.empty()) continue;
    const std::size_t row = guide.find("\n| " + r.bbs + " |", table);
    ASSERT_NE(row, std::string::npos) << r.bbs;
    const std::string line = guide.substr(row + 1, guide.find('\n', row + 1) - row - 1);
    const std::string listed = line.substr(line.rfind('|', line.size() - 2));  // the last column
    // The recipe paragraph, from this BBS's name to the next ';'.
    const std::size_t from = said.find(r.bbs);
    ASSERT_NE(from, std::string::npos) << r.bbs;
    const std::string in_recipe = said.substr(from, said.find(';', from) - from);
    // The manual's recipe of the BBS and its "Extra files:" line.
    const std::string man_name = r.bbs == "ENiGMA½" ? "ENiGMA\\(12" : r.bbs;
    const std::size_t entry = man.find("\n.B " + man_name + "\n", recipes);
    ASSERT_NE(entry, std::string::npos) << man_name;
    const std::size_t extra = man.find("Extra files:", entry);
    ASSERT_NE(extra, std::string::npos) << man_name;
    const std::string in_man = man.substr(extra, man.find('\n', extra) - extra);
    if (ListsEvery(r)) {
      EXPECT_NE(listed.find("`*`"), std::string::npos) << r.bbs << " table: " << listed << " lacks `*`";
      EXPECT_NE(in_recipe.find("`*`"), std::string::npos) << r.bbs << " recipe: " << in_recipe << " lacks `*`";
      EXPECT_NE(in_man.find("\\fB*\\fP"), std::string::npos) << r.bbs << " manual: " << in_man << " lacks *";
      ++checked;
    }
    for (const Extra& e : r.extras) {
      EXPECT_TRUE(Names(listed, e.entry, "DORINFO`*X*`.DEF")) << r.bbs << " table: " << listed << " lacks " << e.entry;
      EXPECT_TRUE(Names(in_recipe, e.entry, "DORINFO`*X*`.DEF")) << r.bbs << " recipe: " << in_recipe << " lacks " << e.entry;
      EXPECT_TRUE(Names(in_man, e.entry, "DORINFO\\FIX\\FP.DEF")) << r.bbs << " manual: " << in_man << " lacks " << e.entry;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

// A recipe's command line as the sysop types it into the BBS's door field.
struct CommandLine {
  std::string bbs;    // the row of the guide's recipe table that shows it
  std::string man;    // the manual's recipe (its .B line)
  std::string field;  // the BBS's name of the field
  int limit;          // the characters the field keeps; 0: not known
  std::string about_limit;
  std::string line;
  std::string run = "";  // the RecipeRun row that runs it ("": none)
  std::vector<std::pair<std::string, std::string>> codes = {};  // as that run's BBS fills them in
  std::string host_guide = "";  // the GUIDE.TXT source of the zip for that BBS's host, which shows it too
};

std::vector<CommandLine> CommandLines() {
  return {
      {"Synchronet (Linux, native door)", "Synchronet", "Command Line", 0,
       "not known: no length in the sources read (shared bbs-doors notes)",
       "/srv/bbs/bin/door-launch %n /srv/bbs/doors/arena/arena %f", "synchronet_native_linux",
       {{"%n", "/srv/bbs/sbbs/node3/"}, {"%f", "/srv/bbs/sbbs/node3/DOOR.SYS"}}},
      {"WWIV", "WWIV", "Filename (chain editor)", 79, "the chain editor keeps 79 characters, as a real WWIV showed",
       "/srv/bbs/bin/wwiv-door %I /srv/bbs/doors/arena/arena %R", "wwiv_chain_linux",
       {{"%I", "/srv/bbs/wwiv/e/3/temp/"}, {"%R", "/srv/bbs/wwiv/e/3/temp/door.sys"}}},
      {"Mystic", "Mystic", "Optional Data", 0, "not known: Mystic's documentation gives no length",
       "/srv/bbs/bin/door-launch %P /srv/bbs/doors/arena/arena %PDOOR.SYS", "mystic_documented_layout",
       {{"%P", "/srv/bbs/mystic/temp1/"}}},
      {"Mystic", "Mystic", "Optional Data", 0, "not known: Mystic's documentation gives no length",
       "/srv/bbs/bin/door-launch --template=/srv/bbs/etc/QUELL.CFG %P /srv/bbs/doors/arena/arena %PDOOR.SYS",
       "mystic_from_template", {{"%P", "/srv/bbs/mystic/temp2/"}}},
      {"A DOS BBS (Renegade) in DOSBox", "A DOS BBS (Renegade) in DOSBox", "DG command's options", 0,
       "not known: the Renegade source read gives no length", "C:\\QUELL\\DOOR.BAT C:\\DOORS\\ARENA\\ARENA.EXE %N", "", {},
       "docs/dos/GUIDE.md"},
      // ENiGMA½'s cmd and args are values of its door block, no field of a
      // fixed size.
  };
}

// The line as the manual writes it: "-" as "\-", "\" as "\e".
std::string ManForm(const std::string& line) {
  std::string out;
  for (const char c : line) out += c == '-' ? "\\-" : c == '\\' ? "\\e" : std::string(1, c);
  return out;
}

// Each recipe's command line fits the field its BBS types it into, where the
// field's size is known; the guide and the manual show that same line, and
// the recipe run above runs it (with the BBS's codes filled in).
TEST(RecipeLines, EveryCommandLineFitsItsBbssField) {
  const std::string guide = ReadFile(std::string(QUELL_SOURCE_DIR) + "/docs/door-setup.md");
  const std::string man = ReadFile(std::string(QUELL_SOURCE_DIR) + "/man/quell.1");
  const std::size_t table = guide.find("| BBS | Drop files it writes | Door entry | The node's drop directory |");
  const std::size_t recipes = man.find(".SH \"BBS RECIPES\"");
  ASSERT_NE(table, std::string::npos);
  ASSERT_NE(recipes, std::string::npos);
  const std::vector<Recipe> runs = Recipes();
  for (const CommandLine& c : CommandLines()) {
    SCOPED_TRACE(c.bbs + ": " + c.line);
    if (c.limit > 0) {
      EXPECT_LE(c.line.size(), static_cast<std::size_t>(c.limit)) << c.field << ": " << c.about_limit;
    }
    const std::size_t row = guide.find("\n| " + c.bbs + " |", table);
    ASSERT_NE(row, std::string::npos);
    const std::string shown = guide.substr(row, guide.find('\n', row + 1) - row);
    EXPECT_NE(shown.find("`" + c.line + "`"), std::string::npos) << shown;
    const std::size_t entry = man.find("\n.B " + (c.man.find(' ') == std::string::npos ? c.man : "\"" + c.man + "\"") + "\n", recipes);
    ASSERT_NE(entry, std::string::npos) << c.man;
    const std::size_t next = man.find("\n.TP", entry + 1);
    EXPECT_NE(man.substr(entry, next - entry).find(ManForm(c.line)), std::string::npos) << ManForm(c.line);
    if (!c.host_guide.empty()) {
      EXPECT_NE(ReadFile(std::string(QUELL_SOURCE_DIR) + "/" + c.host_guide).find("`" + c.line + "`"), std::string::npos)
          << c.host_guide;
    }
    if (c.run.empty()) continue;
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const Recipe& r) { return r.name == c.run; });
    ASSERT_NE(run, runs.end()) << c.run;
    std::string filled = c.line;
    for (const auto& [code, value] : c.codes) filled = ReplaceAll(filled, code, value);
    std::string ran;
    if (run->argv.size() == 3 && run->argv[1] == "-c") ran = run->argv[2];  // the BBS's shell runs the line
    else
      for (const std::string& word : run->argv) ran += (ran.empty() ? "" : " ") + word;
    EXPECT_EQ(ran, filled);
  }
}

INSTANTIATE_TEST_SUITE_P(Bbs, RecipeRun, ::testing::ValuesIn(Recipes()),
                         [](const ::testing::TestParamInfo<Recipe>& row) { return row.param.name; });

}  // namespace
}  // namespace quell_docs
