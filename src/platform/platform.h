// The one interface between the editor's logic and the operating system.
//
// Every call reports failure as the editor's failure code (1..255, 0 = success);
// the mapping from the host's own error numbers lives in the implementation, in
// one table, so that the logic above never sees errno or GetLastError.  Tests
// put a wrapper under the logic (SetPlatform) to inject faults per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure_codes.h"
#include "base/host_errors.h"
#include "platform/host_paths.h"

namespace quell {


// A file's modification time as the host keeps it, to be put back as it
// was: the logic only carries it from a look at the file to SetModifiedTime.
struct FileTime {
#ifdef QUELL_DOS
  std::uint16_t time = 0, date = 0;  // as the directory entry holds them
  bool Known() const { return date != 0; }  // a file's date is never 0 (day 0 of month 0)
  // In seconds from 1980 (local time, in 2-second steps), leap days
  // counted every fourth year to 2099; in 32 unsigned bits, which hold
  // every day up to 2107.
  std::int64_t Seconds() const {
    static constexpr std::uint16_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const unsigned year = date >> 9, month = (date >> 5 & 15u) - 1, day = date & 31u;
    unsigned long days = 365ul * year + (year + 3) / 4 + (month < 12 ? kDaysBefore[month] : 0) + day - 1;
    if (year % 4 == 0 && month >= 2 && month < 12) ++days;
    return static_cast<std::int64_t>(days * 86400ul + (time >> 11) * 3600ul + (time >> 5 & 63u) * 60ul +
                                     (time & 31u) * 2ul);
  }
#else
  std::int64_t seconds = 0;    // from the host's own epoch
  std::uint32_t fraction = 0;  // nanoseconds (POSIX), 100 ns ticks (Windows)
  bool known = false;          // false where the look told none
  bool Known() const { return known; }
  std::int64_t Seconds() const { return seconds; }  // whole seconds, from the host's own epoch
#endif
};

// What a directory entry is, seen through symbolic links.
enum class EntryKind { Missing, Regular, Directory, Other };

struct EntryInfo {
  EntryKind kind = EntryKind::Missing;
  std::uint32_t mode = 0;     // permission bits (07777)
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint64_t links = 1;    // hard-link count
  std::uint64_t size = 0;     // bytes in a plain file (a hint: it may change)
  bool symlink = false;       // the name itself is a symbolic link (also one that leads nowhere)
  bool mount_root = false;    // a file system or a bind mount is mounted on it
  bool append_only = false;   // append-only or immutable: not to be replaced or cut
  std::uint32_t link_owner = 0;  // with symlink: the user who owns the link itself
  FileTime modified;          // a plain file's last modification, where the host tells it
#ifndef QUELL_DOS  // DOS tells no identity, and its code segment has no room for one
  // The file's identity, where the host tells one (0 and 0 where not).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
#endif
};

// How a file is opened relative to a directory (Platform::OpenAt).
enum class OpenFor { Read, Rewrite, CreateNew };

// The user of a host whose files have no owners (Platform::EffectiveUser).
inline constexpr std::uint32_t kNoOwners = 0xFFFFFFFFu;

// What an attempt to lock a directory found.
enum class LockState {
  Taken,        // this run holds the lock now (also when it held it already)
  Busy,         // another process holds it
  Unsupported,  // the file system keeps no locks: the run goes on without one
};

// How a file is opened for writing.
enum class WriteOpen {
  Existing,   // an existing file, without truncation (in-place rewrite)
  CreateNew,  // a new file that must not exist yet (O_EXCL)
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- process -------------------------------------------------------------
  // Command-line arguments after the program name, as given.
  virtual const std::vector<std::string>& Arguments() = 0;
  // Exact-case environment lookup; false when the name is absent.
  virtual bool GetEnv(const std::string& name, std::string& value) = 0;
  // Absolute host path of the current directory.
  virtual ErrorCode CurrentDirectory(std::string& path) = 0;
  // On a host that keeps a current directory for each drive ('A' to 'Z'),
  // that drive's, as an absolute host path; empty where only the current
  // drive has one.
  virtual ErrorCode DriveDirectory(char drive, std::string& path) {
    (void)drive;
    path.clear();
    return 0;
  }
  [[noreturn]] virtual void Exit(int status) = 0;

  // --- files ---------------------------------------------------------------
  // How this host's paths begin, keep their names and how long they grow.
  virtual const HostPaths& Paths() = 0;
  // Looks the path up, following symbolic links.  A path that is not there
  // (or cannot be reached through a missing directory, a non-directory or a
  // link loop) gives kind Missing and code 0; only hardware-like failures give
  // a code.
  virtual ErrorCode Probe(const std::string& path, EntryInfo& info) = 0;
  // Names in a directory, "." and ".." left out, in no particular order.
  virtual ErrorCode ListDirectory(const std::string& path,
                                  std::vector<std::string>& names) = 0;
  // The path with every symbolic link resolved (the file itself must exist).
  virtual ErrorCode RealPath(const std::string& path, std::string& real) = 0;

  virtual ErrorCode OpenRead(const std::string& path, int& handle) = 0;
  virtual ErrorCode OpenWrite(const std::string& path, WriteOpen how,
                              std::uint32_t mode, int& handle) = 0;
  // Reads up to size bytes; got == 0 means the physical end of the file.
  virtual ErrorCode Read(int handle, void* buffer, std::size_t size,
                         std::size_t& got) = 0;
  // The size of the file open on `handle`, as the open file tells it (not
  // a second look at its path); 0 where the host can't tell.
  virtual ErrorCode FileSize(int handle, std::uint64_t& size) {
    (void)handle;
    size = 0;
    return 0;
  }
  // Writes all bytes or fails (a short write is "disk full").
  virtual ErrorCode Write(int handle, const void* data, std::size_t size) = 0;
  // Whether the file may be opened for writing, without opening it: the
  // failure that opening it would give, or 0.
  virtual ErrorCode CheckWritable(const std::string& path) {
    int handle = -1;
    if (ErrorCode code = OpenWrite(path, WriteOpen::Existing, 0, handle)) return code;
    Close(handle);
    return 0;
  }
  // Ends the file after its first `length` bytes; with 0, the next write
  // goes to its start.
  virtual ErrorCode Truncate(int handle, std::size_t length) = 0;
  // Makes room for `size` bytes from the start of the file before any of
  // them is written, so that a full disk or a size limit fails while the old
  // content is whole; the file's length and bytes stay as they are.
  // `reserved` is false where the file system can't.
  virtual ErrorCode Reserve(int handle, std::size_t size, bool& reserved) {
    (void)handle;
    (void)size;
    reserved = false;
    return 0;
  }
  virtual ErrorCode Sync(int handle) = 0;
  // Gives the file open for writing on `handle` the modification time
  // `time` (the host's access time stays as the host keeps it), so that a
  // rewritten file shows the time it had before to whoever picks files by
  // their times.  No write may follow on the handle.
  virtual ErrorCode SetModifiedTime(int handle, const FileTime& time) = 0;
  // Gives the new file the owner, permission bits and access rights (an
  // ACL) of the original, `from` at `path`; fails when they cannot be set
  // (75 where the original must then be rewritten in place).
  virtual ErrorCode CopyOwnership(int handle, const std::string& path, const EntryInfo& from) = 0;
  virtual ErrorCode Close(int handle) = 0;
  virtual ErrorCode Rename(const std::string& from, const std::string& to) = 0;
  // Moves a new file to `to` only while nothing of that name exists there;
  // `placed` is false (and `from` left as it was) when something did.  A
  // platform that can't do this in one step checks first.
  virtual ErrorCode PlaceNew(const std::string& from, const std::string& to, bool& placed) {
    EntryInfo info;
    if (ErrorCode code = Probe(to, info)) return code;
    placed = info.kind == EntryKind::Missing;
    return placed ? Rename(from, to) : 0;
  }
  virtual ErrorCode Remove(const std::string& path) = 0;
  // Whether Rename puts a file over an existing one in one step.  Where it
  // can't (DOS renames onto no existing name), the store gives a new file a
  // second temporary name once it is whole, and only then lets the original
  // go (store/save_two_steps.cpp).
  virtual bool ReplacesInOneStep() { return true; }
  virtual ErrorCode SyncDirectory(const std::string& path) = 0;
  // The room left for new files on the file system that holds the
  // directory: `known` is false where the host can't tell.  `block` is the
  // unit the file system hands out (a file takes whole blocks).
  virtual ErrorCode FreeSpace(const std::string& directory, std::uint64_t& bytes, std::uint64_t& block,
                              bool& known) {
    (void)directory;
    bytes = block = 0;
    known = false;
    return 0;
  }
  // Tries once, without waiting, to take the exclusive lock of a directory
  // (an existing one) that keeps other runs out until UnlockDirectory or the
  // end of the process.  No file appears for it.  With Taken, handle is the
  // lock's, for UnlockDirectory.  Fails only where the disk itself does.
  // This default is a platform without locks.
  virtual ErrorCode TryLockDirectory(const std::string& path, LockState& state, int& handle) {
    (void)path;
    handle = -1;
    state = LockState::Unsupported;
    return 0;
  }
  virtual void UnlockDirectory(int handle) { (void)handle; }
  // Whether another process holds that lock now, asked once without
  // waiting: Taken when it is free (nothing is held afterwards), Busy when
  // taken, Unsupported where there are no locks.  This default takes the
  // lock and lets go of it at once.
  virtual ErrorCode ProbeDirectoryLock(const std::string& path, LockState& state) {
    int handle = -1;
    const ErrorCode code = TryLockDirectory(path, state, handle);
    if (code == 0 && state == LockState::Taken) UnlockDirectory(handle);
    return code;
  }
#ifndef QUELL_DOS  // DOS keeps the path calls: it has no links or owners
  // --- files relative to a directory opened once ----------------------------
  // A directory opened once: its files are then opened, made, renamed and
  // removed relative to it, and never through a final symbolic link, so
  // that nothing swapped in after a look can steer the call elsewhere.
  // `handle` is -1 on a host without such handles (the calls below then
  // take `path`, the whole path of the file, as the path calls do); info
  // describes the directory opened.  Each call takes the directory's
  // handle, the name in it and that whole path (for such a host, and for
  // tests that fail calls by their path).
  virtual ErrorCode OpenDirectory(const std::string& path, int& handle, EntryInfo& info) {
    handle = -1;
    return Probe(path, info);
  }
  virtual void CloseDirectory(int handle) { (void)handle; }
  // The entry at the name, seen through a final link as Probe sees it.
  virtual ErrorCode ProbeAt(int dir, const std::string& name, const std::string& path, EntryInfo& info) {
    (void)dir;
    (void)name;
    return Probe(path, info);
  }
  // Opens the name itself, never a file a final link leads to.  Where the
  // name is a symbolic link, handle is -1, opened.symlink and
  // opened.link_owner tell the link, and `link` holds its text, all read
  // from the link itself; otherwise opened describes the file opened (its
  // kind, owner, links and identity), not what the name was before.
  // Rewrite opens an existing file without truncation; CreateNew a new one
  // that must not exist yet.
  virtual ErrorCode OpenAt(int dir, const std::string& name, const std::string& path, OpenFor how,
                           std::uint32_t mode, int& handle, EntryInfo& opened, std::string& link) {
    (void)dir;
    (void)name;
    link.clear();
    opened = EntryInfo{};
    const ErrorCode code = how == OpenFor::Read ? OpenRead(path, handle)
                                                : OpenWrite(path, how == OpenFor::CreateNew ? WriteOpen::CreateNew
                                                                                            : WriteOpen::Existing,
                                                            mode, handle);
    if (code == 0) opened.kind = EntryKind::Regular;  // a host that tells nothing more
    return code;
  }
  // Rename and PlaceNew of two names in one directory.
  virtual ErrorCode RenameAt(int dir, const std::string& from_name, const std::string& to_name,
                             const std::string& from, const std::string& to) {
    (void)dir;
    (void)from_name;
    (void)to_name;
    return Rename(from, to);
  }
  virtual ErrorCode PlaceNewAt(int dir, const std::string& from_name, const std::string& to_name,
                               const std::string& from, const std::string& to, bool& placed) {
    (void)dir;
    (void)from_name;
    (void)to_name;
    return PlaceNew(from, to, placed);
  }
  // Removes the name itself (a link, never what it leads to).
  virtual ErrorCode RemoveAt(int dir, const std::string& name, const std::string& path) {
    (void)dir;
    (void)name;
    return Remove(path);
  }
  // SyncDirectory of the directory opened (path is its path).
  virtual ErrorCode SyncDirectoryAt(int dir, const std::string& path) {
    (void)dir;
    return SyncDirectory(path);
  }
  // TryLockDirectory on the directory opened (path is its path).
  virtual ErrorCode TryLockDirectoryAt(int dir, const std::string& path, LockState& state, int& handle) {
    (void)dir;
    return TryLockDirectory(path, state, handle);
  }
#endif

  // Process id, to make names of temporary files unique.
  virtual long ProcessId() = 0;

  // --- users ---------------------------------------------------------------
  // The user the process acts as for files (0 is the superuser), or
  // kNoOwners where files have no owners.
  virtual std::uint32_t EffectiveUser() { return kNoOwners; }
  // A user's name in the host's list of users; empty when it has none.
  virtual std::string UserName(std::uint32_t uid) {
    (void)uid;
    return {};
  }

  // --- memory --------------------------------------------------------------
  // Whether a text may take this many bytes of new memory.  A text checks
  // before it grows, so that running out is failure 14 at the operation that
  // needs the room; a host with virtual memory always has it.
  virtual bool RoomForText(std::size_t bytes) {
    (void)bytes;
    return true;
  }

  // --- console -------------------------------------------------------------
  virtual bool StdinIsTerminal() = 0;
  virtual bool StdoutIsTerminal() = 0;
  // Writes bytes to standard output; failures are the caller's to ignore.
  // On a terminal the bytes land in the text area (every row but the bottom
  // one), which scrolls by itself when a line reaches its last row.
  virtual ErrorCode WriteStdout(const std::string& bytes) = 0;
  // Rows of the terminal on standard output; 0 when it cannot be told (see
  // ScreenRows).
  virtual int TerminalRows() = 0;
  // Columns of the terminal on standard output (80 when it cannot be told).
  virtual int TerminalColumns() { return 80; }
  // Reads one byte from standard input: 62 at its end.
  virtual ErrorCode ReadStdinByte(unsigned char& byte) = 0;
  // Waits for one key on the terminal, without echo; flush_before pauses
  // briefly (echo already off) and then throws away keys typed earlier.  Keys still waiting afterwards are thrown away when
  // flush_after is set.  The terminal is left as it was found.
  virtual ErrorCode WaitKey(bool flush_before, bool flush_after) = 0;
  // Sleeps for a few milliseconds.
  virtual void Pause(int milliseconds) = 0;

  // --- standard error ------------------------------------------------------
  // Whether standard error goes where a line can be read later (a log file,
  // a pipe): not a terminal or console, whose screen belongs to the console
  // output, and not the null device.
  virtual bool StderrTakesDiagnostics() { return false; }
  // Writes one line and the host's own line end; a failure is ignored.
  virtual void WriteStderrLine(std::string_view) {}
};

namespace platform_detail {
extern Platform* g_in_force;
}  // namespace platform_detail

// The platform in force; the real one unless a test put another in place.
inline Platform& Os() { return *platform_detail::g_in_force; }
void SetPlatform(Platform* platform);  // nullptr restores the real one

// A screen whose size cannot be told is taken to have the rows of a DOS screen.
inline constexpr int kUntoldScreenRows = 25;
constexpr int ScreenRows(int terminal_rows) { return terminal_rows > 0 ? terminal_rows : kUntoldScreenRows; }

// The real platform of this host.
Platform& HostPlatform();

// Hands the process's arguments to the real platform (called from main).
// Before anything else it opens each closed standard stream onto the null
// device, so that no file the run opens can take its place, and makes
// writes to a pipe nobody reads fail instead of ending the process.
void InitHostPlatform(int argc, char** argv);

// The reason the host gave, in its own words (strerror, FormatMessage), for
// the latest of its errors that the platform mapped onto `code`, counting
// only those kept after the first `kept_before` (see HostErrorsKept); empty
// when there is none among the last few kept.
std::string HostErrorReason(ErrorCode code, unsigned long kept_before = 0);

// A host path as people of this host write it (on Windows and DOS
// "C:\DIR\NAME"), from the editor's absolute host form.
std::string HostPathForPeople(const std::string& host);

// What sets this host apart in what the editor tells people, fixed when it
// is built: what a host doesn't have then costs its code nothing.
struct HostDescription {
  // The DOS paths a run is given map onto host paths of another form,
  // which may be relative (POSIX): a path for people is made absolute and
  // follows the DOS spelling it was given.  Elsewhere the host path is
  // absolute and drive-lettered, the DOS spelling itself.
  bool maps_dos_paths;
  // Every report of `quell --check`: DOS's 64 KiB code segment has no room
  // for the options line, why a QUELL.CFG line is ignored, a QUELL.CFG
  // copied from another node or the drop files left by an earlier call.
  bool every_report;
  // The values of the lines a check reads or foretells are shown with
  // their numbers (DOS: the numbers alone, and the limits by their codes).
  bool shows_values;
  // Files have owners, links and access rights beyond a read-only
  // attribute, which the apply's guards check and the host is asked about
  // (not DOS, where the attribute is all there is).
  bool owners_and_links;
  // The room left on a file system can be told (not DOS).
  bool tells_free_space;
  // Runs may overlap, and a directory lock keeps them apart (not DOS: one
  // program at a time).
  bool locks;
  // Standard error can take a line for a sysop's log (not DOS, where it is
  // the console).
  bool writes_log;
  // The command tail may keep the blanks a shell left around a redirection
  // (DOS: `QUELL --check > F` gives " --check ").
  bool tail_keeps_blanks;
  // File names match whatever their letter case (DOS, Windows): two
  // spellings of a directory that differ only so are the one directory.
  bool names_fold_case;
};
#if defined(QUELL_DOS)
inline constexpr HostDescription kHost{.maps_dos_paths = false, .every_report = false, .shows_values = false,
                                       .owners_and_links = false, .tells_free_space = false, .locks = false,
                                       .writes_log = false, .tail_keeps_blanks = true, .names_fold_case = true};
#elif defined(_WIN32)
inline constexpr HostDescription kHost{.maps_dos_paths = false, .every_report = true, .shows_values = true,
                                       .owners_and_links = true, .tells_free_space = true, .locks = true,
                                       .writes_log = true, .tail_keeps_blanks = false, .names_fold_case = true};
#else
inline constexpr HostDescription kHost{.maps_dos_paths = true, .every_report = true, .shows_values = true,
                                       .owners_and_links = true, .tells_free_space = true, .locks = true,
                                       .writes_log = true, .tail_keeps_blanks = false, .names_fold_case = false};
#endif

// The check's words for a host whose every report has room (long_text),
// or DOS's fewer (short_text); chosen at compile time, so the other text
// takes no room.
#ifdef QUELL_DOS
#define QUELL_SAY(long_text, short_text) short_text
#else
#define QUELL_SAY(long_text, short_text) long_text
#endif

}  // namespace quell
