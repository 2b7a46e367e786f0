// Real faults from the real operating system: a full disk (a tiny tmpfs), a
// read-only mount, a file the user may not write, too few file handles and a
// file-size limit.  Mounts are made in a private mount namespace of this
// test process, so nothing outside it sees them.
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>

#include <gtest/gtest.h>

#include "rig.h"
#include "scenarios.h"
#include "strace_log.h"

namespace rig {
namespace {

// Enters a mount namespace of our own; the reason when that is not allowed.
std::optional<std::string> PrivateMounts() {
  static std::optional<std::string> reason = []() -> std::optional<std::string> {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
      // Without root, a user namespace may still give us mounts.
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("no private mount namespace: ") + std::strerror(errno);
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("cannot make mounts private: ") + std::strerror(errno);
    return std::nullopt;
  }();
  return reason;
}

// A node directory with its own small tmpfs, unmounted at the end.
class SmallDisk {
 public:
  SmallDisk(const std::string& where, const char* options) : where_(where) {
    ok_ = mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
    if (!ok_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (ok_) umount2(where_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  std::string where_;
  bool ok_ = false;
  std::string why_;
};

// Fills the file system that holds `path` and then frees `pages` pages.
void FillLeaving(const std::string& path, long pages) {
  const long page = sysconf(_SC_PAGESIZE);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  std::string chunk(static_cast<std::size_t>(page), 'f');
  off_t size = 0;
  for (;;) {
    const ssize_t n = write(fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    size += n;
  }
  const off_t keep = std::max<off_t>(0, size / page * page - pages * page);
  ASSERT_EQ(ftruncate(fd, keep), 0);
  close(fd);
}

// A USERINFO.DAT that needs more than one page of the disk.
std::string LargeUserInfo() {
  std::string u = ExampleFile("USERINFO.DAT");
  const std::size_t last = u.rfind("\r\n", u.size() - 3);
  return u.substr(0, last + 2) + std::string(6000, 'x') + "\r\n";
}

DirState Node(bool large_userinfo = false) {
  return {{"DOOR.SYS", ExampleFile("DOOR.SYS")},
          {"USERINFO.DAT", large_userinfo ? LargeUserInfo() : ExampleFile("USERINFO.DAT")}};
}

// A helper program's standard output and error, and whether it ended well.
struct Outcome {
  bool ok = false;
  std::string text;
};
Outcome RunProgram(const std::vector<std::string>& argv) {
  Launch launch;
  launch.argv = argv;
  launch.merge_stderr = true;
  const RunResult r = rig::Run(launch);
  return {r.exit_code == 0, r.out};
}

// Which files a run got to change: "" (none), "DOOR.SYS", ... "QUELL.DAT".
std::string LastChanged(const Scenario& s, const DirState& seen) {
  std::string last;
  for (const std::string& n : s.order) {
    auto a = seen.find(n), b = s.after.find(n);
    const bool is_new = (a == seen.end()) == (b == s.after.end()) && (a == seen.end() || a->second == b->second);
    if (is_new) last = n;
  }
  return last;
}

// The drop file or record whose writing met the full disk first, from an
// strace log of the run: "" when no call failed for lack of room.
std::string FullDiskAt(const std::string& log, const std::string& node) {
  for (const Call& c : ParseStraceLog(log, node)) {
    if (!c.Flag("= -1 ENOSPC") && !c.Flag("= -1 EFBIG") && !c.Flag("= -1 EDQUOT")) continue;
    const std::string name = c.path.substr(c.path.rfind('/') + 1);
    // The temporary file stands for its target: ".quell-DOOR" is DOOR.SYS.
    for (const char* target : {"DOOR.SYS", "USERINFO.DAT", "QUELL.DAT"}) {
      const std::string t = target;
      if (name == ".quell-" + t.substr(0, t.find('.')) || name.rfind("." + t + ".quell", 0) == 0) return t;
    }
    return name;
  }
  return "";
}

// A faulty apply run leaves either nothing changed and no record, or a
// complete record with which "/U" gives every file back.
void ExpectUndoable(const Scenario& s, const std::string& node, const std::string& where) {
  const DirState seen = Snapshot(node);
  if (seen == s.before) return;
  ASSERT_TRUE(seen.count("QUELL.DAT") && seen.at("QUELL.DAT") == s.after.at("QUELL.DAT"))
      << where << ": files changed without the complete record";
  const RunResult undo = RunQuell(node, {"/U"});
  EXPECT_EQ(Snapshot(node), s.before) << where << ": /U after it: " << undo.Describe();
}

// Checks one faulty run: files whole and in order, no temporary file, and
// either the clean ending or the trapped one.  Returns the last file saved.
std::string CheckFaultyApply(const Scenario& s, const std::string& node, const RunResult& r,
                             const std::string& where) {
  const StateCheck state = CheckState(s, Snapshot(node));
  for (const std::string& p : state.problems) ADD_FAILURE() << where << ": " << p;
  for (const std::string& t : state.temporaries) ADD_FAILURE() << where << ": temporary file left: " << t;
  if (state.all_new) {
    EXPECT_EQ(r.exit_code, s.clean_status) << where << ": " << r.Describe();
    EXPECT_EQ(r.out, BannerLine()) << where << ": " << r.Describe();
  } else {
    EXPECT_EQ(r.exit_code, 0) << where << ": " << r.Describe();
    EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << where << ": " << r.Describe();
  }
  return LastChanged(s, Snapshot(node));
}

// A full disk while each of the three files is written: nothing is put in
// place before the record is whole.
TEST(RealFaults, FullDiskWhileSaving) {
  if (auto why = PrivateMounts()) GTEST_SKIP() << "skipped: " << *why;
  const bool traced = !StraceUnavailable();
  struct Layout {
    const char* name;
    bool large_userinfo;
    bool linked;  // hard links make the drop files be rewritten in place
    const char* fails_at;  // the file whose writing the full disk must stop
  };
  const Layout layouts[] = {
      {"plain", false, false, "DOOR.SYS"},
      {"large USERINFO.DAT", true, false, "USERINFO.DAT"},
      // Drop files rewritten in place are held in memory until the record
      // is made, so the record is the first thing to need room.
      {"drop files with a second link", false, true, "QUELL.DAT"},
  };
  for (const Layout& layout : layouts) {
    const Scenario s = MakeScenario(layout.name, {"/R", "/A"}, Node(layout.large_userinfo), false, 3);
    std::set<std::string> stopped_after, full_at;
    for (long pages = 0; pages <= 4; ++pages) {
      ScratchDir root;
      SmallDisk disk(root.path(), "size=64k,mode=0755");
      ASSERT_TRUE(disk.ok()) << "mount tmpfs: " << disk.why();
      const std::string node = root / "node";
      ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
      ASSERT_EQ(mkdir((root / "other").c_str(), 0755), 0);
      Restore(node, s.before);
      if (layout.linked) {
        for (const char* f : {"DOOR.SYS", "USERINFO.DAT"})
          ASSERT_EQ(link((node + "/" + f).c_str(), (root / "other/" + f).c_str()), 0);
      }
      FillLeaving(root / "other/filler", pages);
      Launch launch;
      launch.argv = {QuellBinary()};
      launch.argv.insert(launch.argv.end(), s.args.begin(), s.args.end());
      // The log goes beside the small disk, which has no room for it.
      ScratchDir logs;
      if (traced) launch.argv.insert(launch.argv.begin(), {"strace", "-f", "-o", logs / "strace.log"});
      launch.cwd = node;
      const RunResult r = rig::Run(launch);
      const std::string where = std::string(layout.name) + ", " + std::to_string(pages) + " pages free";
      const std::string last = CheckFaultyApply(s, node, r, where);
      if (traced) full_at.insert(FullDiskAt(ReadFile(logs / "strace.log"), node));
      ExpectUndoable(s, node, where);
      const bool finished = last == s.order.back();
      if (!finished) stopped_after.insert(last);
      if (finished) break;
    }
    // Every run the disk stopped changed nothing at all.
    EXPECT_EQ(stopped_after, std::set<std::string>{""}) << layout.name;
    if (traced) {
      EXPECT_TRUE(full_at.count(layout.fails_at)) << layout.name << ": the full disk never stopped the writing of "
                                                  << layout.fails_at;
    }
  }
}

// The undo command names the failure of a full disk: "Disk full" (61).
TEST(RealFaults, FullDiskInUndo) {
  if (auto why = PrivateMounts()) GTEST_SKIP() << "skipped: " << *why;
  const Scenario& s = GetScenario("UndoAll");
  ScratchDir root;
  SmallDisk disk(root.path(), "size=64k,mode=0755");
  ASSERT_TRUE(disk.ok()) << "mount tmpfs: " << disk.why();
  const std::string node = root / "node";
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root / "other").c_str(), 0755), 0);
  Restore(node, s.before);
  FillLeaving(root / "other/filler", 0);
  const RunResult r = RunQuell(node, s.args);
  EXPECT_EQ(Snapshot(node), s.before) << r.Describe();
  EXPECT_EQ(r.exit_code, 255) << r.Describe();
  EXPECT_TRUE(IsUntrappedReport(r.out, "Disk full")) << r.Describe();
}

// --check compares the room left on the drop directory's file system with
// what an apply writes (the new files beside the old, the record), and
// the apply that follows does as it foretold: fails with 61 where the
// check says there is no room, works where it says there is.
TEST(RealFaults, CheckForetellsAFullDisk) {
  if (auto why = PrivateMounts()) GTEST_SKIP() << "skipped: " << *why;
  const Scenario& s = GetScenario("ApplyFresh");
  for (long pages : {0L, 2L, 8L}) {
    SCOPED_TRACE(std::to_string(pages) + " pages free");
    ScratchDir root, config;
    SmallDisk disk(root.path(), "size=64k,mode=0755");
    ASSERT_TRUE(disk.ok()) << "mount tmpfs: " << disk.why();
    const std::string node = root / "node";
    ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root / "other").c_str(), 0755), 0);
    Restore(node, s.before);
    // QUELL.CFG lies off the small disk; its options are the scenario's.
    WriteFile(config / "QUELL.CFG", "\r\n\r\n\r\n" + node + "\r\nR\r\nA\r\n");
    FillLeaving(root / "other/filler", pages);
    Launch launch;
    launch.cwd = node;
    launch.env = InheritedEnvironment({"QUELL=" + config.path()});
    launch.argv = QuellCommand({"--check"});
    const RunResult check = rig::Run(launch);
    launch.argv = QuellCommand({});
    const RunResult apply = rig::Run(launch);

    const bool no_room = check.out.find("\r\nfails: the drop directory's file system has ") != std::string::npos;
    // Where the answer is plain, the check must give it.
    EXPECT_TRUE(pages == 2 || no_room == (pages == 0)) << check.out;
    if (no_room) {
      EXPECT_NE(check.out.find(" (its new files beside the old, the record): Disk full (code 61)\r\n"),
                std::string::npos) << check.out;
      EXPECT_EQ(check.exit_code, 1) << check.out;
      EXPECT_EQ(apply.exit_code, 0) << apply.Describe();
      EXPECT_EQ(apply.out, TrappedOutput(kUnexpected)) << apply.Describe();
      EXPECT_NE(apply.err.find("(code 61)"), std::string::npos) << apply.Describe();
      EXPECT_EQ(Snapshot(node), s.before);
    } else {
      EXPECT_NE(check.out.find("\r\nroom: "), std::string::npos) << check.out;
      EXPECT_NE(check.out.find(", exit status 3\r\n"), std::string::npos) << check.out;
      EXPECT_EQ(check.exit_code, 0) << check.out;
      EXPECT_EQ(apply.exit_code, 3) << apply.Describe();
      DirState want = s.after;  // the record's line 1 names the directory as QUELL.CFG does
      want["QUELL.DAT"] = node + "\\" + want["QUELL.DAT"];
      EXPECT_EQ(Snapshot(node), want);
    }
  }
}

TEST(RealFaults, ReadOnlyMount) {
  if (auto why = PrivateMounts()) GTEST_SKIP() << "skipped: " << *why;
  const Scenario& apply = GetScenario("ApplyFresh");
  const Scenario& undo = GetScenario("UndoAll");
  for (const Scenario* s : {&apply, &undo}) {
    ScratchDir root;
    const std::string node = root / "node";
    ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    Restore(node, s->before);
    ASSERT_EQ(mount(node.c_str(), node.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    const bool ro = mount(nullptr, node.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    const int err = errno;
    RunResult r;
    if (ro) r = RunQuell(node, s->args);
    const DirState seen = Snapshot(node);
    umount2(node.c_str(), MNT_DETACH);
    ASSERT_TRUE(ro) << "remount read-only: " << std::strerror(err);
    EXPECT_EQ(seen, s->before) << s->name << ": " << r.Describe();
    if (s->untrapped) {
      EXPECT_EQ(r.exit_code, 255) << r.Describe();
      EXPECT_TRUE(IsUntrappedReport(r.out, "Permission denied")) << r.Describe();  // code 70
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
    }
  }
}

// Runs as the unprivileged user "nobody".
class AsNobody : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: changing to another user needs root";
    const passwd* pw = getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "skipped: there is no user nobody";
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    // Root of a user namespace cannot become another user.
    const RunResult probe = RunAsNobody("/", {});
    if (probe.exit_code == 126 && probe.out.empty())
      GTEST_SKIP() << "skipped: this process may not change to user nobody";
    // A copy of the binary that nobody can reach: the build may lie where
    // only root may look (a clone in /root).
    ASSERT_EQ(chmod(binary_dir_.path().c_str(), 0755), 0) << std::strerror(errno);
    binary_ = binary_dir_ / "quell";
    WriteFile(binary_, ReadFile(QuellBinary()));
    ASSERT_EQ(chmod(binary_.c_str(), 0755), 0) << std::strerror(errno);
  }
  // The binary (or, with no arguments, "true") as nobody.
  RunResult RunAsNobody(const std::string& dir, const std::vector<std::string>& args) {
    Launch launch;
    std::vector<std::string> command = QuellCommand(args);
    std::replace(command.begin(), command.end(), QuellBinary(), binary_);  // the copy nobody can reach
    launch.argv = args.empty() ? std::vector<std::string>{"true"} : command;
    launch.cwd = dir;
    launch.uid = uid_;
    launch.gid = gid_;
    return rig::Run(launch);
  }
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  ScratchDir binary_dir_;
  std::string binary_;
};

TEST_F(AsNobody, DropFileTheUserMayNotWrite) {
  ScratchDir root("/tmp");  // every directory above must be searchable by nobody
  ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
  const std::string node = root / "node";
  ASSERT_EQ(mkdir(node.c_str(), 0777), 0);
  ASSERT_EQ(chmod(node.c_str(), 0777), 0);  // a new file could be made; the old one is not ours
  for (const Scenario* s : {&GetScenario("ApplyFresh"), &GetScenario("UndoAlias")}) {
    Restore(node, s->before);
    const RunResult r = RunAsNobody(node, s->args);
    EXPECT_EQ(Snapshot(node), s->before) << s->name << ": " << r.Describe();
    if (s->untrapped) {
      EXPECT_EQ(r.exit_code, 255) << r.Describe();
      EXPECT_TRUE(IsUntrappedReport(r.out, "Path/File access error")) << r.Describe();  // code 75
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
    }
  }
}

TEST_F(AsNobody, DirectoryTheUserMayNotWrite) {
  // The drop files may be written but nothing new may be made beside them:
  // they would be rewritten in place, but the record cannot be made.
  ScratchDir root("/tmp");
  ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
  const std::string node = root / "node";
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  const Scenario& s = GetScenario("ApplyFresh");
  Restore(node, s.before);
  for (const char* f : {"DOOR.SYS", "USERINFO.DAT"}) ASSERT_EQ(chmod((node + "/" + f).c_str(), 0666), 0);
  const RunResult r = RunAsNobody(node, s.args);
  // Without the record, neither drop file may change.
  EXPECT_EQ(Snapshot(node), s.before) << r.Describe();
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
}

TEST(RealFaults, TooFewFileHandles) {
  std::set<std::string> apply_stops, undo_texts;
  for (const Scenario* s : {&GetScenario("ApplyFresh"), &GetScenario("UndoAll")}) {
    for (rlim_t limit = 3; limit <= 8; ++limit) {
      ScratchDir dir;
      Restore(dir.path(), s->before);
      Launch launch;
      launch.argv = QuellCommand(s->args);
      launch.cwd = dir.path();
      launch.max_files = limit;
      const RunResult r = rig::Run(launch);
      const std::string where = s->name + " with " + std::to_string(limit) + " handles";
      // A dynamically linked binary needs handles before the program
      // starts, and the sanitizer runtime needs some for its own checks
      // (without them it reports faults that are not there).
      if (r.err.find("error while loading shared libraries") != std::string::npos ||
          (SanitizedBinary() && !r.err.empty())) {
        std::cout << where << ": skipped: the program or its sanitizer runtime lacks handles of its own\n";
        continue;
      }
      const StateCheck state = CheckState(*s, Snapshot(dir.path()));
      for (const std::string& p : state.problems) ADD_FAILURE() << where << ": " << p;
      for (const std::string& t : state.temporaries) ADD_FAILURE() << where << ": temporary file left: " << t;
      if (state.all_new && r.exit_code == s->clean_status) {
        EXPECT_EQ(r.out, BannerLine()) << where << ": " << r.Describe();
        break;
      }
      if (s->untrapped) {
        EXPECT_EQ(r.exit_code, 255) << where << ": " << r.Describe();
        EXPECT_TRUE(IsUntrappedReport(r.out, "Too many files")) << where << ": " << r.Describe();  // code 67
        undo_texts.insert("Too many files");
      } else {
        EXPECT_EQ(r.exit_code, 0) << where << ": " << r.Describe();
        EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << where << ": " << r.Describe();
        apply_stops.insert(LastChanged(*s, Snapshot(dir.path())));
      }
    }
  }
  if (apply_stops.empty() && undo_texts.empty() && SanitizedBinary())
    GTEST_SKIP() << "skipped: the sanitizer runtime needs more handles than the program";
  EXPECT_FALSE(apply_stops.empty()) << "no handle limit made the apply mode fail";
  EXPECT_FALSE(undo_texts.empty()) << "no handle limit made the undo command fail";
}

TEST(RealFaults, FileGrowsPastItsSizeLimit) {
  const Scenario s = MakeScenario("large USERINFO.DAT", {"/R", "/A"}, Node(true), false, 3);
  std::set<std::string> stopped_after;
  const std::size_t door = s.after.at("DOOR.SYS").size(), user = s.after.at("USERINFO.DAT").size();
  for (rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{door - 1}, rlim_t{door}, rlim_t{user - 1}, rlim_t{user}}) {
    ScratchDir dir;
    Restore(dir.path(), s.before);
    Launch launch;
    launch.argv = QuellCommand({"/R", "/A"});
    launch.cwd = dir.path();
    launch.max_file_size = limit;
    const RunResult r = rig::Run(launch);
    const std::string where = "file size limit " + std::to_string(limit);
    const std::string last = CheckFaultyApply(s, dir.path(), r, where);
    // Below the size of USERINFO.DAT (the larger file) a new file can't be
    // written whole, and then nothing changes; from there on all is done.
    EXPECT_EQ(last, limit < user ? "" : s.order.back()) << where << ": " << r.Describe();
    stopped_after.insert(last);
  }
  EXPECT_TRUE(stopped_after.count("")) << "the limit never stopped the run";
  EXPECT_TRUE(stopped_after.count(s.order.back())) << "no limit let the run finish";

  // The undo command names the failure: "Disk full" (code 61).
  const Scenario& undo = GetScenario("UndoAll");
  ScratchDir dir;
  Restore(dir.path(), undo.before);
  Launch launch;
  launch.argv = QuellCommand({"/U"});
  launch.cwd = dir.path();
  launch.max_file_size = 10;
  const RunResult r = rig::Run(launch);
  EXPECT_EQ(Snapshot(dir.path()), undo.before) << r.Describe();
  EXPECT_EQ(r.exit_code, 255) << r.Describe();
  EXPECT_TRUE(IsUntrappedReport(r.out, "Disk full")) << r.Describe();
}


// A file-size limit, with its signal left as a BBS leaves it (the default
// action ends the process): the run ends with "disk full" (61) instead,
// trapped, no file cut short and nothing left behind, whether the drop
// files are replaced or, with a second link, rewritten in place.
TEST(RealFaults, SizeLimitIsDiskFullNotAnEnd) {
  const Scenario s = MakeScenario("example node", {"/R", "/A"}, Node(), false, 3);
  const rlim_t record = s.after.at("QUELL.DAT").size(), user = s.after.at("USERINFO.DAT").size(),
               door = s.after.at("DOOR.SYS").size();
  for (const bool linked : {false, true}) {
    for (const rlim_t limit : {rlim_t{0}, rlim_t{10}, record - 1, record, user - 1, user, door - 1, door}) {
      ScratchDir root;
      const std::string node = root / "node";
      ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
      ASSERT_EQ(mkdir((root / "other").c_str(), 0755), 0);
      Restore(node, s.before);
      if (linked) {
        for (const char* f : {"DOOR.SYS", "USERINFO.DAT"})
          ASSERT_EQ(link((node + "/" + f).c_str(), (root / "other/" + f).c_str()), 0);
      }
      Launch launch;
      launch.argv = QuellCommand(s.args);
      launch.cwd = node;
      launch.max_file_size = limit;
      launch.file_size_signal = true;
      const RunResult r = rig::Run(launch);
      const std::string where = std::string(linked ? "in place" : "replaced") + ", limit " + std::to_string(limit);
      EXPECT_EQ(r.signal, 0) << where << ": " << r.Describe();
      const std::string last = CheckFaultyApply(s, node, r, where);
      // Every file is written whole, or has its room taken (in place), in
      // this order before anything is placed.  The file whose writing meets
      // the limit ("" for none):
      const std::string fails =
          limit < door ? "DOOR.SYS" : limit < user ? "USERINFO.DAT" : limit < record ? "QUELL.DAT" : "";
      if (fails.empty()) {
        EXPECT_EQ(last, s.order.back()) << where << ": " << r.Describe();
      } else {
        EXPECT_EQ(last, "") << where;
        EXPECT_NE(r.err.find(fails), std::string::npos) << where << ": " << r.err;
        EXPECT_NE(r.err.find(": File too large (code 61)"), std::string::npos) << where << ": " << r.err;
      }
      ExpectUndoable(s, node, where);
    }
  }
}

// A DOOR.SYS with a second link on a full disk, whose new content needs a
// page more than the old: the room is taken while the file is prepared, so
// the full disk stops the run before anything changes.
TEST(RealFaults, FullDiskBeforeAnInPlaceRewriteChangesTheFile) {
  if (auto why = PrivateMounts()) GTEST_SKIP() << "skipped: " << *why;
  std::string door;
  for (int n = 1; n <= 40; ++n)
    door += (n == 10 ? "Al" : n == 20 ? "RIP" : n == 36 ? std::string(300, 'A') : "line " + std::to_string(n)) + "\r\n";
  door.insert(door.size() - 2, std::string(4000 - door.size(), '.'));  // just under a page; the alias takes it past
  const Scenario s = MakeScenario("DOOR.SYS of almost a page", {"/R", "/A"}, {{"DOOR.SYS", door}}, false, 3);
  ASSERT_GT(s.after.at("DOOR.SYS").size(), 4096u);
  std::set<std::string> stopped_after;
  bool met_rewrite = false;  // a run stopped by DOOR.SYS's own room
  for (long pages = 0; pages <= 3; ++pages) {
    ScratchDir root;
    SmallDisk disk(root.path(), "size=64k,mode=0755");
    ASSERT_TRUE(disk.ok()) << "mount tmpfs: " << disk.why();
    const std::string node = root / "node";
    ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root / "other").c_str(), 0755), 0);
    Restore(node, s.before);
    ASSERT_EQ(link((node + "/DOOR.SYS").c_str(), (root / "other/DOOR.SYS").c_str()), 0);
    FillLeaving(root / "other/filler", pages);
    const RunResult r = RunQuell(node, s.args);
    const std::string where = std::to_string(pages) + " pages free";
    const std::string last = CheckFaultyApply(s, node, r, where);
    EXPECT_EQ(ReadFile(root / "other/DOOR.SYS"), Snapshot(node).at("DOOR.SYS")) << where << ": not in place";
    if (last.empty()) {
      EXPECT_NE(r.err.find("No space left on device (code 61)"), std::string::npos) << where << ": " << r.err;
      if (r.err.find("DOOR.SYS): No space left on device") != std::string::npos) met_rewrite = true;
    }
    ExpectUndoable(s, node, where);
    stopped_after.insert(last);
    if (last == s.order.back()) break;
  }
  EXPECT_TRUE(met_rewrite) << "the full disk never met the rewrite of DOOR.SYS";
  EXPECT_TRUE(stopped_after.count(s.order.back())) << "no run had room enough";
}

// A DOOR.SYS that is a bind mount of a file on the same file system (same
// device number) can't be renamed over: it is rewritten in place, and
// "/U" puts it back the same way.
TEST(RealFaults, BindMountedDropFileIsRewrittenInPlace) {
  if (auto why = PrivateMounts()) GTEST_SKIP() << "skipped: " << *why;
  const Scenario& s = GetScenario("ApplyFresh");
  ScratchDir root;
  const std::string node = root / "node";
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  Restore(node, s.before);
  const std::string source = root / "door.source";
  WriteFile(source, s.before.at("DOOR.SYS"));
  ASSERT_EQ(mount(source.c_str(), (node + "/DOOR.SYS").c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  const RunResult apply = RunQuell(node, s.args);
  const DirState applied = Snapshot(node);
  const std::string source_applied = ReadFile(source);
  const RunResult undo = RunQuell(node, {"/U"});
  const DirState undone = Snapshot(node);
  umount2((node + "/DOOR.SYS").c_str(), MNT_DETACH);
  EXPECT_EQ(apply.exit_code, s.clean_status) << apply.Describe();
  EXPECT_EQ(applied, s.after) << apply.Describe();
  EXPECT_EQ(source_applied, s.after.at("DOOR.SYS"));
  EXPECT_EQ(undo.exit_code, 0) << undo.Describe();
  EXPECT_EQ(undone, s.before) << undo.Describe();
}

// Where the file system can't make room first (ramfs has no fallocate), a
// rewrite in place empties the file and writes it, as it always did.
TEST(RealFaults, InPlaceRewriteWhereNoRoomCanBeMadeFirst) {
  if (auto why = PrivateMounts()) GTEST_SKIP() << "skipped: " << *why;
  const Scenario& s = GetScenario("ApplyFresh");
  ScratchDir root;
  if (mount("ramfs", root.path().c_str(), "ramfs", 0, "mode=0755") != 0)
    GTEST_SKIP() << "skipped: no ramfs: " << std::strerror(errno);
  const std::string node = root / "node";
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  Restore(node, s.before);
  ASSERT_EQ(link((node + "/DOOR.SYS").c_str(), (root / "DOOR.LNK").c_str()), 0);
  const RunResult r = RunQuell(node, s.args);
  const DirState seen = Snapshot(node);
  const std::string linked = ReadFile(root / "DOOR.LNK");
  umount2(root.path().c_str(), MNT_DETACH);
  EXPECT_EQ(r.exit_code, s.clean_status) << r.Describe();
  EXPECT_EQ(seen, s.after) << r.Describe();
  EXPECT_EQ(linked, s.after.at("DOOR.SYS"));
}

// An append-only or immutable DOOR.SYS can be neither renamed over nor cut:
// the run fails with code 75 while it prepares, before USERINFO.DAT or the
// record is placed, and the diagnostic names DOOR.SYS.
TEST(RealFaults, AppendOnlyOrImmutableDropFileFailsBeforeAnythingChanges) {
  const Scenario& s = GetScenario("ApplyFresh");
  struct Row {
    const char* name;
    int flag;
  };
  for (const Row row : {Row{"append-only", FS_APPEND_FL}, Row{"immutable", FS_IMMUTABLE_FL}}) {
    ScratchDir root;
    const std::string node = root / "node";
    ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    Restore(node, s.before);
    const std::string door = node + "/DOOR.SYS";
    const int fd = open(door.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= row.flag, ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
      const int err = errno;
      close(fd);
      GTEST_SKIP() << "skipped: the " << row.name << " flag can't be set here (it needs CAP_LINUX_IMMUTABLE and "
                   << "a file system with it): " << std::strerror(err);
    }
    const RunResult r = RunQuell(node, s.args);
    const DirState seen = Snapshot(node);
    flags &= ~row.flag;
    EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);  // so that the directory can go
    close(fd);
    EXPECT_EQ(seen, s.before) << row.name << ": " << r.Describe();
    EXPECT_EQ(r.exit_code, 0) << row.name << ": " << r.Describe();
    EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << row.name << ": " << r.Describe();
    EXPECT_EQ(r.err, "quell: cannot rewrite DOOR.SYS (" + node + "/DOOR.SYS): the file is append-only or immutable "
                     "(code 75)\n") << row.name;
  }
}

// Access ACLs: a drop file's own ACL is the same after an apply and after
// the undo; one that had none gets none from the directory's default ACL.
TEST(RealFaults, AccessAclsAreKept) {
  if (!RunProgram({"setfacl", "--version"}).ok) GTEST_SKIP() << "skipped: no setfacl (Debian's acl package)";
  struct Row {
    const char* name;
    std::vector<std::string> directory_acl;  // setfacl arguments for the node directory
    std::vector<std::string> file_acl;       // ... and for each drop file
  };
  const Row rows[] = {
      {"a file's own ACL", {}, {"-m", "u:65534:rw-,g:65534:r--"}},
      {"the directory's default ACL", {"-d", "-m", "u:65534:rwx"}, {"-b"}},
      {"both", {"-d", "-m", "u:65534:rwx"}, {"-m", "u:65533:r--"}},
  };
  for (const Row& row : rows) {
    const Scenario& s = GetScenario("ApplyFresh");
    ScratchDir root;
    const std::string node = root / "node";
    ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    Restore(node, s.before);
    std::vector<std::string> files = {node + "/DOOR.SYS", node + "/USERINFO.DAT"};
    if (!row.directory_acl.empty()) {
      std::vector<std::string> args = {"setfacl"};
      args.insert(args.end(), row.directory_acl.begin(), row.directory_acl.end());
      args.push_back(node);
      if (const Outcome o = RunProgram(args); !o.ok) GTEST_SKIP() << "skipped: the file system refuses ACLs: " << o.text;
    }
    std::vector<std::string> args = {"setfacl"};
    args.insert(args.end(), row.file_acl.begin(), row.file_acl.end());
    args.insert(args.end(), files.begin(), files.end());
    if (const Outcome o = RunProgram(args); !o.ok) GTEST_SKIP() << "skipped: the file system refuses ACLs: " << o.text;
    std::vector<std::string> get = {"getfacl", "-c", "-n"};
    get.insert(get.end(), files.begin(), files.end());
    const Outcome before = RunProgram(get);
    ASSERT_TRUE(before.ok) << before.text;
    const RunResult apply = RunQuell(node, s.args);
    EXPECT_EQ(Snapshot(node), s.after) << row.name << ": " << apply.Describe();
    EXPECT_EQ(RunProgram(get).text, before.text) << row.name << ": after the apply";
    const RunResult undo = RunQuell(node, {"/U"});
    EXPECT_EQ(Snapshot(node), s.before) << row.name << ": " << undo.Describe();
    EXPECT_EQ(RunProgram(get).text, before.text) << row.name << ": after the undo";
  }
}

}  // namespace
}  // namespace rig
