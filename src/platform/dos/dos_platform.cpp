// The real platform under MS-DOS 3.3 or later (and FreeDOS, DOSBox): file
// services of INT 21h, the screen through INT 10h, keys through INT 16h, and
// our own handlers for critical errors (INT 24h), Ctrl-Break (INT 1Bh) and
// Ctrl-C (INT 23h), in place for the whole run and put back at every exit.
//
// Host paths have the shape the path layer builds for drive letters,
// "/C:/DIR/NAME"; DOS gets "C:\DIR\NAME".
#include <cstdint>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_errors.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace quell {
namespace {

using dos::NewRegs;
using dos::Near;
using dos::Regs;

// Memory kept back from every check for room, for the report of a failure.
constexpr std::size_t kReserve = 1024;

// The longest native path we hand to DOS, with its terminator.
constexpr std::size_t kNativeSize = 160;

struct Native {
  char text[kNativeSize];
  bool root = false;  // "X:\" itself
  bool ok = false;
};

Native ToNative(const std::string& host) {
  Native n;
  std::size_t i = 0;
  while (i < host.size() && host[i] == '/') ++i;
  std::size_t len = 0;
  for (; i < host.size() && len + 2 < kNativeSize; ++i) n.text[len++] = host[i] == '/' ? '\\' : host[i];
  if (i < host.size()) return n;  // too long for DOS: no such file
  if (len == 2 && n.text[1] == ':') {
    n.text[len++] = '\\';
    n.root = true;
  }
  n.text[len] = '\0';
  n.ok = true;
  return n;
}

// One INT 21h call; a critical error during it wins over the error DOS
// returns, since it says what the hardware reported.
ErrorCode Dos(Regs& r, IoCall call) {
  dos::quell_critical_seen = 0;
  dos::quell_int21(&r);
  if (dos::quell_critical_seen) {
    dos::quell_critical_seen = 0;
    const ErrorCode code = MapCriticalError(dos::quell_critical_error, dos::quell_critical_extended);
    if ((dos::quell_critical_error & 0xFF) == 0 && code == kPermissionDenied) {
      Regs reset = NewRegs();  // write-protected: drop what the drive's buffers hold
      reset.ax = 0x0D00;
      dos::quell_int21(&reset);
    }
    return code;
  }
  return r.Carry() ? MapErrno(r.ax, call) : 0;
}

std::uint16_t PeekWord(std::uint16_t seg, std::uint16_t off) {
  return static_cast<std::uint16_t>(dos::quell_peek(seg, off) | (dos::quell_peek(seg, static_cast<std::uint16_t>(off + 1)) << 8));
}

std::uint32_t Ticks() {
  return PeekWord(0x40, 0x6C) | (static_cast<std::uint32_t>(PeekWord(0x40, 0x6E)) << 16);
}

// The disk transfer area for directory searches.
struct FindData {
  std::uint8_t reserved[21];
  std::uint8_t attributes;
  std::uint16_t time, date;
  std::uint32_t size;
  char name[13];
} __attribute__((packed));
FindData g_find;

void SetTransferArea() {
  Regs r = NewRegs();
  r.ax = 0x1A00;
  r.dx = Near(&g_find);
  dos::quell_int21(&r);
}

constexpr std::uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kVolume = 0x08, kDirectory = 0x10;

struct Vector {
  std::uint8_t number;
  void (*handler)();
  std::uint16_t old_segment = 0, old_offset = 0;
  bool taken = false;
};
Vector g_vectors[] = {{0x1B, dos::quell_int1b_handler}, {0x23, dos::quell_int23_handler}, {0x24, dos::quell_int24_handler}};

void TakeVectors() {
  for (Vector& v : g_vectors) {
    Regs r = NewRegs();
    r.ax = static_cast<std::uint16_t>(0x3500 | v.number);
    dos::quell_int21(&r);
    v.old_segment = r.es;
    v.old_offset = r.bx;
    Regs s = NewRegs();
    s.ax = static_cast<std::uint16_t>(0x2500 | v.number);
    s.ds = dos::quell_code_segment();
    s.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(v.handler));
    dos::quell_int21(&s);
    v.taken = true;
  }
}

void RestoreVectors() {
  for (Vector& v : g_vectors) {
    if (!v.taken) continue;
    Regs s = NewRegs();
    s.ax = static_cast<std::uint16_t>(0x2500 | v.number);
    s.ds = v.old_segment;
    s.dx = v.old_offset;
    dos::quell_int21(&s);
    v.taken = false;
  }
}

// --- the text screen -----------------------------------------------------------

// Writes at the cursor through the BIOS, with the bottom row kept out of the
// text area: a line feed on the row above it scrolls only the rows above.
// Cursor positions (ESC [ row ; col H) are taken as such.  A row filled to
// its last column wraps only when more text follows.
class Screen {
 public:
  Screen(int rows, int columns) : rows_(rows), columns_(columns) {
    page_ = dos::quell_peek(0x40, 0x62);
    Regs r = NewRegs();
    r.ax = 0x0300;
    r.bx = static_cast<std::uint16_t>(page_ << 8);
    dos::quell_int10(&r);
    row_ = r.dx >> 8;
    column_ = r.dx & 0xFF;
    Regs a = NewRegs();
    a.ax = 0x0800;
    a.bx = static_cast<std::uint16_t>(page_ << 8);
    dos::quell_int10(&a);
    attribute_ = static_cast<std::uint8_t>(a.ax >> 8);
    if (row_ >= rows_ - 1) {  // on the bottom row: the whole screen scrolls once
      Scroll(rows_ - 1);
      row_ = rows_ - 2;
    }
  }
  ~Screen() { Place(); }

  void Write(const std::string& bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B) {
        i = Escape(bytes, i);
        continue;
      }
      if (c == '\r') {
        pending_wrap_ = false;
        column_ = 0;
        ++i;
        continue;
      }
      if (c == '\n') {
        pending_wrap_ = false;
        LineFeed();
        ++i;
        continue;
      }
      if (c == 7) {
        Regs r = NewRegs();
        r.ax = 0x0E07;
        r.bx = static_cast<std::uint16_t>(page_ << 8);
        dos::quell_int10(&r);
        ++i;
        continue;
      }
      if (c == 8) {
        pending_wrap_ = false;
        if (column_ > 0) --column_;
        ++i;
        continue;
      }
      if (pending_wrap_) {
        pending_wrap_ = false;
        column_ = 0;
        LineFeed();
      }
      // A run of one character goes out in one call.
      std::size_t run = 1;
      while (i + run < n && static_cast<unsigned char>(bytes[i + run]) == c &&
             static_cast<int>(run) < columns_ - column_)
        ++run;
      Place();
      Regs r = NewRegs();
      r.ax = static_cast<std::uint16_t>(0x0900 | c);
      r.bx = static_cast<std::uint16_t>((page_ << 8) | attribute_);
      r.cx = static_cast<std::uint16_t>(run);
      dos::quell_int10(&r);
      column_ += static_cast<int>(run);
      if (column_ >= columns_) {
        column_ = columns_ - 1;
        pending_wrap_ = true;
      }
      i += run;
    }
  }

 private:
  // ESC [ params final: a cursor position for H, anything else skipped.
  std::size_t Escape(const std::string& bytes, std::size_t i) {
    ++i;
    if (i >= bytes.size() || bytes[i] != '[') return i;
    ++i;
    int values[2] = {0, 0};
    int which = 0;
    while (i < bytes.size()) {
      const char c = bytes[i++];
      if (c >= '0' && c <= '9') {
        values[which] = values[which] * 10 + (c - '0');
      } else if (c == ';') {
        if (which < 1) ++which;
      } else {
        if (c == 'H' || c == 'f') {
          pending_wrap_ = false;
          row_ = values[0] > 0 ? values[0] - 1 : 0;
          column_ = values[1] > 0 ? values[1] - 1 : 0;
          if (row_ > rows_ - 1) row_ = rows_ - 1;
          if (column_ > columns_ - 1) column_ = columns_ - 1;
        }
        break;
      }
    }
    return i;
  }

  void LineFeed() {
    if (row_ < rows_ - 2) ++row_;
    else Scroll(rows_ - 2);
  }

  // Rows 0 to bottom move up one; the freed row takes the current colours.
  void Scroll(int bottom) {
    Regs r = NewRegs();
    r.ax = 0x0601;
    r.bx = static_cast<std::uint16_t>(attribute_ << 8);
    r.cx = 0;
    r.dx = static_cast<std::uint16_t>((bottom << 8) | (columns_ - 1));
    dos::quell_int10(&r);
  }

  void Place() {
    Regs r = NewRegs();
    r.ax = 0x0200;
    r.bx = static_cast<std::uint16_t>(page_ << 8);
    r.dx = static_cast<std::uint16_t>((row_ << 8) | column_);
    dos::quell_int10(&r);
  }

  int rows_, columns_;
  std::uint8_t page_ = 0, attribute_ = 7;
  int row_ = 0, column_ = 0;
  bool pending_wrap_ = false;
};

// --- the keyboard --------------------------------------------------------------

bool EnhancedKeyboard() { return (dos::quell_peek(0x40, 0x96) & 0x10) != 0; }

// The next key's word, if one waits (taken when take is set).
bool KeyWaiting(std::uint16_t& key, bool take) {
  const bool enhanced = EnhancedKeyboard();
  Regs r = NewRegs();
  r.ax = enhanced ? 0x1100 : 0x0100;
  dos::quell_int16(&r);
  if (r.Zero()) return false;
  key = r.ax;
  if (take) {
    Regs t = NewRegs();
    t.ax = enhanced ? 0x1000 : 0x0000;
    dos::quell_int16(&t);
  }
  return true;
}

void ThrowAwayKeys() {
  std::uint16_t key;
  while (KeyWaiting(key, true)) {
  }
  dos::quell_break_seen = 0;
}

class DosPlatform final : public Platform {
 public:
  std::vector<std::string> args;

  void Start() {
    // The command tail: the bytes after the program's name, up to the first
    // CR or NUL.
    const std::uint16_t psp = dos::quell_psp_segment;
    const unsigned length = dos::quell_peek(psp, 0x80);
    std::string tail;
    for (unsigned i = 0; i < length && i < 127; ++i) {
      const char c = static_cast<char>(dos::quell_peek(psp, static_cast<std::uint16_t>(0x81 + i)));
      if (c == '\r' || c == '\0') break;
      tail += c;
    }
    // The blank that the shell puts between the program's name and the tail
    // isn't the user's: "QUELL -h" is the words "-h".
    if (!tail.empty() && tail[0] == ' ') tail.erase(0, 1);
    if (!tail.empty()) args.push_back(tail);
    SetTransferArea();
    TakeVectors();
  }

  const std::vector<std::string>& Arguments() override { return args; }

  bool GetEnv(const std::string& name, std::string& value) override {
    const std::uint16_t env = PeekWord(dos::quell_psp_segment, 0x2C);
    if (env == 0) return false;
    // NAME=value entries, each ended by NUL, the block by an empty one.
    std::uint16_t at = 0;
    while (dos::quell_peek(env, at) != 0 && at < 0x7FFF) {
      std::size_t k = 0;
      while (k < name.size() && dos::quell_peek(env, static_cast<std::uint16_t>(at + k)) == static_cast<unsigned char>(name[k])) ++k;
      const bool match = k == name.size() && dos::quell_peek(env, static_cast<std::uint16_t>(at + k)) == '=';
      if (match) {
        value.clear();
        for (std::uint16_t p = static_cast<std::uint16_t>(at + k + 1); dos::quell_peek(env, p) != 0; ++p)
          value += static_cast<char>(dos::quell_peek(env, p));
        return true;
      }
      while (dos::quell_peek(env, at) != 0) ++at;
      ++at;
    }
    return false;
  }

  const HostPaths& Paths() override { return DosPaths(); }

  ErrorCode CurrentDirectory(std::string& path) override {
    Regs d = NewRegs();
    d.ax = 0x1900;
    dos::quell_int21(&d);
    return DirectoryOf(static_cast<char>('A' + (d.ax & 0xFF)), path);
  }

  ErrorCode DriveDirectory(char drive, std::string& path) override { return DirectoryOf(drive, path); }

  // The current directory of a drive, which DOS keeps for each one.
  static ErrorCode DirectoryOf(char drive, std::string& path) {
    char buffer[68];
    Regs r = NewRegs();
    r.ax = 0x4700;
    r.dx = static_cast<std::uint16_t>(drive - 'A' + 1);
    r.si = Near(buffer);
    if (Dos(r, IoCall::Probe)) return kDeviceUnavailable;  // the current directory can't be read
    buffer[64] = '\0';
    path = "/";
    path += drive;
    path += ':';
    if (buffer[0]) {
      path += '/';
      for (const char* p = buffer; *p; ++p) path += *p == '\\' ? '/' : *p;
    }
    return 0;
  }

  [[noreturn]] void Exit(int status) override {
    RestoreVectors();
    Regs r = NewRegs();
    r.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    for (;;) dos::quell_int21(&r);
  }

  ErrorCode Probe(const std::string& path, EntryInfo& info) override {
    info = EntryInfo{};
    const Native n = ToNative(path);
    if (!n.ok) return 0;
    if (n.root) {
      // A drive exists when DOS can tell its free space.
      Regs r = NewRegs();
      r.ax = 0x3600;
      r.dx = static_cast<std::uint16_t>((n.text[0] & 0xDF) - 'A' + 1);
      if (ErrorCode code = Dos(r, IoCall::Probe)) return code;
      if (r.ax == 0xFFFF) return 0;
      info.kind = EntryKind::Directory;
      info.mode = 0777;
      return 0;
    }
    Regs r = NewRegs();
    r.ax = 0x4E00;
    r.cx = kHidden | kSystem | kDirectory;
    r.dx = Near(n.text);
    if (ErrorCode code = Dos(r, IoCall::Probe)) {
      if (code == kFileNotFound || code == kPathNotFound || code == kDeviceUnavailable || code == kPathFileAccessError) return 0;  // simply not there
      return code;
    }
    const std::uint8_t a = g_find.attributes;
    if (a & kDirectory) info.kind = EntryKind::Directory;
    else if (a & (kHidden | kSystem | kVolume)) info.kind = EntryKind::Other;
    else info.kind = EntryKind::Regular;
    info.mode = (a & kReadOnly) ? 0444 : 0666;
    info.size = g_find.size;
    info.modified = {g_find.time, g_find.date};
    return 0;
  }

  ErrorCode ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    std::string pattern = path;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += "*.*";
    const Native n = ToNative(pattern);
    if (!n.ok) return kPathNotFound;
    Regs r = NewRegs();
    r.ax = 0x4E00;
    r.cx = kHidden | kSystem | kDirectory;
    r.dx = Near(n.text);
    for (ErrorCode code = Dos(r, IoCall::List);; code = Dos(r, IoCall::List)) {
      if (code) return code == kFileNotFound ? 0 : code;  // no (more) entries
      g_find.name[12] = '\0';
      if (std::strcmp(g_find.name, ".") != 0 && std::strcmp(g_find.name, "..") != 0) names.emplace_back(g_find.name);
      r = NewRegs();
      r.ax = 0x4F00;
    }
  }

  ErrorCode RealPath(const std::string& path, std::string& real) override {
    real = path;  // no links on DOS
    return 0;
  }

  ErrorCode OpenRead(const std::string& path, int& handle) override {
    const Native n = ToNative(path);
    if (!n.ok) return kFileNotFound;
    Regs r = NewRegs();
    r.ax = 0x3D00;  // read access, compatibility mode
    r.dx = Near(n.text);
    if (ErrorCode code = Dos(r, IoCall::Open)) return code;
    handle = r.ax;
    return 0;
  }

  ErrorCode OpenWrite(const std::string& path, WriteOpen how, std::uint32_t, int& handle) override {
    const Native n = ToNative(path);
    if (!n.ok) return how == WriteOpen::CreateNew ? kTooManyFiles : kFileNotFound;
    Regs r = NewRegs();
    if (how == WriteOpen::CreateNew) {
      r.ax = 0x5B00;  // create a new file: fails when it exists
      r.cx = 0;       // no attributes
    } else {
      r.ax = 0x3D01;  // write access, compatibility mode
    }
    r.dx = Near(n.text);
    if (ErrorCode code = Dos(r, how == WriteOpen::CreateNew ? IoCall::Create : IoCall::Open)) return code;
    handle = r.ax;
    return 0;
  }

  ErrorCode Read(int handle, void* buffer, std::size_t size, std::size_t& got) override {
    Regs r = NewRegs();
    r.ax = 0x3F00;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = static_cast<std::uint16_t>(size > 0xFFF0 ? 0xFFF0 : size);
    r.dx = Near(buffer);
    if (ErrorCode code = Dos(r, IoCall::Read)) return code;
    got = r.ax;
    return 0;
  }

  ErrorCode Write(int handle, const void* data, std::size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {  // a write of no bytes would cut the file: never made
      const std::uint16_t chunk = static_cast<std::uint16_t>(size > 0x8000 ? 0x8000 : size);
      Regs r = NewRegs();
      r.ax = 0x4000;
      r.bx = static_cast<std::uint16_t>(handle);
      r.cx = chunk;
      r.dx = Near(p);
      if (ErrorCode code = Dos(r, IoCall::Write)) return code;
      if (r.ax < chunk) return kDiskFull;
      p += chunk;
      size -= chunk;
    }
    return 0;
  }

  // The end of the file, asked of the handle (a seek to it), which then
  // goes back to the start.  DOS files end below 4 GiB.
  ErrorCode FileSize(int handle, std::uint64_t& size) override {
    Regs r = NewRegs();
    r.ax = 0x4202;
    r.bx = static_cast<std::uint16_t>(handle);
    if (ErrorCode code = Dos(r, IoCall::Read)) return code;
    size = (std::uint32_t{r.dx} << 16) | r.ax;
    r = NewRegs();
    r.ax = 0x4200;
    r.bx = static_cast<std::uint16_t>(handle);
    return Dos(r, IoCall::Read);
  }

  ErrorCode Truncate(int handle, std::size_t length) override {
    Regs s = NewRegs();
    s.ax = 0x4200;
    s.bx = static_cast<std::uint16_t>(handle);
    const std::uint32_t at = static_cast<std::uint32_t>(length);  // DOS files end below 4 GiB
    s.cx = static_cast<std::uint16_t>(at >> 16);
    s.dx = static_cast<std::uint16_t>(at);
    if (ErrorCode code = Dos(s, IoCall::Write)) return code;
    Regs w = NewRegs();  // a write of no bytes ends the file where it stands
    w.ax = 0x4000;
    w.bx = static_cast<std::uint16_t>(handle);
    return Dos(w, IoCall::Write);
  }

  ErrorCode Sync(int handle) override {
    Regs r = NewRegs();
    r.ax = 0x6800;  // commit (DOS 3.3)
    r.bx = static_cast<std::uint16_t>(handle);
    const ErrorCode code = Dos(r, IoCall::Sync);
    // An older DOS without the call: closing writes the buffers out anyway.
    if (code && r.Carry() && r.ax == 0x01) return 0;
    return code;
  }

  ErrorCode CopyOwnership(int, const std::string&, const EntryInfo&) override { return 0; }

  // Set through the handle: the close then writes this date and time into
  // the directory entry instead of the time of the last write.
  ErrorCode SetModifiedTime(int handle, const FileTime& time) override {
    Regs r = NewRegs();
    r.ax = 0x5701;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = time.time;
    r.dx = time.date;
    return Dos(r, IoCall::Write);
  }

  ErrorCode Close(int handle) override {
    Regs r = NewRegs();
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint16_t>(handle);
    return Dos(r, IoCall::Close);
  }

  // DOS renames onto no existing name (the store never asks it to: it
  // places new files in two steps).
  ErrorCode Rename(const std::string& from, const std::string& to) override {
    const Native a = ToNative(from), b = ToNative(to);
    if (!a.ok || !b.ok) return kFileNotFound;
    Regs r = NewRegs();
    r.ax = 0x5600;
    r.dx = Near(a.text);
    r.di = Near(b.text);
    return Dos(r, IoCall::Rename);
  }

  bool ReplacesInOneStep() override { return false; }

  ErrorCode Remove(const std::string& path) override {
    const Native n = ToNative(path);
    if (!n.ok) return kFileNotFound;
    Regs r = NewRegs();
    r.ax = 0x4100;
    r.dx = Near(n.text);
    return Dos(r, IoCall::Remove);
  }

  // Every buffer DOS holds goes to the disk (disk reset), so that one step
  // of placing a file is there before the next begins.
  ErrorCode SyncDirectory(const std::string&) override {
    Regs r = NewRegs();
    r.ax = 0x0D00;  // no carry of its own: only what the hardware reports
    dos::quell_critical_seen = 0;
    dos::quell_int21(&r);
    if (!dos::quell_critical_seen) return 0;
    dos::quell_critical_seen = 0;
    return MapCriticalError(dos::quell_critical_error, dos::quell_critical_extended);
  }

  long ProcessId() override { return dos::quell_psp_segment; }

  bool RoomForText(std::size_t bytes) override { return dos::LargestFreeBlock() >= bytes + kReserve; }

  int stdin_console_ = -1, stdout_console_ = -1;

  // A character device with the console bit for that direction: NUL, a
  // serial port and a file are all redirected.
  static bool Console(std::uint16_t handle, std::uint16_t bit) {
    Regs r = NewRegs();
    r.ax = 0x4400;
    r.bx = handle;
    dos::quell_int21(&r);
    return !r.Carry() && (r.dx & 0x80) && (r.dx & bit);
  }

  bool StdinIsTerminal() override {
    if (stdin_console_ < 0) stdin_console_ = Console(0, 0x01);
    return stdin_console_ == 1;
  }
  bool StdoutIsTerminal() override {
    if (stdout_console_ < 0) stdout_console_ = Console(1, 0x02);
    return stdout_console_ == 1;
  }

  ErrorCode WriteStdout(const std::string& bytes) override {
    if (!StdoutIsTerminal()) {
      int handle = 1;
      return Write(handle, bytes.data(), bytes.size());
    }
    Screen screen(TerminalRows(), TerminalColumns());
    screen.Write(bytes);
    return 0;
  }

  int TerminalRows() override {
    // EGA and later keep the last row's number; older cards have 25 rows.
    const unsigned last = dos::quell_peek(0x40, 0x84);
    return last >= 2 && last < 100 ? static_cast<int>(last) + 1 : 25;
  }

  int TerminalColumns() override {
    const unsigned columns = PeekWord(0x40, 0x4A);
    return columns >= 20 && columns <= 255 ? static_cast<int>(columns) : 80;
  }

  ErrorCode ReadStdinByte(unsigned char& byte) override {
    Regs r = NewRegs();
    r.ax = 0x3F00;
    r.bx = 0;
    r.cx = 1;
    r.dx = Near(&byte);
    if (ErrorCode code = Dos(r, IoCall::Read)) return code;
    return r.ax == 0 ? kInputPastEnd : 0;
  }

  ErrorCode WaitKey(bool flush_before, bool flush_after) override {
    if (flush_before) {
      Pause(300);
      ThrowAwayKeys();
    }
    for (;;) {
      std::uint16_t key;
      if (dos::quell_break_seen) {
        dos::quell_break_seen = 0;
        // Some BIOSes also put a word of zero in the buffer for it.
        if (KeyWaiting(key, false) && key == 0) KeyWaiting(key, true);
        break;
      }
      if (KeyWaiting(key, true)) break;
      dos::quell_halt();
    }
    if (flush_after) ThrowAwayKeys();
    return 0;
  }

  void Pause(int milliseconds) override {
    // The timer ticks 18.2 times a second.
    const std::uint32_t ticks = static_cast<std::uint32_t>(milliseconds) / 55 + 1;
    const std::uint32_t start = Ticks();
    while (Ticks() - start < ticks) dos::quell_halt();
  }
};

DosPlatform g_host;

}  // namespace

Platform* platform_detail::g_in_force = &g_host;

Platform& HostPlatform() { return g_host; }

// The editor's host form of a DOS path ("/C:/BBS/NODE1") as DOS writes
// it: "C:\BBS\NODE1".
std::string HostPathForPeople(const std::string& host) {
  std::string people;
  for (const char c : host)
    if (c != '/' || !people.empty()) people += c == '/' ? '\\' : c;
  return people;
}

void InitHostPlatform(int, char**) { g_host.Start(); }

// The start's way out should main ever return: through the platform's own
// end, which gives DOS back the interrupt vectors taken at the start (DOS
// restores 23h and 24h from the PSP, but never the BIOS's 1Bh).
extern "C" [[noreturn]] void quell_main_returned(int status) { g_host.Exit(status); }

void SetPlatform(Platform* platform) { platform_detail::g_in_force = platform ? platform : &g_host; }

}  // namespace quell
