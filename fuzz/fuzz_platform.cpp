/*
 * Gives the fuzz targets one temporary directory, created on first request and removed at normal
 * exit, and plain system-call helpers for the files in it. Failed setup or writing aborts the
 * process, while a file that cannot be opened for reading is reported to the caller.
 */
#include "fuzz_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quell::fuzz {

namespace {

std::string g_scratch;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void RemoveScratch() {
  // Depth first, because remove() takes a directory only once it is empty; FTW_PHYS keeps the walk
  // from following symbolic links out of the tree.
  if (!g_scratch.empty()) nftw(g_scratch.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

const std::string& ScratchDirectory() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/quell-fuzz-XXXXXX";
    if (!mkdtemp(templ.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    char real[PATH_MAX];
    if (!realpath(templ.c_str(), real)) std::abort();
    // The exit handler needs this copy: dir's destructor is registered after the handler, so it
    // runs before it.
    g_scratch = real;
    std::atexit(RemoveScratch);
    return g_scratch;
  }();
  return dir;
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked, so continue from done.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

bool ReadHostFile(const std::string& path, std::string& bytes) {
  struct stat st;
  // lstat, so a symbolic link counts as not regular; bytes stays untouched.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bytes.clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return true;
}

void EmptyDirectory(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = dir + "/" + name;
    // unlink refuses directories; rmdir then removes an empty one.
    if (unlink(full.c_str()) != 0) rmdir(full.c_str());
  }
  closedir(d);
}

}  // namespace quell::fuzz
