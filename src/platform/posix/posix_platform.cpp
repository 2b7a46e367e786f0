// The real platform on POSIX hosts (Linux today).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/platform.h"

extern char** environ;

namespace quell {
namespace {

// Terminal modes saved while a key is awaited, so that a signal that ends the
// process can put them back first.
termios g_saved_modes;
volatile sig_atomic_t g_modes_saved = 0;

void RestoreModesOnSignal(int sig) {
  if (g_modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
  signal(sig, SIG_DFL);
  raise(sig);
}

class PosixPlatform final : public Platform {
 public:
  std::vector<std::string> args;

  const std::vector<std::string>& Arguments() override { return args; }

  bool GetEnv(const std::string& name, std::string& value) override {
    // Scan the block ourselves: the name must match exactly, byte for byte.
    for (char** e = environ; e && *e; ++e) {
      const char* entry = *e;
      if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') {
        value.assign(entry + name.size() + 1);
        return true;
      }
    }
    return false;
  }

  ErrorCode CurrentDirectory(std::string& path) override {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return 68;  // the current directory can't be read
    path.assign(buffer);
    return 0;
  }

  [[noreturn]] void Exit(int status) override { _exit(status & 0xFF); }

  ErrorCode Probe(const std::string& path, EntryInfo& info) override {
    info = EntryInfo{};
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      int err = errno;
      ErrorCode code = MapErrno(err, IoCall::Probe);
      // Not there, not reachable or not searchable: simply missing.
      if (code == 53 || code == 76 || code == 75) return 0;
      return code;
    }
    if (S_ISREG(st.st_mode)) info.kind = EntryKind::Regular;
    else if (S_ISDIR(st.st_mode)) info.kind = EntryKind::Directory;
    else info.kind = EntryKind::Other;
    info.mode = st.st_mode & 07777;
    info.uid = st.st_uid;
    info.gid = st.st_gid;
    info.links = st.st_nlink;
    return 0;
  }

  ErrorCode ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = opendir(path.c_str());
    if (!dir) return MapErrno(errno, IoCall::List);
    errno = 0;
    while (dirent* entry = readdir(dir)) {
      const char* n = entry->d_name;
      if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) names.emplace_back(n);
      errno = 0;
    }
    int err = errno;
    closedir(dir);
    return err ? MapErrno(err, IoCall::List) : 0;
  }

  ErrorCode RealPath(const std::string& path, std::string& real) override {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return MapErrno(errno, IoCall::Open);
    real.assign(buffer);
    return 0;
  }

  ErrorCode OpenRead(const std::string& path, int& handle) override {
    int fd;
    do fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return MapErrno(errno, IoCall::Open);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd);
      return 75;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle = fd;
    return 0;
  }

  ErrorCode OpenWrite(const std::string& path, WriteOpen how, std::uint32_t mode,
                      int& handle) override {
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    IoCall call = IoCall::Open;
    if (how == WriteOpen::CreateNew) {
      flags |= O_CREAT | O_EXCL;
      call = IoCall::Create;
    } else {
      flags |= O_NONBLOCK;  // never hang on a FIFO
    }
    int fd;
    do fd = open(path.c_str(), flags, static_cast<mode_t>(mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return MapErrno(errno, call);
    if (how == WriteOpen::Existing) {
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 75;
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    handle = fd;
    return 0;
  }

  ErrorCode Read(int handle, void* buffer, std::size_t size, std::size_t& got) override {
    ssize_t n;
    do n = read(handle, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) return MapErrno(errno, IoCall::Read);
    got = static_cast<std::size_t>(n);
    return 0;
  }

  ErrorCode Write(int handle, const void* data, std::size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t n = write(handle, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return MapErrno(errno, IoCall::Write);
      if (n == 0) return 61;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  ErrorCode Truncate(int handle) override {
    if (ftruncate(handle, 0) != 0) return MapErrno(errno, IoCall::Write);
    if (lseek(handle, 0, SEEK_SET) < 0) return MapErrno(errno, IoCall::Write);
    return 0;
  }

  ErrorCode Sync(int handle) override {
    if (fsync(handle) != 0 && errno != EINVAL) return MapErrno(errno, IoCall::Sync);
    return 0;
  }

  ErrorCode CopyOwnership(int handle, const EntryInfo& from) override {
    struct stat st;
    if (fstat(handle, &st) != 0) return MapErrno(errno, IoCall::Write);
    if ((st.st_uid != from.uid || st.st_gid != from.gid) &&
        fchown(handle, from.uid, from.gid) != 0)
      return MapErrno(errno, IoCall::Write);
    if (fchmod(handle, static_cast<mode_t>(from.mode)) != 0) return MapErrno(errno, IoCall::Write);
    return 0;
  }

  ErrorCode Close(int handle) override {
    // Linux closes the descriptor even when close reports an error: no retry.
    if (close(handle) != 0 && errno != EINTR) return MapErrno(errno, IoCall::Close);
    return 0;
  }

  ErrorCode Rename(const std::string& from, const std::string& to) override {
    if (rename(from.c_str(), to.c_str()) != 0) return MapErrno(errno, IoCall::Rename);
    return 0;
  }

  ErrorCode Remove(const std::string& path) override {
    if (unlink(path.c_str()) != 0) return MapErrno(errno, IoCall::Remove);
    return 0;
  }

  ErrorCode SyncDirectory(const std::string& path) override {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return MapErrno(errno, IoCall::Sync);
    int rc = fsync(fd);
    int err = errno;
    close(fd);
    // Some file systems can't sync a directory; the rename itself stands.
    if (rc != 0 && err != EINVAL && err != EROFS) return MapErrno(err, IoCall::Sync);
    return 0;
  }

  long ProcessId() override { return static_cast<long>(getpid()); }

  bool StdinIsTerminal() override { return isatty(STDIN_FILENO) == 1; }
  bool StdoutIsTerminal() override { return isatty(STDOUT_FILENO) == 1; }

  ErrorCode WriteStdout(const std::string& bytes) override {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = write(STDOUT_FILENO, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return MapErrno(n < 0 ? errno : ENOSPC, IoCall::Write);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  int TerminalRows() override {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 1) return ws.ws_row;
    return 25;
  }

  ErrorCode ReadStdinByte(unsigned char& byte) override {
    ssize_t n;
    do n = read(STDIN_FILENO, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n == 0) return 62;
    if (n < 0) return MapErrno(errno, IoCall::Read);
    return 0;
  }

  ErrorCode WaitKey(bool flush_before, bool flush_after) override {
    termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) != 0) {
      unsigned char b;
      return ReadStdinByte(b);
    }
    g_saved_modes = modes;
    g_modes_saved = 1;
    struct sigaction sa{};
    sa.sa_handler = RestoreModesOnSignal;
    sigemptyset(&sa.sa_mask);
    struct sigaction old_term, old_hup;
    sigaction(SIGTERM, &sa, &old_term);
    sigaction(SIGHUP, &sa, &old_hup);

    termios raw = modes;
    // No echo, no line editing, and no signals: Ctrl-C is a key like any other.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    if (flush_before) tcflush(STDIN_FILENO, TCIFLUSH);

    ErrorCode code = 0;
    unsigned char byte = 0;
    ssize_t n;
    do n = read(STDIN_FILENO, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n == 0) code = 62;
    else if (n < 0) code = MapErrno(errno, IoCall::Read);
    else if (byte == 0x1B) {
      // A function or cursor key arrives as an escape sequence: take the rest
      // of it so that it counts as one key.
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 1;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      unsigned char rest[32];
      while (read(STDIN_FILENO, rest, sizeof rest) > 0) {
      }
    }
    if (flush_after) tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    g_modes_saved = 0;
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    return code;
  }

  void Pause(int milliseconds) override {
    timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
};

PosixPlatform& Host() {
  static PosixPlatform host;
  return host;
}

Platform* g_current = nullptr;

}  // namespace

Platform& HostPlatform() { return Host(); }

void InitHostPlatform(int argc, char** argv) {
  Host().args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

Platform& Os() { return g_current ? *g_current : Host(); }
void SetPlatform(Platform* platform) { g_current = platform; }

}  // namespace quell
