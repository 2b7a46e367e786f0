// Renegade's own drop files with an hour-old CHAIN.TXT that a previous
// caller's session left: a door kit that takes the newest drop file takes
// the same one after quell and after its undo as it would without quell.
// On the real binary: every file keeps its modification time to the
// nanosecond, a listed file whose bytes stay (Renegade writes the handle
// into SFDOORS.DAT and CALLINFO.BBS already) is not even opened for writing,
// and under strace each time is set once, through the new file's
// descriptor, with the access time left alone; a refused set is one line in
// the log and the run goes on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "model.h"
#include "rig.h"
#include "strace_log.h"

namespace rig {
namespace {

// The Renegade node's files as QUELL.CFG names them, and the names its writer gave them.
struct File {
  const char* listed;
  const char* name;
};
const File kFiles[] = {{"DOOR.SYS", "door.sys"},         {"CHAIN.TXT", "chain.txt"},
                       {"DORINFO1.DEF", "dorinfo1.def"}, {"CALLINFO.BBS", "callinfo.bbs"},
                       {"SFDOORS.DAT", "SFDOORS.DAT"}};

struct Stamp {
  timespec mtime{}, ctime{};
  ino_t inode = 0;
};
Stamp StampOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_mtim, st.st_ctim, st.st_ino};
}
bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The newest drop file, as a door kit that picks one by its time sees it.
std::string Newest(const std::string& node) {
  std::string newest;
  timespec best{};
  for (const File& f : kFiles) {
    const timespec t = StampOf(node + "/" + f.name).mtime;
    if (newest.empty() || t.tv_sec > best.tv_sec || (t.tv_sec == best.tv_sec && t.tv_nsec > best.tv_nsec)) {
      newest = f.name;
      best = t;
    }
  }
  return newest;
}

class KeptTimes : public ::testing::Test {
 protected:
  // The BBS wrote the drop files for this caller a few seconds ago; chain.txt
  // is an hour old.  Their change times then move past the clock's tick, so
  // that a write in the run would move them too.
  void Lay() {
    std::vector<std::string> cfg = {"", "", "", node + "/"};
    for (const File& f : kFiles) {
      WriteFile(node + "/" + f.name, ReadFile(std::string(QUELL_WRITERS) + "/renegade-rip/" + f.name));
      if (std::string(f.listed) != "DOOR.SYS") cfg.push_back(f.listed);
    }
    WriteFile(node + "/QUELL.CFG", model::Join(cfg));
    const time_t now = time(nullptr);
    long k = 0;
    for (const File& f : kFiles) {
      const time_t when = std::string(f.name) == "chain.txt" ? now - 3600 : now - 5 - k;
      const timespec times[2] = {{when, 0}, {when, 100000000L * k + 4321}};
      ++k;
      ASSERT_EQ(utimensat(AT_FDCWD, (node + "/" + f.name).c_str(), times, 0), 0) << f.name;
    }
    const timespec laid = StampOf(node + "/door.sys").ctime;
    for (int i = 0; i < 1000 && Same(StampOf(node + "/QUELL.CFG").ctime, laid); ++i) {
      usleep(1000);
      WriteFile(node + "/QUELL.CFG", model::Join(cfg));
    }
    ASSERT_FALSE(Same(StampOf(node + "/QUELL.CFG").ctime, laid)) << "the change time never moved";
  }
  std::map<std::string, Stamp> Stamps() const {
    std::map<std::string, Stamp> out;
    for (const File& f : kFiles) out[f.name] = StampOf(node + "/" + f.name);
    return out;
  }
  // Every file has the time it had; those not in `written` are the very
  // file they were, never written.
  void Expect(const std::map<std::string, Stamp>& before, const std::vector<std::string>& written) const {
    for (const auto& [name, now] : Stamps()) {
      const Stamp& was = before.at(name);
      EXPECT_TRUE(Same(now.mtime, was.mtime)) << name << " has a new time";
      const bool rewritten = std::find(written.begin(), written.end(), name) != written.end();
      if (!rewritten) {
        EXPECT_EQ(now.inode, was.inode) << name << " was replaced";
        EXPECT_TRUE(Same(now.ctime, was.ctime)) << name << " was written";
      }
    }
  }

  ScratchDir dir;
  const std::string node = dir.path();
};

TEST_F(KeptTimes, ADoorThatTakesTheNewestDropFileTakesTheSameOneAfterQuellAndItsUndo) {
  struct Row {
    const char* id;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> written;  // by the apply; the undo writes them back
  };
  const Row rows[] = {
      // chain.txt line 3 takes the handle and dorinfo1.def the handle's two
      // words; SFDOORS.DAT and callinfo.bbs hold it already.
      {"alias_and_graphics", {"/R", "/A"}, 3, {"door.sys", "chain.txt", "dorinfo1.def"}},
      // Nothing to change in a listed file: only DOOR.SYS is written.
      {"graphics_alone", {"/R"}, 1, {"door.sys"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    Lay();
    const std::string newest = Newest(node);
    ASSERT_EQ(newest, "door.sys");
    DirState original;
    for (const File& f : kFiles) original[f.name] = ReadFile(node + "/" + f.name);
    const auto before = Stamps();

    const RunResult applied = RunQuell(node, row.args);
    EXPECT_EQ(applied.exit_code, row.status) << applied.Describe();
    EXPECT_EQ(applied.err, "");
    for (const File& f : kFiles) {
      const bool rewritten = std::find(row.written.begin(), row.written.end(), f.name) != row.written.end();
      EXPECT_EQ(ReadFile(node + "/" + f.name) != original[f.name], rewritten) << f.name;
    }
    Expect(before, row.written);
    EXPECT_EQ(Newest(node), newest);

    const RunResult undone = RunQuell(node, {"/U"});
    EXPECT_EQ(undone.exit_code, 0) << undone.Describe();
    EXPECT_EQ(undone.err, "");
    for (const File& f : kFiles) EXPECT_EQ(ReadFile(node + "/" + f.name), original[f.name]) << f.name;
    Expect(before, row.written);
    EXPECT_EQ(Newest(node), newest);
    unlink((node + "/QUELL.DAT").c_str());
  }
}

// What the time costs in system calls: one utimensat for each file
// written, on the new file's descriptor before its rename, with the access
// time omitted; none for a file left unwritten, which is never opened for
// writing either.
TEST_F(KeptTimes, EachTimeIsSetOnceThroughTheNewFileBeforeItsRename) {
  if (auto why = StraceUnavailable()) GTEST_SKIP() << "skipped: " << *why;
  Lay();
  const std::string log = dir / "../times.strace";
  Launch launch;
  launch.cwd = node;
  launch.argv = {"strace", "-f", "-o", log, "-e", "trace=openat,utimensat,rename,renameat,renameat2"};
  for (const std::string& word : QuellCommand({"/R", "/A"})) launch.argv.push_back(word);
  const RunResult r = rig::Run(launch);
  ASSERT_EQ(r.exit_code, 3) << r.Describe();
  const std::vector<Call> calls = ParseStraceLog(ReadFile(log), node);
  std::map<std::string, int> set_on;  // the file each time went to, by its final name
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (c.name == "openat" && (c.Flag("O_WRONLY") || c.Flag("O_RDWR"))) {
      for (const char* kept : {"/SFDOORS.DAT", "/callinfo.bbs"}) {
        EXPECT_EQ(c.path.find(kept), std::string::npos) << "opened for writing: " << c.text;
      }
    }
    if (c.name != "utimensat") continue;
    EXPECT_TRUE(c.Flag("UTIME_OMIT")) << "the access time was set too: " << c.text;
    // Its descriptor, the first argument, and the openat that gave it.
    const int fd = std::atoi(c.text.c_str() + c.text.find('(') + 1);
    const Call* open = nullptr;
    for (std::size_t j = i; j-- > 0 && !open;)
      if (calls[j].name == "openat" && calls[j].result_fd == fd) open = &calls[j];
    ASSERT_NE(open, nullptr) << c.text;
    EXPECT_TRUE(open->Flag("O_CREAT")) << "not a new file: " << open->text;
    // The next rename of that new file names the file it became.
    std::string became;
    for (std::size_t j = i + 1; j < calls.size() && became.empty(); ++j)
      if (calls[j].name.rfind("rename", 0) == 0 && calls[j].path == open->path) became = calls[j].path2;
    ASSERT_FALSE(became.empty()) << "no rename after " << c.text;
    ++set_on[became.substr(became.rfind('/') + 1)];
  }
  const std::map<std::string, int> expected = {{"door.sys", 1}, {"chain.txt", 1}, {"dorinfo1.def", 1}};
  EXPECT_EQ(set_on, expected);
}

TEST_F(KeptTimes, ARefusedTimeIsOneLineInTheLogAndTheRunGoesOn) {
  if (auto why = StraceUnavailable()) GTEST_SKIP() << "skipped: " << *why;
  Lay();
  Launch launch;
  launch.cwd = node;
  launch.argv = {"strace", "-f", "-o", "/dev/null", "-e", "trace=utimensat", "-e", "inject=utimensat:error=EPERM"};
  for (const std::string& word : QuellCommand({"/R", "/A"})) launch.argv.push_back(word);
  const RunResult r = rig::Run(launch);
  EXPECT_EQ(r.exit_code, 3) << r.Describe();
  EXPECT_NE(ReadFile(node + "/chain.txt"), ReadFile(std::string(QUELL_WRITERS) + "/renegade-rip/chain.txt"));
  EXPECT_NE(ReadFile(node + "/door.sys"), ReadFile(std::string(QUELL_WRITERS) + "/renegade-rip/door.sys"));
  EXPECT_EQ(access((node + "/QUELL.DAT").c_str(), F_OK), 0);
  EXPECT_EQ(r.err.rfind("quell: cannot set back the modification time of " + node + "/", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": Operation not permitted (code 75); its new content is in place\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  // The undo, its times set, has nothing to say.
  const RunResult undone = RunQuell(node, {"/U"});
  EXPECT_EQ(undone.exit_code, 0);
  EXPECT_EQ(undone.err, "");
}

}  // namespace
}  // namespace rig
