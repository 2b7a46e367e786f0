// What a door or the system can do to a run and what the run then says:
// links a door user left in the node, a record planted to send an undo
// elsewhere, a memory limit, a lock held by another run, a drop file in two
// letter cases.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "rig.h"

namespace {

using namespace rig;

std::string Door() { return ExampleFile("DOOR.SYS"); }
std::string User() { return ExampleFile("USERINFO.DAT"); }

std::string RealDir(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// --- links and records of another user, in a run as root ------------------------------

// A user with no name in the user list, for a link's owner.
uid_t UnnamedUser() {
  for (uid_t uid = 54321;; ++uid)
    if (!getpwuid(uid)) return uid;
}

enum class Owner { DoorUser, Unnamed, Sysop };

struct LinkRow {
  const char* name;
  const char* link;        // the name of the link in the node
  const char* target;      // what it leads to, outside the node: "door", "user" or "secret"
  Owner owner;
  std::vector<std::string> args;
  bool with_record;        // the node holds root's record of an earlier apply
  bool followed;
};

class Guard : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: links of another user are made by root";
    const passwd* pw = getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "skipped: there is no user nobody to own a door's links";
    door_user_ = pw->pw_uid;
    node_ = RealDir(root_.path()) + "/node1";
    other_ = RealDir(root_.path()) + "/node2";
    outside_ = RealDir(root_.path()) + "/outside";
    for (const std::string& d : {node_, other_, outside_}) ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
    ASSERT_EQ(chmod(node_.c_str(), 0777), 0);  // the door may write there
  }
  void Own(const std::string& path, uid_t uid) {
    ASSERT_EQ(lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path << ": " << std::strerror(errno);
  }
  std::string Record(const std::string& directory, const std::string& name) {
    return directory + "\r\nIronHal\r\n" + name + "\r\nRIP\r\nR\r\n";
  }
  uid_t door_user_ = 0;
  ScratchDir root_;
  std::string node_, other_, outside_;
};

TEST_F(Guard, LinksOfAnotherUserAreNotFollowed) {
  const uid_t unnamed = UnnamedUser();
  const std::string secret = "root only\r\nIronHal\r\nSECRET LINE 3\r\nGR\r\nY\r\n";
  const LinkRow rows[] = {
      {"DoorSysOfTheDoorUser", "DOOR.SYS", "door", Owner::DoorUser, {"/R", "/A"}, false, false},
      {"LowerCaseDoorSys", "door.sys", "door", Owner::DoorUser, {"/R", "/A"}, false, false},
      {"UserInfoOfTheDoorUser", "USERINFO.DAT", "user", Owner::DoorUser, {"/R", "/A"}, false, false},
      {"DoorSysOfAUserWithoutAName", "DOOR.SYS", "door", Owner::Unnamed, {"/R", "/A"}, false, false},
      {"RecordLinkInApply", "QUELL.DAT", "secret", Owner::DoorUser, {"/R", "/A"}, false, false},
      {"RecordLinkInUndo", "QUELL.DAT", "secret", Owner::DoorUser, {"/U"}, false, false},
      // The undo would write DOOR.SYS first: nothing may be written at all.
      {"UserInfoInUndo", "USERINFO.DAT", "user", Owner::DoorUser, {"/U"}, true, false},
      {"DoorSysOfTheSysop", "DOOR.SYS", "door", Owner::Sysop, {"/R", "/A"}, false, true},
      {"UserInfoOfTheSysop", "USERINFO.DAT", "user", Owner::Sysop, {"/R", "/A"}, false, true},
      // An extra drop file that QUELL.CFG lists, in the apply and in the
      // undo of the record that names it.
      {"ExtraFileOfTheDoorUser", "door32.sys", "door32", Owner::DoorUser, {"/R", "/A"}, false, false},
      {"ExtraFileInUndo", "DOOR32.SYS", "door32", Owner::DoorUser, {"/U"}, true, false},
      {"ExtraFileOfTheSysop", "DOOR32.SYS", "door32", Owner::Sysop, {"/R", "/A"}, false, true},
  };
  for (const LinkRow& row : rows) {
    SCOPED_TRACE(row.name);
    Clear(node_);
    Clear(outside_);
    WriteFile(outside_ + "/door", Door());
    WriteFile(outside_ + "/user", User());
    WriteFile(outside_ + "/secret", secret, 0600);
    WriteFile(outside_ + "/door32", "2\r\nCOM1\r\n0\r\nBBS\r\n1\r\nHarold Stinson\r\nIronHal\r\n9\r\n9\r\n3\r\n1\r\n");
    const std::string link(row.link);
    const bool extra = link == "door32.sys" || link == "DOOR32.SYS";
    if (extra) WriteFile(node_ + "/QUELL.CFG", "\r\n\r\n\r\n.\r\nDOOR32.SYS\r\n");
    if (extra && row.with_record) {
      WriteFile(node_ + "/QUELL.DAT", Record(".\\", "Harold Stinson") + "DOOR32.SYS\r\n6:Harold Stinson\r\n10:3\r\n");
      WriteFile(outside_ + "/door32", "2\r\nCOM1\r\n0\r\nBBS\r\n1\r\nIronHal\r\nIronHal\r\n9\r\n9\r\n1\r\n1\r\n");
    }
    if (link != "door.sys" && link != "DOOR.SYS") WriteFile(node_ + "/DOOR.SYS", Door());
    if (link != "USERINFO.DAT") WriteFile(node_ + "/USERINFO.DAT", User());
    if (row.with_record && !extra) WriteFile(node_ + "/QUELL.DAT", Record("", "Harold Stinson"));
    const std::string at = node_ + "/" + link;
    ASSERT_EQ(symlink((outside_ + "/" + row.target).c_str(), at.c_str()), 0);
    const uid_t owner = row.owner == Owner::DoorUser ? door_user_ : row.owner == Owner::Unnamed ? unnamed : 0;
    Own(at, owner);
    const DirState node_before = Snapshot(node_), outside_before = Snapshot(outside_);
    const bool undo = row.args[0] == "/U";

    const RunResult r = RunQuell(node_, row.args);
    if (row.followed) {
      // The sysop's own link works as it always has: the file behind it is edited.
      EXPECT_EQ(r.exit_code, 3) << r.Describe();
      EXPECT_NE(ReadFile(outside_ + "/" + row.target), outside_before.at(row.target));
      EXPECT_EQ(r.err, "");
      const RunResult back = RunQuell(node_, {"/U"});
      EXPECT_EQ(back.exit_code, 0) << back.Describe();
      EXPECT_EQ(Snapshot(outside_), outside_before);
      EXPECT_EQ(Snapshot(node_), node_before);
      continue;
    }
    const std::string who = row.owner == Owner::DoorUser ? "nobody" : std::to_string(unnamed);
    // QUELL.CFG's drop directory, ".", is named as spelled and as found.
    const std::string where = extra ? ".\\ (" + node_ + "/)" : node_ + "/";
    EXPECT_EQ(r.err, "quell: " + link + " in " + where + " is a symbolic link owned by " + who +
                         ": not followed (code 70)\n");
    if (undo) {
      EXPECT_EQ(r.exit_code, 255) << r.Describe();
      EXPECT_TRUE(IsUntrappedReport(r.out, "Permission denied")) << r.Describe();
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
    }
    EXPECT_EQ(Snapshot(node_), node_before);
    EXPECT_EQ(Snapshot(outside_), outside_before);
  }
}

// A record that sends the undo to another node directory: used only when
// it is the sysop's or names the directory it lies in.
TEST_F(Guard, ARecordOfAnotherUserMustNameItsOwnDirectory) {
  struct Row {
    const char* name;
    bool names_other;  // line 1 names node2, else node1 itself
    bool of_door_user;
    bool used;
  };
  const Row rows[] = {
      {"PlantedForAnotherNode", true, true, false},
      {"OfTheDoorUserForItsOwnNode", false, true, true},
      {"OfTheSysopForAnotherNode", true, false, true},
  };
  const std::string applied_door = [] {
    std::string d = Door();
    const std::string from = "\r\nHarold Stinson\r\n";
    d.replace(d.find(from), from.size(), "\r\nIronHal\r\n");
    return d;
  }();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear(node_);
    Clear(other_);
    // node2: a caller's applied files and that caller's real record.
    WriteFile(other_ + "/DOOR.SYS", applied_door);
    WriteFile(other_ + "/USERINFO.DAT", User());
    WriteFile(other_ + "/QUELL.DAT", Record(other_ + "\\", "Harold Stinson"));
    WriteFile(node_ + "/DOOR.SYS", applied_door);
    WriteFile(node_ + "/USERINFO.DAT", User());
    const std::string named = (row.names_other ? other_ : node_) + "\\";
    WriteFile(node_ + "/QUELL.DAT", Record(named, "Planted Name"));
    if (row.of_door_user) Own(node_ + "/QUELL.DAT", door_user_);
    const DirState node_before = Snapshot(node_), other_before = Snapshot(other_);

    const RunResult r = RunQuell(node_, {"/U"});
    if (!row.used) {
      EXPECT_EQ(r.exit_code, 255) << r.Describe();
      EXPECT_TRUE(IsUntrappedReport(r.out, "Permission denied")) << r.Describe();
      EXPECT_EQ(r.err, "quell: QUELL.DAT in " + node_ + "/ is owned by nobody and names another directory, " + named +
                           ": not used (code 70)\n");
      EXPECT_EQ(Snapshot(node_), node_before);
      EXPECT_EQ(Snapshot(other_), other_before);
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    // A record that sends the undo elsewhere says so; nothing else is said.
    EXPECT_EQ(r.err, row.names_other ? "quell: QUELL.DAT in " + node_ + "/ sends the undo to " + other_ +
                                           "/, the drop directory of its line 1\n"
                                     : "");
    // The record's name went into the directory it names, and nowhere else.
    const std::string& edited = row.names_other ? other_ : node_;
    const std::string& untouched = row.names_other ? node_ : other_;
    EXPECT_NE(ReadFile(edited + "/DOOR.SYS").find("\r\nPlanted Name\r\n"), std::string::npos);
    EXPECT_EQ(Snapshot(untouched), row.names_other ? node_before : other_before);
  }
}

// Run as a user other than the node directory's owner: the same rule, with
// that user's own links trusted; run as the owner, nothing is refused.
TEST_F(Guard, ARunAsAnotherUserThanTheOwner) {
  const uid_t unnamed = UnnamedUser();
  const passwd* pw = getpwnam("nobody");
  ASSERT_NE(pw, nullptr);
  ScratchDir top("/tmp");  // every directory above must be searchable by nobody
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  const std::string binary = top / "quell";
  WriteFile(binary, ReadFile(QuellBinary()), 0755);
  const std::string node = RealDir(top.path()) + "/node", outside = RealDir(top.path()) + "/outside";
  for (const std::string& d : {node, outside}) {
    ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
    ASSERT_EQ(chmod(d.c_str(), 0777), 0);
  }
  struct Row {
    const char* name;
    uid_t link_owner;
    uid_t node_owner;
    bool followed;
  };
  const Row rows[] = {
      {"LinkOfAThirdUser", unnamed, 0, false},
      {"LinkOfRoot", 0, 0, true},
      {"LinkOfTheRunsOwnUser", pw->pw_uid, 0, true},
      {"TheOwnersOwnRun", unnamed, pw->pw_uid, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear(node);
    Clear(outside);
    ASSERT_EQ(chown(node.c_str(), row.node_owner, static_cast<gid_t>(-1)), 0);
    WriteFile(outside + "/door", Door(), 0666);
    WriteFile(node + "/USERINFO.DAT", User(), 0666);
    ASSERT_EQ(symlink((outside + "/door").c_str(), (node + "/DOOR.SYS").c_str()), 0);
    Own(node + "/DOOR.SYS", row.link_owner);
    const DirState node_before = Snapshot(node);
    Launch launch;
    launch.argv = {binary, "/R", "/A"};
    launch.cwd = node;
    launch.uid = pw->pw_uid;
    launch.gid = pw->pw_gid;
    const RunResult r = rig::Run(launch);
    if (row.followed) {
      EXPECT_EQ(r.exit_code, 3) << r.Describe();
      EXPECT_NE(ReadFile(outside + "/door"), Door());
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
    EXPECT_EQ(r.err, "quell: DOOR.SYS in " + node + "/ is a symbolic link owned by " + std::to_string(unnamed) +
                         ": not followed (code 70)\n");
    EXPECT_EQ(ReadFile(outside + "/door"), Door());
    EXPECT_EQ(Snapshot(node), node_before);
  }
}

// --check asks the apply's own guards: what a root apply would refuse, the
// check says it would refuse, in the apply's own words, and fails; the
// apply that follows is refused so.  The sysop's own link is no refusal
// for either, nor is a QUELL.CFG of the door user's that names its own
// directory, nor root's that names another one.
TEST_F(Guard, CheckForetellsTheRefusal) {
  // Where QUELL.CFG's line 4 leads, and so where the drop files lie.
  enum class Line4 { kDot, kItsOwnDirectory, kAnotherNode };
  struct Row {
    const char* name;
    const char* link;    // made in the node, to a file outside it ("" for none)
    const char* target;
    Owner owner;
    bool planted_record;  // a record of the door user's that names another directory
    Owner config_owner;   // of QUELL.CFG, in the node
    Line4 line4;
    bool refused;
  };
  const Row rows[] = {
      {"DoorSysLinkOfTheDoorUser", "DOOR.SYS", "door", Owner::DoorUser, false, Owner::Sysop, Line4::kDot, true},
      {"RecordLinkOfTheDoorUser", "QUELL.DAT", "secret", Owner::DoorUser, false, Owner::Sysop, Line4::kDot, true},
      {"RecordOfTheDoorUserForAnotherNode", "", "", Owner::DoorUser, true, Owner::Sysop, Line4::kDot, true},
      {"ListedFileLinkOfTheDoorUser", "CHAIN.TXT", "chain", Owner::DoorUser, false, Owner::Sysop, Line4::kDot, true},
      {"DoorSysLinkOfTheSysop", "DOOR.SYS", "door", Owner::Sysop, false, Owner::Sysop, Line4::kDot, false},
      {"QuellCfgOfTheDoorUserForAnotherNode", "", "", Owner::Sysop, false, Owner::DoorUser, Line4::kAnotherNode, true},
      {"QuellCfgOfTheDoorUserForItsOwnNode", "", "", Owner::Sysop, false, Owner::DoorUser, Line4::kItsOwnDirectory,
       false},
      {"QuellCfgOfTheSysopForAnotherNode", "", "", Owner::Sysop, false, Owner::Sysop, Line4::kAnotherNode, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear(node_);
    Clear(other_);
    Clear(outside_);
    WriteFile(outside_ + "/door", Door());
    WriteFile(outside_ + "/secret", "root only\r\nIronHal\r\nSECRET LINE 3\r\nGR\r\nY\r\n", 0600);
    WriteFile(outside_ + "/chain", "1\r\nIronHal\r\nSECRET CHAIN NAME\r\n", 0600);
    const std::string& drop = row.line4 == Line4::kAnotherNode ? other_ : node_;
    const std::string line4 = row.line4 == Line4::kDot ? "." : drop + "\\";
    WriteFile(node_ + "/QUELL.CFG", "\r\n\r\n\r\n" + line4 + "\r\nR\r\nA\r\nCHAIN.TXT\r\n");
    if (row.config_owner == Owner::DoorUser) Own(node_ + "/QUELL.CFG", door_user_);
    const std::string link(row.link);
    if (link != "DOOR.SYS") WriteFile(drop + "/DOOR.SYS", Door());
    WriteFile(drop + "/USERINFO.DAT", User());
    if (!link.empty()) {
      ASSERT_EQ(symlink((outside_ + "/" + row.target).c_str(), (drop + "/" + link).c_str()), 0);
      Own(drop + "/" + link, row.owner == Owner::DoorUser ? door_user_ : 0);
    }
    if (row.planted_record) {
      WriteFile(drop + "/QUELL.DAT", Record(other_ + "\\", "Planted Name"));
      Own(drop + "/QUELL.DAT", door_user_);
    }
    const DirState node_before = Snapshot(node_), other_before = Snapshot(other_),
                   outside_before = Snapshot(outside_);

    const RunResult check = RunQuell(node_, {"--check"});
    EXPECT_EQ(Snapshot(node_), node_before) << "the check changed the node";
    EXPECT_EQ(Snapshot(other_), other_before) << "the check changed the other node";
    const RunResult apply = RunQuell(node_, {});
    if (!row.refused) {
      EXPECT_EQ(check.exit_code, 0) << check.out;
      EXPECT_NE(check.out.find(", exit status 3\r\n"), std::string::npos) << check.out;
      EXPECT_EQ(apply.exit_code, 3) << apply.Describe();
      // The drop directory that line 4 names took the edit.
      if (link.empty()) {
        EXPECT_NE(ReadFile(drop + "/DOOR.SYS"), Door()) << apply.Describe();
      }
      continue;
    }
    // The apply's line: "quell: WHY (code 70)"; the check's: "fails: WHY, an apply is refused (code 70)".
    const std::string end = " (code 70)\n";
    ASSERT_EQ(apply.err.rfind("quell: ", 0), 0u) << apply.Describe();
    ASSERT_GT(apply.err.size(), 7 + end.size());
    ASSERT_EQ(apply.err.substr(apply.err.size() - end.size()), end) << apply.Describe();
    const std::string why = apply.err.substr(7, apply.err.size() - 7 - end.size());
    EXPECT_EQ(check.exit_code, 1) << check.out;
    EXPECT_NE(check.out.find("\r\nfails: " + why + ", an apply is refused (code 70)\r\n"), std::string::npos)
        << "no refusal of \"" << why << "\" in:\n" << check.out;
    EXPECT_NE(check.out.find("\r\ncheck: an apply would fail\r\n"), std::string::npos) << check.out;
    // What a refused link leads to is not read: none of its lines shows.
    EXPECT_EQ(check.out.find("SECRET"), std::string::npos) << check.out;
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(apply.exit_code, 0) << apply.Describe();
    EXPECT_EQ(apply.out, TrappedOutput(kUnexpected)) << apply.Describe();
    EXPECT_EQ(Snapshot(node_), node_before);
    EXPECT_EQ(Snapshot(other_), other_before);
    EXPECT_EQ(Snapshot(outside_), outside_before);
  }
}

// --- out of memory -------------------------------------------------------------------

// Drop files as large as the table takes: 60 lines of 32,000 bytes.
std::string Huge(std::vector<std::pair<int, std::string>> lines) {
  std::string text;
  for (int n = 1; n <= 60; ++n) {
    std::string line(32000, static_cast<char>('a' + n % 26));
    for (const auto& [at, value] : lines)
      if (at == n) line = value;
    text += line + "\r\n";
  }
  return text;
}

TEST(OutOfMemory, EveryLimitEndsWithCode14OrAFinishedRun) {
  if (SanitizedBinary()) GTEST_SKIP() << "skipped: the sanitizers' runtime needs more address space than any limit";
  ScratchDir root;
  const std::string node = root / "node";
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  const DirState fresh{{"DOOR.SYS", Huge({{10, "Real Name"}, {20, "RIP"}, {36, "Alias"}})},
                       {"USERINFO.DAT", Huge({{1, "Real Name"}, {4, "R"}, {15, "Alias"}})}};
  // The state that the apply leaves, for the undo rows.
  Restore(node, fresh);
  ASSERT_EQ(RunQuell(node, {"/R", "/A"}).exit_code, 3);
  const DirState applied = Snapshot(node);

  for (const bool undo : {false, true}) {
    int ran = 0, failed = 0;
    for (rlim_t kib = 1536; kib <= 16384; kib += 512) {
      const DirState& before = undo ? applied : fresh;
      Restore(node, before);
      Launch launch;
      launch.argv = QuellCommand(undo ? std::vector<std::string>{"/U"} : std::vector<std::string>{"/R", "/A"});
      launch.cwd = node;
      launch.max_memory = kib * 1024;
      const RunResult r = rig::Run(launch);
      const std::string where = (undo ? "undo under " : "apply under ") + std::to_string(kib) + " KiB: " + r.Describe();
      const DirState after = Snapshot(node);
      const DirState& done = undo ? fresh : applied;
      EXPECT_TRUE(TemporaryNames(after).empty()) << where;
      if (r.exit_code == (undo ? 0 : 3)) {
        ++ran;
        EXPECT_TRUE(after == done) << where << ": not the files of a finished run";
        continue;
      }
      ++failed;
      // The apply changes nothing before the record stands; the undo puts
      // its files back one after the other, each one whole.
      if (!undo) {
        EXPECT_TRUE(after == before) << where << ": files changed";
      }
      for (const auto& [name, bytes] : after) {
        const bool as_before = before.count(name) && before.at(name) == bytes;
        const bool as_done = done.count(name) && done.at(name) == bytes;
        EXPECT_TRUE(as_before || as_done) << where << ": " << name << " is neither the old file nor the new one";
      }
      if (undo) {
        EXPECT_EQ(r.exit_code, 255) << where;
        EXPECT_TRUE(IsUntrappedReport(r.out, "Out of string space")) << where;
      } else {
        EXPECT_EQ(r.exit_code, 0) << where;
        EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << where;
      }
      EXPECT_NE(r.err.find("out of memory (code 14)\n"), std::string::npos) << where;
    }
    // Both ends of the range were reached: the limits did bite.
    EXPECT_GT(failed, 0) << (undo ? "undo" : "apply");
    EXPECT_GT(ran, 0) << (undo ? "undo" : "apply");
  }
}

// --- a lock that another run holds -------------------------------------------------------

TEST(HeldLock, TheLineSaysSoAfterTenSeconds) {
  ScratchDir root;
  const std::string node = RealDir(root.path()) + "/node";
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  WriteFile(node + "/DOOR.SYS", Door());
  WriteFile(node + "/USERINFO.DAT", User());
  const DirState before = Snapshot(node);
  // Another run's lock: flock() on the directory, from here.
  const int fd = open(node.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  const RunResult r = RunQuell(node, {"/R", "/A"});
  close(fd);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
  EXPECT_EQ(r.err, "quell: " + node + "/ is locked by another run (waited 10 s) (code 70)\n");
  EXPECT_EQ(Snapshot(node), before);
}

// --- a drop file in two letter cases ------------------------------------------------------

TEST(TwoSpellings, TheExactOneIsEditedAndTheOtherNamed) {
  struct Row {
    const char* name;
    DirState files;
    std::string err;  // with "<node>" for the directory
  };
  const std::string door_lower = Door();  // what a door kit reads
  const Row rows[] = {
      {"DoorSys", {{"DOOR.SYS", Door()}, {"door.sys", door_lower}, {"USERINFO.DAT", User()}},
       "quell: DOOR.SYS in <node>/ is edited, not door.sys beside it: a door that reads door.sys sees no change\n"},
      {"UserInfoDat", {{"DOOR.SYS", Door()}, {"USERINFO.DAT", User()}, {"userinfo.dat", User()}},
       "quell: USERINFO.DAT in <node>/ is edited, not userinfo.dat beside it: a door that reads userinfo.dat sees "
       "no change\n"},
      {"OnlyTheOtherSpelling", {{"door.sys", Door()}, {"USERINFO.DAT", User()}}, ""},
      {"OneSpellingOnly", {{"DOOR.SYS", Door()}, {"USERINFO.DAT", User()}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir root;
    const std::string node = RealDir(root.path()) + "/node";
    ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    Restore(node, row.files);
    const RunResult r = RunQuell(node, {"/R", "/A"});
    EXPECT_EQ(r.exit_code, 3) << r.Describe();
    std::string err = row.err;
    if (const std::size_t at = err.find("<node>"); at != std::string::npos) err.replace(at, 6, node);
    EXPECT_EQ(r.err, err);
    // The other spelling is left as it was; the exact one was edited.
    const DirState after = Snapshot(node);
    // (With one spelling alone, that one is edited.)
    for (const auto& [name, bytes] : row.files) {
      const bool edited = name == "DOOR.SYS" || name == "USERINFO.DAT" || !row.files.count("DOOR.SYS");
      if (edited) EXPECT_NE(after.at(name), bytes) << name;
      else EXPECT_EQ(after.at(name), bytes) << name;
    }
  }
}

}  // namespace
