// The real platform on POSIX hosts (Linux today).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/errors.h"
#include "platform/platform.h"

extern char** environ;

// A 32-bit build without 64-bit offsets and times would fail on large files
// and on dates after 2038 (CMakeLists.txt sets _FILE_OFFSET_BITS and _TIME_BITS).
static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8, "64-bit file offsets and times");

namespace quell {
namespace {

// Calls a system call again for as long as a signal interrupts it (-1 with
// EINTR); hands back its last result, errno as that call left it.
template <typename Call>
auto Retrying(Call call) {
  decltype(call()) result;
  do result = call();
  while (result == -1 && errno == EINTR);
  return result;
}

// Terminal modes saved while a key is awaited, so that a signal that ends the
// process can put them back first.
termios g_saved_modes;
volatile sig_atomic_t g_modes_saved = 0;

// Signals that end the process while a key is awaited.  With ISIG off the
// keyboard sends none of them, but another process still can.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void RestoreModesOnSignal(int sig) {
  if (g_modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, with its default action, once the handler returns
}

ErrorCode WriteAll(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = Retrying([&] { return write(fd, p, left); });
    if (n <= 0) return MapErrno(n < 0 ? errno : ENOSPC, IoCall::Write);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The longest gap between the bytes of one key.  Keys that a terminal sends
// as several bytes arrive in one burst locally; the margin is for slow links.
constexpr int kKeyGapMilliseconds = 100;
constexpr int kLongestSequence = 32;

// The next byte of the key being read, if one comes within the gap.
bool NextKeyByte(unsigned char& byte) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  const int r = Retrying([&] { return poll(&p, 1, kKeyGapMilliseconds); });
  if (r <= 0 || !(p.revents & POLLIN)) return false;
  return Retrying([&] { return read(STDIN_FILENO, &byte, 1); }) == 1;
}

// The continuation bytes of a UTF-8 character whose first byte is lead.
void TakeUtf8Tail(unsigned char lead) {
  int more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xC2 && lead <= 0xDF ? 1 : 0;
  unsigned char b;
  while (more-- > 0 && NextKeyByte(b) && (b & 0xC0) == 0x80) {
  }
}

// A key arrives as one byte, as a UTF-8 character, or, for function, cursor
// and Alt keys, as an escape sequence.  The rest of the key is taken here so
// that it counts once and leaves nothing behind for whoever reads next.
void TakeRestOfKey(unsigned char first) {
  unsigned char b = first;
  if (b == 0x1B) {
    if (!NextKeyByte(b)) return;  // the Escape key alone
    if (b == 0x1B && !NextKeyByte(b)) return;  // Alt with Escape; else Alt with a sequence
    if (b == '[') {
      // Parameters and intermediates up to a final byte.  The Linux console
      // sends F1 to F5 as ESC [ [ and a letter.
      if (!NextKeyByte(b)) return;
      if (b == '[') {
        NextKeyByte(b);
        return;
      }
      for (int i = 0; i < kLongestSequence && b >= 0x20 && b <= 0x3F; ++i)
        if (!NextKeyByte(b)) return;
      return;
    }
    if (b == 'O') {
      // An optional modifier, then one final byte.
      for (int i = 0; i < kLongestSequence; ++i)
        if (!NextKeyByte(b) || !((b >= '0' && b <= '9') || b == ';')) return;
      return;
    }
    // Alt with a plain key: the key follows the escape.
  }
  TakeUtf8Tail(b);
}

class PosixPlatform final : public Platform {
 public:
  std::vector<std::string> args;
  std::string cwd_;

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

  const HostPaths& Paths() override { return PosixPaths(); }

  ErrorCode CurrentDirectory(std::string& path) override {
    // Nothing changes the directory during a run: ask the system once.
    if (cwd_.empty()) {
      char buffer[PATH_MAX];
      if (!getcwd(buffer, sizeof buffer)) return kDeviceUnavailable;  // the current directory can't be read
      cwd_.assign(buffer);
    }
    path = cwd_;
    return 0;
  }

  [[noreturn]] void Exit(int status) override { _exit(status & 0xFF); }

  ErrorCode Probe(const std::string& path, EntryInfo& info) override { return ProbeIn(AT_FDCWD, path.c_str(), info); }

  ErrorCode ProbeAt(int dir, const std::string& name, const std::string& path, EntryInfo& info) override {
    if (dir < 0) return Probe(path, info);
    return ProbeIn(dir, name.c_str(), info);
  }

  // The entry at path, relative to the directory dir (AT_FDCWD: the
  // current one), seen through a final link.
  ErrorCode ProbeIn(int dir, const char* path, EntryInfo& info) {
    info = EntryInfo{};
#ifdef __linux__
    // One statx where a stat was: it tells a mount point (a bind mount from
    // the same file system has the same device) and the flags that keep a
    // file from being replaced or cut.
    if (statx_missing_) return ProbeByStat(dir, path, info);
    constexpr unsigned kWanted =
        STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_SIZE | STATX_INO | STATX_MTIME;
    struct statx st;
    int rc = statx(dir, path, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kWanted, &st);
    if (rc != 0 && errno == ENOSYS) {  // a kernel (or a filter) without it
      statx_missing_ = true;
      return ProbeByStat(dir, path, info);
    }
    if (rc == 0 && S_ISLNK(st.stx_mode)) {
      info.symlink = true;
      info.link_owner = st.stx_uid;
      rc = statx(dir, path, AT_STATX_SYNC_AS_STAT, kWanted, &st);
    }
    if (rc != 0) return ProbeFailed(errno, info);
    Describe(st.stx_mode, st.stx_uid, st.stx_gid, st.stx_nlink, st.stx_size, info);
    info.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    info.inode = st.stx_ino;
    if (st.stx_mask & STATX_MTIME) info.modified = {st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec, true};
    info.mount_root = (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    info.append_only = (st.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
    return 0;
#else
    return ProbeByStat(dir, path, info);
#endif
  }

  bool statx_missing_ = false;

  ErrorCode ProbeByStat(int dir, const char* path, EntryInfo& info) {
    struct stat st;
    int rc = fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW);
    if (rc == 0 && S_ISLNK(st.st_mode)) {
      info.symlink = true;
      info.link_owner = st.st_uid;
      rc = fstatat(dir, path, &st, 0);
    }
    if (rc != 0) return ProbeFailed(errno, info);
    DescribeStat(st, info);
    return 0;
  }

  static void DescribeStat(const struct stat& st, EntryInfo& info) {
    Describe(st.st_mode, st.st_uid, st.st_gid, st.st_nlink, static_cast<std::uint64_t>(st.st_size), info);
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.modified = {st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec), true};
  }

  static ErrorCode ProbeFailed(int error, EntryInfo& info) {
    const ErrorCode code = MapErrno(error, IoCall::Probe);
    // Not there, not reachable or not searchable: simply missing.  A file
    // too large to describe (EOVERFLOW) is there, and never missing.
    if (error != EOVERFLOW && IsNotThere(code)) {
      const bool link = info.symlink;  // a link that leads nowhere is still a link
      const std::uint32_t owner = info.link_owner;
      info = EntryInfo{};
      info.symlink = link;
      info.link_owner = owner;
      return 0;
    }
    return code;
  }

  static void Describe(unsigned mode, unsigned uid, unsigned gid, std::uint64_t links, std::uint64_t size,
                       EntryInfo& info) {
    if (S_ISREG(mode)) info.kind = EntryKind::Regular;
    else if (S_ISDIR(mode)) info.kind = EntryKind::Directory;
    else info.kind = EntryKind::Other;
    info.mode = mode & 07777;
    info.uid = uid;
    info.gid = gid;
    info.links = links;
    info.size = size;
  }

  ErrorCode ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    // The entries are read straight from the kernel: the directory stream
    // would first look at the open directory, a call that tells us nothing.
    const int fd = Retrying([&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY); });
    if (fd < 0) return MapErrno(errno, IoCall::List);
    names.reserve(16);
    alignas(dirent64) static char buffer[32768];
    int err = 0;
    for (;;) {
      const ssize_t got = getdents64(fd, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        // A directory removed while it is read ends like any other.
        if (errno != ENOENT) err = errno;
        break;
      }
      for (ssize_t at = 0; at < got;) {
        const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
        const char* n = entry->d_name;
        if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) names.emplace_back(n);
        at += entry->d_reclen;
      }
    }
    close(fd);
    return err ? MapErrno(err, IoCall::List) : 0;
  }

  ErrorCode RealPath(const std::string& path, std::string& real) override {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return MapErrno(errno, IoCall::Open);
    real.assign(buffer);
    return 0;
  }

  ErrorCode OpenRead(const std::string& path, int& handle) override {
    const int fd = Retrying([&] { return open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) return MapErrno(errno, IoCall::Open);
    // No check of the kind here: callers open what the existence test found
    // to be a plain file.  Should it have been swapped meanwhile, reading a
    // directory fails (75) and a FIFO or device stays non-blocking, so that
    // nothing can hang.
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
    const int fd = Retrying([&] { return open(path.c_str(), flags, static_cast<mode_t>(mode)); });
    if (fd < 0) return MapErrno(errno, call);
    if (how == WriteOpen::Existing) {
      struct stat st;
      if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return MapErrno(err, IoCall::Open);
      }
      if (!S_ISREG(st.st_mode)) {  // a device or a FIFO is no file to rewrite
        close(fd);
        return kPathFileAccessError;
      }
    }
    handle = fd;
    return 0;
  }

  ErrorCode OpenDirectory(const std::string& path, int& handle, EntryInfo& info) override {
    handle = -1;
    info = EntryInfo{};
    int fd = Retrying([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
    // A directory that may be searched but not read is opened for the
    // calls relative to it alone.
    if (fd < 0 && errno == EACCES)
      fd = Retrying([&] { return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return ProbeFailed(errno, info);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int err = errno;
      close(fd);
      return MapErrno(err, IoCall::Probe);
    }
    DescribeStat(st, info);
    handle = fd;
    return 0;
  }

  void CloseDirectory(int handle) override {
    if (handle >= 0) close(handle);
  }

  ErrorCode OpenAt(int dir, const std::string& name, const std::string& path, OpenFor how, std::uint32_t mode,
                   int& handle, EntryInfo& opened, std::string& link) override {
    handle = -1;
    link.clear();
    opened = EntryInfo{};
    // Without a directory opened once: the whole path, as the path calls
    // take it (a final link followed), and still a look at what was opened.
    const bool whole = dir < 0;
    const int at = whole ? AT_FDCWD : dir;
    const char* const file = whole ? path.c_str() : name.c_str();
    int flags = (whole ? 0 : O_NOFOLLOW) | O_NOCTTY | O_CLOEXEC;
    IoCall call = IoCall::Open;
    switch (how) {
      case OpenFor::Read:
        flags |= O_RDONLY | O_NONBLOCK;  // a FIFO or device never hangs the open
        break;
      case OpenFor::Rewrite:
        flags |= O_WRONLY | O_NONBLOCK;
        break;
      case OpenFor::CreateNew:
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        call = IoCall::Create;
        break;
    }
    // A name swapped between a link and a file while it is opened is
    // opened again, a few times at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
      const int fd = Retrying([&] { return openat(at, file, flags, static_cast<mode_t>(mode)); });
      if (fd >= 0 && how == OpenFor::CreateNew) {  // made here and now: nothing to check
        opened.kind = EntryKind::Regular;
        handle = fd;
        return 0;
      }
      if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) != 0) {
          const int err = errno;
          close(fd);
          return MapErrno(err, call);
        }
        if (how == OpenFor::Rewrite && !S_ISREG(st.st_mode)) {  // a device or a FIFO is no file to rewrite
          close(fd);
          return kPathFileAccessError;
        }
        DescribeStat(st, opened);
        handle = fd;
        return 0;
      }
      const int err = errno;
      // O_NOFOLLOW says ELOOP for a final link: the link itself is read.
      if (err != ELOOP || whole || how == OpenFor::CreateNew) return MapErrno(err, call);
      const int link_fd = Retrying([&] { return openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
      if (link_fd < 0) {
        if (errno == ENOENT) continue;
        return MapErrno(errno, call);
      }
      struct stat st;
      char text[PATH_MAX];
      ssize_t size = -1;
      if (fstat(link_fd, &st) == 0 && S_ISLNK(st.st_mode)) size = readlinkat(link_fd, "", text, sizeof text);
      const int read_err = errno;
      close(link_fd);
      if (size < 0 && S_ISLNK(st.st_mode)) return MapErrno(read_err, call);
      if (size < 0) continue;  // no link any more
      if (static_cast<std::size_t>(size) >= sizeof text) return MapErrno(ENAMETOOLONG, call);
      opened.symlink = true;
      opened.link_owner = st.st_uid;
      link.assign(text, static_cast<std::size_t>(size));
      return 0;
    }
    return MapErrno(ELOOP, call);
  }

  ErrorCode RenameAt(int dir, const std::string& from_name, const std::string& to_name, const std::string& from,
                     const std::string& to) override {
    if (dir < 0) return Rename(from, to);
    if (renameat(dir, from_name.c_str(), dir, to_name.c_str()) != 0) return MapErrno(errno, IoCall::Rename);
    return 0;
  }

  ErrorCode PlaceNewAt(int dir, const std::string& from_name, const std::string& to_name, const std::string& from,
                       const std::string& to, bool& placed) override {
    if (dir < 0) return PlaceNew(from, to, placed);
    placed = false;
    const char* a = from_name.c_str();
    const char* b = to_name.c_str();
    if (renameat2(dir, a, dir, b, RENAME_NOREPLACE) == 0) {
      placed = true;
      return 0;
    }
    int err = errno;
    if (err == EEXIST) return 0;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return MapErrno(err, IoCall::Rename);
    // As PlaceNew: a second name, then the first goes; else a look first.
    if (linkat(dir, a, dir, b, 0) == 0) {
      unlinkat(dir, a, 0);
      placed = true;
      return 0;
    }
    err = errno;
    if (err == EEXIST) return 0;
    if (err != EPERM && err != EOPNOTSUPP && err != EMLINK) return MapErrno(err, IoCall::Rename);
    EntryInfo info;
    if (ErrorCode code = ProbeAt(dir, to_name, to, info)) return code;
    if (info.kind != EntryKind::Missing || info.symlink) return 0;
    placed = true;
    return RenameAt(dir, from_name, to_name, from, to);
  }

  ErrorCode RemoveAt(int dir, const std::string& name, const std::string& path) override {
    if (dir < 0) return Remove(path);
    if (unlinkat(dir, name.c_str(), 0) == 0) return 0;
    return errno == ENOENT ? kFileNotFound : MapErrno(errno, IoCall::Remove);
  }

  ErrorCode SyncDirectoryAt(int dir, const std::string& path) override {
    if (dir < 0) return SyncDirectory(path);
    const int rc = Retrying([&] { return fsync(dir); });
    if (rc == 0) return 0;
    const int err = errno;
    if (err == EBADF) return SyncDirectory(path);  // opened only to be searched
    if (err != EINVAL && err != EROFS) return MapErrno(err, IoCall::Sync);
    return 0;
  }

  ErrorCode TryLockDirectoryAt(int dir, const std::string& path, LockState& state, int& handle) override {
    if (dir < 0) return TryLockDirectory(path, state, handle);
    state = LockState::Unsupported;
    handle = -1;
    // A descriptor of its own for the lock, on the directory already open:
    // no second lookup of its path.
    const int fd = fcntl(dir, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return MapErrno(errno, IoCall::Lock);
    return LockOpened(fd, state, handle);
  }

  ErrorCode CheckWritable(const std::string& path) override {
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return MapErrno(errno, IoCall::Open);
    return 0;
  }

  ErrorCode Read(int handle, void* buffer, std::size_t size, std::size_t& got) override {
    const ssize_t n = Retrying([&] { return read(handle, buffer, size); });
    if (n < 0) return MapErrno(errno, IoCall::Read);
    got = static_cast<std::size_t>(n);
    return 0;
  }

  ErrorCode FileSize(int handle, std::uint64_t& size) override {
    struct stat st;
    if (fstat(handle, &st) != 0) return MapErrno(errno, IoCall::Read);
    size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return 0;
  }

  ErrorCode Write(int handle, const void* data, std::size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = Retrying([&] { return write(handle, p, size); });
      if (n < 0) return MapErrno(errno, IoCall::Write);
      if (n == 0) return kDiskFull;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  ErrorCode Truncate(int handle, std::size_t length) override {
    if (Retrying([&] { return ftruncate(handle, static_cast<off_t>(length)); }) != 0)
      return MapErrno(errno, IoCall::Write);
    if (length == 0 && lseek(handle, 0, SEEK_SET) < 0) return MapErrno(errno, IoCall::Write);
    return 0;
  }

  ErrorCode Reserve(int handle, std::size_t size, bool& reserved) override {
    reserved = true;
    if (size == 0) return 0;
    // A file already longer than a file-size limit needs no new blocks, but
    // its rewrite would stop at the limit: it fails here instead.
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
      return MapErrno(EFBIG, IoCall::Write);
#ifdef __linux__
    // The blocks are allocated and the length kept, so that a run that
    // ends before the rewrite leaves the file as it was.  posix_fallocate
    // would fall back to writing into the file where this isn't supported.
    if (Retrying([&] { return fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); }) == 0)
      return 0;
    const int err = errno;
    if (err != EOPNOTSUPP && err != ENOSYS) return MapErrno(err, IoCall::Write);
#endif
    reserved = false;
    return 0;
  }

  ErrorCode Sync(int handle) override {
    if (Retrying([&] { return fsync(handle); }) != 0 && errno != EINVAL) return MapErrno(errno, IoCall::Sync);
    return 0;
  }

  ErrorCode SetModifiedTime(int handle, const FileTime& time) override {
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(time.seconds), static_cast<long>(time.fraction)}};
    if (futimens(handle, times) != 0) return MapErrno(errno, IoCall::Write);
    return 0;
  }

  ErrorCode CopyOwnership(int handle, const std::string& path, const EntryInfo& from) override {
    struct stat st;
    if (fstat(handle, &st) != 0) return MapErrno(errno, IoCall::Write);
    if ((st.st_uid != from.uid || st.st_gid != from.gid) &&
        fchown(handle, from.uid, from.gid) != 0)
      return MapErrno(errno, IoCall::Write);
    if (fchmod(handle, static_cast<mode_t>(from.mode)) != 0) return MapErrno(errno, IoCall::Write);
    return CopyAccessAcl(handle, path);
  }

  // The original's access ACL goes onto the new file as it is; where it has
  // none, the one the new file took from the directory's default ACL goes.
  // An ACL that can't be copied leaves the original to be rewritten in place.
  static ErrorCode CopyAccessAcl(int handle, const std::string& path) {
    static constexpr char kAcl[] = "system.posix_acl_access";
    char small[512];
    std::string large;
    const char* acl = small;
    ssize_t size = lgetxattr(path.c_str(), kAcl, small, sizeof small);
    if (size < 0 && errno == ERANGE) {  // a long list of entries
      size = lgetxattr(path.c_str(), kAcl, nullptr, 0);
      if (size > 0) {
        large.resize(static_cast<std::size_t>(size));
        size = lgetxattr(path.c_str(), kAcl, large.data(), large.size());
        acl = large.data();
      }
    }
    if (size < 0) {
      const int err = errno;
      if (err != ENODATA && err != EOPNOTSUPP) return AclFailed(err);
      // None on the original: none on the new file either.
      if (fremovexattr(handle, kAcl) != 0 && errno != ENODATA && errno != EOPNOTSUPP) return AclFailed(errno);
      return 0;
    }
    if (fsetxattr(handle, kAcl, acl, static_cast<std::size_t>(size), 0) != 0) return AclFailed(errno);
    return 0;
  }

  // A failure of the disk stays one; any other refusal means "rewrite in place".
  static ErrorCode AclFailed(int error) {
    const ErrorCode code = MapErrno(error, IoCall::Write);
    return IsDeviceFailure(code) ? code : kPathFileAccessError;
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

  ErrorCode PlaceNew(const std::string& from, const std::string& to, bool& placed) override {
    placed = false;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      placed = true;
      return 0;
    }
    int err = errno;
    if (err == EEXIST) return 0;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return MapErrno(err, IoCall::Rename);
    // A file system without that rename: a second name, which link() never
    // puts over an existing one, and then the first name goes.
    if (link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      placed = true;
      return 0;
    }
    err = errno;
    if (err == EEXIST) return 0;
    if (err != EPERM && err != EOPNOTSUPP && err != EMLINK) return MapErrno(err, IoCall::Rename);
    // Nor hard links: a look, then the rename.
    return Platform::PlaceNew(from, to, placed);
  }

  ErrorCode Remove(const std::string& path) override {
    if (unlink(path.c_str()) == 0) return 0;
    // The usual answer where a run looks for leftovers.
    return errno == ENOENT ? kFileNotFound : MapErrno(errno, IoCall::Remove);
  }

  ErrorCode SyncDirectory(const std::string& path) override {
    const int fd = Retrying([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return MapErrno(errno, IoCall::Sync);
    const int rc = Retrying([&] { return fsync(fd); });
    int err = errno;
    close(fd);
    // Some file systems can't sync a directory; the rename itself stands.
    if (rc != 0 && err != EINVAL && err != EROFS) return MapErrno(err, IoCall::Sync);
    return 0;
  }

  ErrorCode FreeSpace(const std::string& directory, std::uint64_t& bytes, std::uint64_t& block,
                      bool& known) override {
    struct statvfs vfs;
    known = false;
    bytes = block = 0;
    if (Retrying([&] { return statvfs(directory.c_str(), &vfs); }) != 0) return 0;  // nothing to tell
    // What an unprivileged writer may still take; root may dig into the
    // reserve, but a run counts on no more than any user gets.
    block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    bytes = static_cast<std::uint64_t>(vfs.f_bavail) * block;
    known = block != 0;
    return 0;
  }

  // flock() on the directory itself: no file appears for the lock, and the
  // end of the process lets go of it, however the process ends.
  // The run locks its drop directory and, in an undo, the one its record
  // names: a few descriptors at most.
  int locked_[4];  // the first locked_count_ of them
  int locked_count_ = 0;
  ErrorCode TryLockDirectory(const std::string& path, LockState& state, int& handle) override {
    state = LockState::Unsupported;
    handle = -1;
    const int fd = Retrying([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
      // A directory that isn't there or may not be read can't be locked;
      // the run goes on and finds out what it can do there.
      const ErrorCode code = MapErrno(errno, IoCall::Open);
      return IsNotThere(code) ? 0 : code;
    }
    return LockOpened(fd, state, handle);
  }

  // The lock on a descriptor of the directory, which it takes over.
  ErrorCode LockOpened(int fd, LockState& state, int& handle) {
    // Another name for a directory this run has locked already: a second
    // lock would wait for the first.
    if (locked_count_ == static_cast<int>(std::size(locked_))) {
      close(fd);
      return kTooManyFiles;
    }
    struct stat st, held;
    if (locked_count_ > 0 && fstat(fd, &st) == 0) {
      for (int i = 0; i < locked_count_; ++i) {
        if (fstat(locked_[i], &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino) {
          locked_[locked_count_++] = fd;
          state = LockState::Taken;
          handle = fd;
          return 0;
        }
      }
    }
    if (Retrying([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
      locked_[locked_count_++] = fd;
      state = LockState::Taken;
      handle = fd;
      return 0;
    }
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) {
      state = LockState::Busy;
      return 0;
    }
    // File systems that refuse locks (NFS gives EBADF for a directory; so
    // does a directory opened only to be searched).
    if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == EBADF) return 0;
    return MapErrno(err, IoCall::Lock);
  }

  void UnlockDirectory(int handle) override {
    for (int i = 0; i < locked_count_; ++i)
      if (locked_[i] == handle) {
        locked_[i] = locked_[--locked_count_];
        // A lock taken through a copy of a directory's descriptor stays
        // until that descriptor is closed too (the store closes both at the
        // end of the run).
        close(handle);
        return;
      }
  }

  // A shared lock tried once: granted beside no other run's exclusive one,
  // and gone with the close, so that the probe never keeps a run out.
  ErrorCode ProbeDirectoryLock(const std::string& path, LockState& state) override {
    state = LockState::Unsupported;
    const int fd = Retrying([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
      const ErrorCode code = MapErrno(errno, IoCall::Open);
      return IsNotThere(code) ? 0 : code;
    }
    const int locked = Retrying([&] { return flock(fd, LOCK_SH | LOCK_NB); });
    const int err = errno;
    close(fd);
    if (locked == 0) state = LockState::Taken;
    else if (err == EWOULDBLOCK) state = LockState::Busy;
    else if (err != ENOLCK && err != EOPNOTSUPP && err != EINVAL && err != EBADF) return MapErrno(err, IoCall::Lock);
    return 0;
  }

  long pid_ = 0;
  long ProcessId() override {
    if (!pid_) pid_ = static_cast<long>(getpid());  // the same for the whole run
    return pid_;
  }

  bool StdinIsTerminal() override { return isatty(STDIN_FILENO) == 1; }
  // Standard output stays what it was at the start: ask once.
  int stdout_tty_ = -1;
  bool StdoutIsTerminal() override {
    if (stdout_tty_ < 0) stdout_tty_ = isatty(STDOUT_FILENO) == 1;
    return stdout_tty_ == 1;
  }

  ErrorCode WriteStdout(const std::string& bytes) override {
    const int rows = StdoutIsTerminal() ? ScreenRows(TerminalRows()) : 0;
    if (rows < 3) return WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
    // The bottom row stays out of the text area, as on a DOS screen: a
    // scrolling region covers the rows above it, set for this one write only
    // so that no way of ending the process can leave the terminal with it.
    // Index and reverse index first move a cursor off the bottom row (the
    // whole screen scrolls once) and do nothing anywhere else.
    const std::string esc(1, '\x1b');
    std::string out = esc + "D" + esc + "M" + esc + "7" + esc + "[1;" + std::to_string(rows - 1) + "r" +
                      esc + "8";
    out += bytes;
    out += esc + "7" + esc + "[r" + esc + "8";
    return WriteAll(STDOUT_FILENO, out.data(), out.size());
  }

  int TerminalRows() override {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 1) return ws.ws_row;
    return 0;  // not told
  }

  int TerminalColumns() override {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
  }

  ErrorCode ReadStdinByte(unsigned char& byte) override {
    const ssize_t n = Retrying([&] { return read(STDIN_FILENO, &byte, 1); });
    if (n == 0) return kInputPastEnd;
    if (n < 0) return MapErrno(errno, IoCall::Read);
    return 0;
  }

  ErrorCode WaitKey(bool flush_before, bool flush_after) override {
    termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) != 0) {
      unsigned char b;
      return ReadStdinByte(b);
    }
    // The handlers go in before the modes change and come out after they are
    // back, so a signal at any moment finds the terminal as it was found.
    g_saved_modes = modes;
    g_modes_saved = 1;
    struct sigaction ours{};
    ours.sa_handler = RestoreModesOnSignal;
    sigemptyset(&ours.sa_mask);
    struct sigaction old[std::size(kEndingSignals)];
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], nullptr, &old[i]);
      // A signal the process was told to ignore (nohup) stays ignored.
      if (old[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &ours, nullptr);
    }

    termios raw = modes;
    // No echo, no line editing and no signals: Ctrl-C, Ctrl-S and the rest are
    // keys like any other.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    if (flush_before) {
      // The short pause comes with echo already off, so keys typed in it
      // never show before they are thrown away.
      Pause(300);
      tcflush(STDIN_FILENO, TCIFLUSH);
    }

    ErrorCode code = 0;
    unsigned char byte = 0;
    const ssize_t n = Retrying([&] { return read(STDIN_FILENO, &byte, 1); });
    if (n == 0) code = kInputPastEnd;
    else if (n < 0) code = MapErrno(errno, IoCall::Read);
    else TakeRestOfKey(byte);
    if (flush_after) tcflush(STDIN_FILENO, TCIFLUSH);

    Retrying([&] { return tcsetattr(STDIN_FILENO, TCSANOW, &modes); });
    g_modes_saved = 0;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &old[i], nullptr);
    return code;
  }

  void Pause(int milliseconds) override {
    timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    Retrying([&] { return nanosleep(&ts, &ts); });  // goes on with the time left
  }

  // The run never changes users: asked once.
  std::uint32_t euid_ = kNoOwners;
  std::uint32_t EffectiveUser() override {
    if (euid_ == kNoOwners) euid_ = geteuid();
    return euid_;
  }

  std::string UserName(std::uint32_t uid) override {
    // The user list read directly: the name service of the C library can't
    // be linked statically.  Only a failure's diagnostic asks.
    const int fd = Retrying([] { return open("/etc/passwd", O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t got = Retrying([&] { return read(fd, buffer, sizeof buffer); });
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    // name:password:uid:...
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + at, end - at);
      at = end + 1;
      const std::size_t first = line.find(':');
      const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
      if (second == std::string_view::npos) continue;
      const std::size_t third = line.find(':', second + 1);
      const std::string_view id = line.substr(second + 1, third == std::string_view::npos ? third : third - second - 1);
      if (!id.empty() && id == std::to_string(uid)) return std::string(line.substr(0, first));
    }
    return {};
  }

  // Worked out once a run: standard error stays where it was started.
  int stderr_takes_ = -1;
  bool StderrTakesDiagnostics() override {
    if (stderr_takes_ < 0) stderr_takes_ = LooksAtStderr() ? 1 : 0;
    return stderr_takes_ == 1;
  }
  static bool LooksAtStderr() {
    // Asked only when there may be something to say.  The null device is
    // told apart from a terminal too, so that a run whose standard error
    // goes nowhere skips the work a diagnostic needs.
    struct stat st;
    if (fstat(STDERR_FILENO, &st) != 0) return false;
    if (!S_ISCHR(st.st_mode)) return true;
#ifdef __linux__
    if (major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) return false;  // /dev/null on every Linux
#endif
    if (isatty(STDERR_FILENO) == 1) return false;
    struct stat null;
    return !(stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev);
  }

  void WriteStderrLine(std::string_view line) override {
    std::string out(line);
    out += '\n';
    WriteAll(STDERR_FILENO, out.data(), out.size());  // nothing to do about a failure
  }
};

// Descriptors 0 to 2 that are closed are opened onto /dev/null: a file the
// run opens would otherwise take the lowest free number and receive what is
// meant for a standard stream.  One poll tells all three apart.
void OpenClosedStandardStreams() {
  pollfd fds[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool polled = poll(fds, 3, 0) >= 0;
  for (int fd = 0; fd < 3; ++fd) {
    const bool closed = polled ? (fds[fd].revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    if (!closed) continue;
    // The lower ones are open by now: the new descriptor is this one.
    const int null = Retrying([&] { return open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY); });
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

PosixPlatform g_host;
PosixPlatform& Host() { return g_host; }

}  // namespace

Platform* platform_detail::g_in_force = &g_host;

Platform& HostPlatform() { return Host(); }

void InitHostPlatform(int argc, char** argv) {
  OpenClosedStandardStreams();
  // A write to a pipe whose reader is gone fails with EPIPE, and a failed
  // console write is ignored, instead of the signal ending the run.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  // A file-size limit makes the write fail (EFBIG: "disk full") instead of
  // ending the run midway through a save.
  sigaction(SIGXFSZ, &ignore, nullptr);
  Host().args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string HostPathForPeople(const std::string& host) { return host; }

void SetPlatform(Platform* platform) { platform_detail::g_in_force = platform ? platform : &g_host; }

}  // namespace quell
