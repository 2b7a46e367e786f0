// A drop file larger than any that fits the line rules (60 lines of 32,768
// bytes, NUL bytes counted) is refused from the size its open descriptor
// tells, with code 14, before any of it is read: in an apply, an undo and
// --check.  Under strace, the descriptor opened on it is never read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "model.h"
#include "rig.h"
#include "strace_log.h"

namespace rig {
namespace {

constexpr off_t kGiB = 1024L * 1024 * 1024;

// A file of `size` bytes that takes no room: all of it a hole.
void Sparse(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

struct Row {
  const char* id;
  const char* file;               // the one made 1 GiB
  std::vector<std::string> args;  // {"--check"} runs with QUELL set to the node
  int status;
};

const Row kRows[] = {
    {"apply_door_sys", "DOOR.SYS", {"/R", "/A"}, 0},
    {"apply_userinfo_dat", "USERINFO.DAT", {"/R", "/A"}, 0},
    {"apply_listed_chain_txt", "CHAIN.TXT", {}, 0},
    {"undo_door_sys", "DOOR.SYS", {"/U"}, 255},
    {"check_door_sys", "DOOR.SYS", {"--check"}, 1},
    {"check_listed_chain_txt", "CHAIN.TXT", {"--check"}, 1},
};

TEST(BoundedReads, AGigabyteDropFileIsRefusedFromItsSizeUnread) {
  if (auto why = StraceUnavailable()) GTEST_SKIP() << "skipped: " << *why;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.id);
    ScratchDir dir;
    const std::string node = dir.path();
    WriteFile(node + "/DOOR.SYS", ExampleFile("DOOR.SYS"));
    WriteFile(node + "/USERINFO.DAT", ExampleFile("USERINFO.DAT"));
    WriteFile(node + "/CHAIN.TXT", model::Join({"1", "IronHal", "Harold Stinson"}));
    // QUELL.CFG lists CHAIN.TXT, with both options: the apply without switches reads them.
    WriteFile(node + "/QUELL.CFG", model::Join({"", "", "", node + "/", "R", "A", "CHAIN.TXT"}));
    const bool undo = row.args == std::vector<std::string>{"/U"};
    if (undo) {
      ASSERT_EQ(RunQuell(node, {"/R", "/A"}).exit_code, 3);  // a record to undo from
    }
    Sparse(node + "/" + row.file, kGiB);
    // The small files as they are (a snapshot would read the big one too).
    DirState before;
    for (const char* name : {"DOOR.SYS", "USERINFO.DAT", "CHAIN.TXT", "QUELL.DAT", "QUELL.CFG"})
      if (std::string(name) != row.file && access((node + "/" + name).c_str(), F_OK) == 0)
        before[name] = ReadFile(node + "/" + name);

    const std::string log = dir / "../bounds.strace";
    Launch launch;
    launch.cwd = node;
    launch.argv = {"strace", "-f", "-o", log, "-e", "trace=openat,open,read,pread64,readv,fstat,newfstatat,statx,close"};
    for (const std::string& word : QuellCommand(row.args)) launch.argv.push_back(word);
    launch.env = InheritedEnvironment({"QUELL=" + node});
    const RunResult r = rig::Run(launch);

    EXPECT_EQ(r.exit_code, row.status) << r.Describe();
    const std::string why = row.file + std::string(" is 1073741824 bytes, more than 1,966,080 (60 lines of 32,768)");
    if (row.args == std::vector<std::string>{"--check"}) {
      EXPECT_NE(r.out.find("\r\nfails: " + why + ": Out of string space (code 14)\r\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\r\ncheck: an apply would fail\r\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      // "quell: NAME in DIRECTORY is ...": the directory as QUELL.CFG spells it and as found.
      const std::string name = row.file, tail = why.substr(name.size()) + ": not read (code 14)\n";
      EXPECT_EQ(r.err.rfind("quell: " + name + " in " + node + "/\\ (" + node + "/)", 0), 0u) << r.err;
      EXPECT_TRUE(r.err.size() > tail.size() && r.err.compare(r.err.size() - tail.size(), tail.size(), tail) == 0)
          << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      if (undo) EXPECT_TRUE(IsUntrappedReport(r.out, "Out of string space")) << r.Describe();
      else EXPECT_EQ(r.out, TrappedOutput(kUnexpected)) << r.Describe();
    }
    // Nothing written: the big file as it was, the others too, and no file more
    // (no temporary one either).
    struct stat st;
    ASSERT_EQ(stat((node + "/" + row.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kGiB);
    EXPECT_EQ(st.st_blocks, 0) << "the big file was written";
    for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFile(node + "/" + name), bytes) << name << " changed";
    int entries = 0;
    if (DIR* d = opendir(node.c_str())) {
      while (const dirent* e = readdir(d)) entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
      closedir(d);
    }
    EXPECT_EQ(entries, static_cast<int>(before.size()) + 1);

    // The big file was opened and its size asked, but no byte of it read.
    const std::string big = node + "/" + row.file;
    const std::vector<Call> calls = ParseStraceLog(ReadFile(log), node);
    int opens = 0, reads = 0;
    std::string first_read;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const Call& c = calls[i];
      if ((c.name == "openat" || c.name == "open") && c.path == big && c.result_fd >= 0) ++opens;
      if (c.fd < 0 || (c.name != "read" && c.name != "pread64" && c.name != "readv")) continue;
      const Call* open = OpenOf(calls, i);
      if (!open || open->path != big) continue;
      if (reads++ == 0) first_read = c.text;
    }
    EXPECT_EQ(opens, 1) << "the big file was not opened once for reading";
    EXPECT_EQ(reads, 0) << "reads of the big file, the first: " << first_read;
  }
}

}  // namespace
}  // namespace rig
