// The real platform on Windows, built on the Win32 API.
//
// Paths travel through the editor as host paths of the form "/C:/DIR/NAME"
// (see win32_platform.h) and reach Windows as wide strings, so that any name
// the disk holds can be named.  Drive letters, letter case, attributes and
// sharing are Windows' own; the layer only turns its answers into the
// editor's terms.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win_errors.h"

namespace quell::win32 {
namespace {

FaultFilter g_filter;

// Asks the fault filter about a call; true (with the error set) when it is
// to fail.
bool Injected(const char* call, const std::wstring& path) {
  if (!g_filter) return false;
  const unsigned long error = g_filter(call, path);
  if (error == 0) return false;
  SetLastError(static_cast<DWORD>(error));
  return true;
}

// GetFinalPathNameByHandleW came with Vista; on XP it is looked up in vain
// and the answer is ERROR_CALL_NOT_IMPLEMENTED (XP has no symbolic links to
// files, so callers fall back to the path as it stands).
DWORD FinalPathOfHandle(HANDLE h, wchar_t* buffer, DWORD size) {
  using Lookup = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  static const Lookup lookup = [] {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC proc = kernel ? GetProcAddress(kernel, "GetFinalPathNameByHandleW") : nullptr;
    // Through a plain function pointer type: the cast between function types
    // is what GetProcAddress is for.
    return reinterpret_cast<Lookup>(reinterpret_cast<void (*)()>(proc));
  }();
  if (!lookup) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  return lookup(h, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
}

// The code page of the bytes of a Text: the console's, else the OEM one.
UINT TextCodePage() {
  const UINT cp = GetConsoleOutputCP();
  return cp ? cp : CP_OEMCP;
}

}  // namespace

void SetFaultFilter(FaultFilter filter) { g_filter = std::move(filter); }

std::wstring Widen(const std::string& bytes) {
  if (bytes.empty()) return {};
  const UINT cp = TextCodePage();
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(cp, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(cp, 0, bytes.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const UINT cp = TextCodePage();
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(cp, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(cp, 0, wide.data(), size, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

std::wstring NativePath(const std::string& host) {
  std::string rest = host;
  while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
  std::wstring out;
  if (rest.size() >= 2 && rest[1] == ':') {
    out = Widen(rest.substr(0, 2)) + L"\\";
    rest.erase(0, 2);
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  } else {
    // No drive: the root of the current directory's drive.
    wchar_t cwd[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    out = n >= 2 && n < MAX_PATH && cwd[1] == L':' ? std::wstring(cwd, 2) + L"\\" : L"\\";
  }
  for (wchar_t c : Widen(rest)) out += c == L'/' ? L'\\' : c;
  // Past the classic limit only the "\\?\" form reaches the file.
  if (out.size() >= MAX_PATH - 12) out = L"\\\\?\\" + out;
  return out;
}

std::string HostPathFromNative(const std::wstring& native) {
  std::wstring path = native;
  if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
  std::string bytes = Narrow(path);
  for (char& c : bytes)
    if (c == '\\') c = '/';
  while (bytes.size() > 2 && bytes.back() == '/') bytes.pop_back();
  return "/" + bytes;
}

}  // namespace quell::win32

namespace quell {
namespace {

using win32::Injected;
using win32::NativePath;

// Windows handles behind the small integers the interface hands out.
std::vector<HANDLE> g_handles;

int AddHandle(HANDLE h) {
  for (std::size_t i = 0; i < g_handles.size(); ++i)
    if (g_handles[i] == INVALID_HANDLE_VALUE) {
      g_handles[i] = h;
      return static_cast<int>(i);
    }
  g_handles.push_back(h);
  return static_cast<int>(g_handles.size() - 1);
}

HANDLE GetHandle(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= g_handles.size()) return INVALID_HANDLE_VALUE;
  return g_handles[static_cast<std::size_t>(handle)];
}

ErrorCode LastError(IoCall call) { return MapWinError(GetLastError(), call); }

// A FILETIME (100 ns ticks since 1601) as the logic carries it.
FileTime TimeOf(const FILETIME& t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return {static_cast<std::int64_t>(ticks / 10000000u), static_cast<std::uint32_t>(ticks % 10000000u), true};
}

// Names that Windows takes for a device in every directory.
bool IsDeviceName(const std::wstring& path) {
  std::size_t start = path.find_last_of(L"\\/");
  start = start == std::wstring::npos ? 0 : start + 1;
  std::wstring base = path.substr(start, path.find(L'.', start) - start);
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CLOCK$") return true;
  return base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0) && base[3] >= L'1' &&
         base[3] <= L'9';
}

bool IsConsole(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

ErrorCode WriteHandle(HANDLE h, const char* p, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(h, p, chunk, &done, nullptr)) return LastError(IoCall::Write);
    if (done == 0) return kDiskFull;
    p += done;
    size -= done;
  }
  return 0;
}

// Console output keeps the bottom row of the window out of the text area, as
// on a DOS screen: a line feed on the row above it, or text running past that
// row's end, scrolls only the rows above the bottom one.  As on a terminal, a
// row filled to its last column wraps only when more text follows, so a
// full-width row of blanks moves nothing.
class ConsoleWriter {
 public:
  explicit ConsoleWriter(HANDLE out) : out_(out) {
    ok_ = GetConsoleScreenBufferInfo(out, &info_) != 0;
    text_area_ = ok_ && info_.srWindow.Bottom - info_.srWindow.Top + 1 >= 3;
    if (!text_area_) return;
    // A cursor on the bottom row first moves off it: the whole window
    // scrolls once.
    if (info_.dwCursorPosition.Y == info_.srWindow.Bottom) {
      Scroll(info_.srWindow.Top, info_.srWindow.Bottom);
      Move(info_.dwCursorPosition.X, static_cast<SHORT>(info_.srWindow.Bottom - 1));
    }
  }

  void MoveTo(int row, int column) {
    pending_wrap_ = false;
    if (!ok_) return;
    Move(static_cast<SHORT>(info_.srWindow.Left + column - 1), static_cast<SHORT>(info_.srWindow.Top + row - 1));
  }

  void Text(const char* p, std::size_t size) {
    if (!text_area_) {
      Raw(p, size);
      return;
    }
    while (size > 0) {
      if (*p == '\r') {
        pending_wrap_ = false;
        Refresh();
        Move(0, info_.dwCursorPosition.Y);
        ++p, --size;
        continue;
      }
      if (*p == '\n') {
        pending_wrap_ = false;
        LineFeed();
        ++p, --size;
        continue;
      }
      if (static_cast<unsigned char>(*p) < 0x20) {  // the bell and the like
        Raw(p, 1);
        ++p, --size;
        continue;
      }
      if (pending_wrap_) {
        pending_wrap_ = false;
        LineFeed();
      }
      Refresh();
      const std::size_t room = static_cast<std::size_t>(info_.dwSize.X - info_.dwCursorPosition.X);
      std::size_t run = 0;
      while (run < size && run < room && static_cast<unsigned char>(p[run]) >= 0x20) ++run;
      const SHORT row = info_.dwCursorPosition.Y;
      Raw(p, run);
      if (run == room) {  // the row is full: the cursor waits on its last cell
        Move(static_cast<SHORT>(info_.dwSize.X - 1), row);
        pending_wrap_ = true;
      }
      p += run;
      size -= run;
    }
  }

 private:
  void Raw(const char* p, std::size_t size) {
    DWORD done = 0;
    if (size) WriteConsoleA(out_, p, static_cast<DWORD>(size), &done, nullptr);
  }
  void Refresh() { GetConsoleScreenBufferInfo(out_, &info_); }
  void Move(SHORT x, SHORT y) {
    SetConsoleCursorPosition(out_, COORD{x, y});
    Refresh();
  }
  // Moves the rows below first up to last up by one; last is left blank in
  // the current attributes.
  void Scroll(SHORT first, SHORT last) {
    Refresh();
    SMALL_RECT rows{0, static_cast<SHORT>(first + 1), static_cast<SHORT>(info_.dwSize.X - 1), last};
    SMALL_RECT clip{0, first, static_cast<SHORT>(info_.dwSize.X - 1), last};
    CHAR_INFO fill;
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = info_.wAttributes;
    ScrollConsoleScreenBufferW(out_, &rows, &clip, COORD{0, first}, &fill);
  }
  void LineFeed() {
    Refresh();
    const SHORT top = info_.srWindow.Top;
    const SHORT last = static_cast<SHORT>(info_.srWindow.Bottom - 1);
    const SHORT y = info_.dwCursorPosition.Y;
    if (y == last || y > info_.srWindow.Bottom) {
      Scroll(top, last);
      Move(0, last);
    } else if (y < top) {
      Raw("\n", 1);
    } else {
      Move(0, static_cast<SHORT>(y + 1));
    }
  }

  HANDLE out_;
  CONSOLE_SCREEN_BUFFER_INFO info_{};
  bool ok_ = false;
  bool text_area_ = false;
  static bool pending_wrap_;
};
bool ConsoleWriter::pending_wrap_ = false;

// Console output: the cursor moves that the screen code writes
// (ESC [ row ; col H) become console cursor positions within the window, and
// everything else is written as text in the current attributes.
void WriteConsoleBytes(HANDLE out, const std::string& bytes) {
  ConsoleWriter writer(out);
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t esc = bytes.find('\x1b', i);
    if (esc == std::string::npos) esc = bytes.size();
    if (esc > i) {
      writer.Text(bytes.data() + i, esc - i);
      i = esc;
      continue;
    }
    // A cursor position: ESC [ [row [; col]] H.
    std::size_t j = i + 1;
    int values[2] = {1, 1};
    int which = 0;
    bool ok = j < bytes.size() && bytes[j] == '[';
    if (ok) {
      ++j;
      int value = 0;
      bool any = false;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
        if (bytes[j] == ';') {
          if (which < 2) values[which] = any ? value : 1;
          ++which;
          value = 0;
          any = false;
        } else {
          value = value * 10 + (bytes[j] - '0');
          any = true;
        }
        ++j;
      }
      if (which < 2 && any) values[which] = value;
      ok = j < bytes.size() && bytes[j] == 'H';
    }
    if (!ok) {  // not ours: shown as it is
      DWORD done = 0;
      WriteConsoleA(out, bytes.data() + i, 1, &done, nullptr);
      ++i;
      continue;
    }
    writer.MoveTo(values[0], values[1]);
    i = j + 1;
  }
}

class Win32Platform final : public Platform {
 public:
  std::vector<std::string> args;
  std::string cwd_;

  const std::vector<std::string>& Arguments() override { return args; }

  bool GetEnv(const std::string& name, std::string& value) override {
    // Windows' own lookup ignores case; the name must match exactly here.
    const std::wstring wanted = win32::Widen(name) + L"=";
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return false;
    bool found = false;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      if (wcsncmp(entry, wanted.c_str(), wanted.size()) == 0) {
        value = win32::Narrow(entry + wanted.size());
        found = true;
        break;
      }
    }
    FreeEnvironmentStringsW(block);
    return found;
  }

  const HostPaths& Paths() override { return Win32Paths(); }

  ErrorCode CurrentDirectory(std::string& path) override {
    if (cwd_.empty()) {
      const DWORD n = GetCurrentDirectoryW(0, nullptr);
      std::wstring buffer(n, L'\0');
      const DWORD got = n ? GetCurrentDirectoryW(n, buffer.data()) : 0;
      if (got == 0 || got >= n) return kDeviceUnavailable;
      buffer.resize(got);
      cwd_ = win32::HostPathFromNative(buffer);
    }
    path = cwd_;
    return 0;
  }

  [[noreturn]] void Exit(int status) override { ExitProcess(static_cast<UINT>(status & 0xFF)); }

  ErrorCode Probe(const std::string& path, EntryInfo& info) override {
    info = EntryInfo{};
    const std::wstring native = NativePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (Injected("GetFileAttributes", native) || !GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME) return 0;
      const ErrorCode code = MapWinError(error, IoCall::Probe);
      // Not there, not reachable or not allowed to look: simply missing.
      if (IsNotThere(code) || code == kBadFileName) return 0;
      return code;
    }
    const DWORD a = data.dwFileAttributes;
    info.symlink = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (a & FILE_ATTRIBUTE_DIRECTORY) info.kind = EntryKind::Directory;
    // Hidden and system files, and devices, are never plain files.
    else if ((a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE)) || IsDeviceName(native))
      info.kind = EntryKind::Other;
    else info.kind = EntryKind::Regular;
    // The read-only attribute is a file without write bits.
    info.mode = (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.modified = TimeOf(data.ftLastWriteTime);
    if (info.kind == EntryKind::Regular) {
      // Several names for one file: a replacement would split them.
      HANDLE h = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION bh;
        if (GetFileInformationByHandle(h, &bh)) info.links = bh.nNumberOfLinks ? bh.nNumberOfLinks : 1;
        CloseHandle(h);
      }
    }
    return 0;
  }

  ErrorCode ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    std::wstring pattern = NativePath(path);
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE h = Injected("FindFirstFile", pattern) ? INVALID_HANDLE_VALUE
                                                   : FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return 0;  // an empty drive
      return LastError(IoCall::List);
    }
    do {
      const std::wstring n = found.cFileName;
      if (n != L"." && n != L"..") names.push_back(win32::Narrow(n));
    } while (FindNextFileW(h, &found));
    const DWORD error = GetLastError();
    FindClose(h);
    return error == ERROR_NO_MORE_FILES ? 0 : MapWinError(error, IoCall::List);
  }

  ErrorCode RealPath(const std::string& path, std::string& real) override {
    const std::wstring native = NativePath(path);
    HANDLE h = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError(IoCall::Open);
    wchar_t buffer[32768];
    const DWORD n = win32::FinalPathOfHandle(h, buffer, 32768);
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (n == 0 || n >= 32768) return MapWinError(error, IoCall::Open);
    real = win32::HostPathFromNative(std::wstring(buffer, n));
    return 0;
  }

  ErrorCode OpenRead(const std::string& path, int& handle) override {
    const std::wstring native = NativePath(path);
    HANDLE h = Injected("OpenRead", native)
                   ? INVALID_HANDLE_VALUE
                   : CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError(IoCall::Open);
    handle = AddHandle(h);
    return 0;
  }

  ErrorCode OpenWrite(const std::string& path, WriteOpen how, std::uint32_t, int& handle) override {
    const std::wstring native = NativePath(path);
    const bool create = how == WriteOpen::CreateNew;
    HANDLE h = Injected(create ? "Create" : "OpenWrite", native)
                   ? INVALID_HANDLE_VALUE
                   : CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError(create ? IoCall::Create : IoCall::Open);
    if (!create && GetFileType(h) != FILE_TYPE_DISK) {  // a device opened by its name
      CloseHandle(h);
      return kPathFileAccessError;
    }
    handle = AddHandle(h);
    return 0;
  }

  // The name itself is opened (a reparse point is not followed), and the
  // handle tells what it is: a plain file's links and identity, or a link.
  // Files have no owners here, so a link is followed as the path calls
  // follow it; what the run then checks is the file that was opened.
  ErrorCode OpenAt(int dir, const std::string& name, const std::string& path, OpenFor how, std::uint32_t mode,
                   int& handle, EntryInfo& opened, std::string& link) override {
    if (how == OpenFor::CreateNew) return Platform::OpenAt(dir, name, path, how, mode, handle, opened, link);
    link.clear();
    opened = EntryInfo{};
    const std::wstring native = NativePath(path);
    const bool read = how == OpenFor::Read;
    HANDLE h = Injected(read ? "OpenRead" : "OpenWrite", native)
                   ? INVALID_HANDLE_VALUE
                   : CreateFileW(native.c_str(), read ? GENERIC_READ : GENERIC_WRITE,
                                 read ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 (read ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError(IoCall::Open);
    BY_HANDLE_FILE_INFORMATION bh;
    if (!GetFileInformationByHandle(h, &bh)) {
      const DWORD error = GetLastError();
      CloseHandle(h);
      return MapWinError(error, IoCall::Open);
    }
    if (bh.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link: the file it leads to, opened as the path calls open it.
      CloseHandle(h);
      const ErrorCode code = read ? OpenRead(path, handle) : OpenWrite(path, WriteOpen::Existing, mode, handle);
      if (code) return code;
      opened.kind = EntryKind::Regular;
      opened.symlink = true;
      return 0;
    }
    if ((bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return kPathFileAccessError;  // a directory or a device is no file to read or rewrite
    }
    opened.kind = EntryKind::Regular;
    opened.mode = (bh.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    opened.links = bh.nNumberOfLinks ? bh.nNumberOfLinks : 1;
    opened.size = (static_cast<std::uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
    opened.modified = TimeOf(bh.ftLastWriteTime);
    opened.device = bh.dwVolumeSerialNumber;
    opened.inode = (static_cast<std::uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
    handle = AddHandle(h);
    return 0;
  }

  ErrorCode Read(int handle, void* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    DWORD done = 0;
    const DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (Injected("ReadFile", L"") || !ReadFile(GetHandle(handle), buffer, want, &done, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
      return LastError(IoCall::Read);
    }
    got = done;
    return 0;
  }

  ErrorCode FileSize(int handle, std::uint64_t& size) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(GetHandle(handle), &info)) return LastError(IoCall::Read);
    size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return 0;
  }

  ErrorCode Write(int handle, const void* data, std::size_t size) override {
    if (Injected("WriteFile", L"")) return LastError(IoCall::Write);
    return WriteHandle(GetHandle(handle), static_cast<const char*>(data), size);
  }

  ErrorCode Truncate(int handle, std::size_t length) override {
    HANDLE h = GetHandle(handle);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return LastError(IoCall::Write);
    return 0;
  }

  // The allocation grows to the new size; the end of the file stays where it
  // is, so the old content reads as before until it is overwritten.  A file
  // already that long has the room (a smaller allocation would cut it).
  ErrorCode Reserve(int handle, std::size_t size, bool& reserved) override {
    reserved = false;
    const SetInfo set = SetInfoCall();
    if (!set) return 0;  // Windows XP: the old order
    HANDLE h = GetHandle(handle);
    BY_HANDLE_FILE_INFORMATION now;
    if (!GetFileInformationByHandle(h, &now)) return LastError(IoCall::Write);
    const std::uint64_t length = (static_cast<std::uint64_t>(now.nFileSizeHigh) << 32) | now.nFileSizeLow;
    reserved = true;
    if (length >= size) return 0;
    AllocationInfo room;
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (!Injected("SetFileInformationByHandle", L"") && set(h, kFileAllocationInfo, &room, sizeof room)) return 0;
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_CALL_NOT_IMPLEMENTED) {
      reserved = false;
      return 0;
    }
    return MapWinError(error, IoCall::Write);
  }

  // SetFileInformationByHandle came with Vista: looked up, not imported,
  // with its types, which the XP headers in force don't declare.
  struct AllocationInfo {
    LARGE_INTEGER AllocationSize;
  };
  static constexpr int kFileAllocationInfo = 5;  // in FILE_INFO_BY_HANDLE_CLASS
  using SetInfo = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
  static SetInfo SetInfoCall() {
    static const SetInfo call = [] {
      const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
      const FARPROC proc = kernel ? GetProcAddress(kernel, "SetFileInformationByHandle") : nullptr;
      return reinterpret_cast<SetInfo>(reinterpret_cast<void (*)()>(proc));
    }();
    return call;
  }

  ErrorCode Sync(int handle) override {
    if (Injected("FlushFileBuffers", L"") || !FlushFileBuffers(GetHandle(handle))) {
      if (GetLastError() == ERROR_INVALID_HANDLE || GetLastError() == ERROR_INVALID_FUNCTION) return 0;
      return LastError(IoCall::Sync);
    }
    return 0;
  }

  // The last-write time alone: the creation and access times stay as the
  // host keeps them.
  ErrorCode SetModifiedTime(int handle, const FileTime& time) override {
    const std::uint64_t ticks = static_cast<std::uint64_t>(time.seconds) * 10000000u + time.fraction;
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(ticks);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    if (Injected("SetFileTime", L"") || !SetFileTime(GetHandle(handle), nullptr, nullptr, &written))
      return LastError(IoCall::Write);
    return 0;
  }

  // ReplaceFile carries the attributes, the security and the times of the
  // original over to the new file; nothing to copy beforehand.  (Where it
  // can't, Rename copies the access rights itself.)
  ErrorCode CopyOwnership(int, const std::string&, const EntryInfo&) override { return 0; }

  ErrorCode Close(int handle) override {
    HANDLE h = GetHandle(handle);
    if (h == INVALID_HANDLE_VALUE) return 0;
    g_handles[static_cast<std::size_t>(handle)] = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return LastError(IoCall::Close);
    return 0;
  }

  ErrorCode Rename(const std::string& from, const std::string& to) override {
    const std::wstring source = NativePath(from);
    std::wstring target = NativePath(to);
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // The original keeps its own spelling: a BBS that wrote door.sys finds
      // door.sys again, not the name as the editor spells it.
      WIN32_FIND_DATAW found;
      HANDLE f = FindFirstFileW(target.c_str(), &found);
      if (f != INVALID_HANDLE_VALUE) {
        FindClose(f);
        const std::size_t slash = target.find_last_of(L'\\');
        target = target.substr(0, slash + 1) + found.cFileName;
      }
      if (!Injected("ReplaceFile", target) &&
          ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return 0;
      const DWORD error = GetLastError();
      // Where the file system can't replace (no support, or the old one
      // couldn't be moved aside), a plain move over it does the job.
      if (error != ERROR_UNABLE_TO_REMOVE_REPLACED && error != ERROR_INVALID_FUNCTION &&
          error != ERROR_NOT_SUPPORTED && error != ERROR_CALL_NOT_IMPLEMENTED &&
          error != ERROR_INVALID_PARAMETER)
        return MapWinError(error, IoCall::Rename);
    }
    // A plain move takes the new file's own access rights along: the
    // original's go onto it first, or the original stays.
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
      if (ErrorCode code = CopyAccessRights(target, source)) return code;
    if (Injected("MoveFileEx", target) ||
        !MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return LastError(IoCall::Rename);
    return 0;
  }

  // The access list (DACL) of `from` onto `to`; nothing where the file
  // system keeps none.
  static ErrorCode CopyAccessRights(const std::wstring& from, const std::wstring& to) {
    constexpr SECURITY_INFORMATION kWhat = DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    std::string descriptor;
    bool done = !Injected("GetFileSecurity", from) && GetFileSecurityW(from.c_str(), kWhat, nullptr, 0, &size);
    if (!done && GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
      descriptor.assign(size, '\0');
      done = GetFileSecurityW(from.c_str(), kWhat, descriptor.data(), size, &size) &&
             !Injected("SetFileSecurity", to) && SetFileSecurityW(to.c_str(), kWhat, descriptor.data());
    }
    if (done) return 0;
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return 0;
    return MapWinError(error, IoCall::Rename);
  }

  ErrorCode PlaceNew(const std::string& from, const std::string& to, bool& placed) override {
    placed = false;
    const std::wstring source = NativePath(from);
    const std::wstring target = NativePath(to);
    // Without MOVEFILE_REPLACE_EXISTING the move never goes over a file.
    if (!Injected("MoveFileEx", target) && MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      placed = true;
      return 0;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return 0;
    return MapWinError(error, IoCall::Rename);
  }

  // A named mutex per directory: no file appears for it, and Windows lets
  // go of it when the process ends, however it ends.  The name comes from
  // the directory's final path, upper-cased, so that every way of naming
  // the directory meets the same mutex; a hash keeps the name short and
  // free of backslashes.
  ErrorCode TryLockDirectory(const std::string& path, LockState& state, int& handle) override {
    state = LockState::Unsupported;
    handle = -1;
    const std::wstring native = NativePath(path);
    HANDLE dir = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return 0;  // the loads that follow find out why
    std::wstring final_path(32768, L'\0');
    DWORD n = win32::FinalPathOfHandle(dir, final_path.data(), 32768);
    // Windows XP has no final paths (nor symbolic links): the full path.
    if (n == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
      n = GetFullPathNameW(native.c_str(), 32768, final_path.data(), nullptr);
    CloseHandle(dir);
    if (n == 0 || n >= 32768) return 0;
    final_path.resize(n);
    CharUpperBuffW(final_path.data(), n);
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a over the UTF-16 units
    for (wchar_t c : final_path) {
      hash ^= static_cast<std::uint16_t>(c);
      hash *= 1099511628211ULL;
    }
    std::wstring name = L"Global\\quell-";
    for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xF];

    // Open to every user: a run of another account must meet the same lock.
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    HANDLE mutex = Injected("CreateMutex", name) ? nullptr : CreateMutexW(&sa, FALSE, name.c_str());
    if (!mutex && GetLastError() == ERROR_ACCESS_DENIED) mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!mutex) return 0;  // no such object here: the run goes on without a lock
    switch (WaitForSingleObject(mutex, 0)) {
      case WAIT_OBJECT_0:
      case WAIT_ABANDONED:  // its holder ended without letting go
        state = LockState::Taken;
        handle = AddHandle(mutex);
        return 0;
      case WAIT_TIMEOUT:
        CloseHandle(mutex);
        state = LockState::Busy;
        return 0;
      default: {
        const DWORD error = GetLastError();
        CloseHandle(mutex);
        return MapWinError(error, IoCall::Lock);
      }
    }
  }

  void UnlockDirectory(int handle) override {
    HANDLE h = GetHandle(handle);
    if (h == INVALID_HANDLE_VALUE) return;
    g_handles[static_cast<std::size_t>(handle)] = INVALID_HANDLE_VALUE;
    ReleaseMutex(h);
    CloseHandle(h);
  }

  ErrorCode Remove(const std::string& path) override {
    const std::wstring native = NativePath(path);
    if (Injected("DeleteFile", native) || !DeleteFileW(native.c_str())) return LastError(IoCall::Remove);
    return 0;
  }

  // Windows writes a rename through to the directory itself (and
  // MOVEFILE_WRITE_THROUGH asks for it); a directory can't be flushed
  // without administrator rights.
  ErrorCode SyncDirectory(const std::string&) override { return 0; }

  // The bytes this user may still take there (quotas counted); the
  // clusters stay untold, so a file is counted by its bytes.
  ErrorCode FreeSpace(const std::string& directory, std::uint64_t& bytes, std::uint64_t& block,
                      bool& known) override {
    ULARGE_INTEGER available;
    known = GetDiskFreeSpaceExW(NativePath(directory).c_str(), &available, nullptr, nullptr) != 0;
    bytes = known ? available.QuadPart : 0;
    block = 1;
    return 0;
  }

  long ProcessId() override { return static_cast<long>(GetCurrentProcessId()); }

  bool StdinIsTerminal() override { return IsConsole(STD_INPUT_HANDLE); }
  bool StdoutIsTerminal() override { return IsConsole(STD_OUTPUT_HANDLE); }

  ErrorCode WriteStdout(const std::string& bytes) override {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return 0;
    if (IsConsole(STD_OUTPUT_HANDLE)) {
      WriteConsoleBytes(out, bytes);
      return 0;
    }
    return WriteHandle(out, bytes.data(), bytes.size());
  }

  int TerminalRows() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
      const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
      if (rows > 1) return rows;
    }
    return 0;  // not told
  }

  int TerminalColumns() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
      const int columns = info.srWindow.Right - info.srWindow.Left + 1;
      if (columns > 0) return columns;
    }
    return 80;
  }

  ErrorCode ReadStdinByte(unsigned char& byte) override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE || in == nullptr) return kInputPastEnd;
    DWORD done = 0;
    if (!ReadFile(in, &byte, 1, &done, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return kInputPastEnd;
      return MapWinError(error, IoCall::Read);
    }
    return done == 0 ? kInputPastEnd : 0;
  }

  ErrorCode WaitKey(bool flush_before, bool flush_after) override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (!GetConsoleMode(in, &mode)) {
      unsigned char b;
      return ReadStdinByte(b);
    }
    // No echo, no line editing, and Ctrl-C is a key like any other.
    SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT));
    if (flush_before) {
      // The short pause comes with echo already off, so keys typed in it
      // never show before they are thrown away.
      Pause(300);
      FlushConsoleInputBuffer(in);
    }
    ErrorCode code = 0;
    for (;;) {
      INPUT_RECORD record;
      DWORD got = 0;
      if (!ReadConsoleInputW(in, &record, 1, &got)) {
        code = LastError(IoCall::Read);
        break;
      }
      if (got == 0 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
      // A key-down record is one key, extended keys included; modifier keys
      // pressed alone are no key.
      switch (record.Event.KeyEvent.wVirtualKeyCode) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_LMENU:
        case VK_RMENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
          continue;
        default:
          break;
      }
      break;
    }
    if (flush_after) FlushConsoleInputBuffer(in);
    SetConsoleMode(in, mode);
    return code;
  }

  void Pause(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0)); }

  bool StderrTakesDiagnostics() override {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == INVALID_HANDLE_VALUE || err == nullptr) return false;
    // A console, or NUL (a character device that is no console).
    return GetFileType(err) != FILE_TYPE_CHAR;
  }

  void WriteStderrLine(std::string_view line) override {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == INVALID_HANDLE_VALUE || err == nullptr) return;
    std::string out(line);
    out += "\r\n";
    WriteHandle(err, out.data(), out.size());  // nothing to do about a failure
  }
};

// A standard handle that is missing or closed is opened onto NUL, so that
// console output and reports always have somewhere to go.
void OpenClosedStandardHandles() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      SetLastError(NO_ERROR);
      if (GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR) continue;
    }
    HANDLE null = CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
  }
}

Win32Platform g_host;
Win32Platform& Host() { return g_host; }

}  // namespace

Platform* platform_detail::g_in_force = &g_host;

Platform& HostPlatform() { return Host(); }

void InitHostPlatform(int, char**) {
  OpenClosedStandardHandles();
  // A drive that is not ready fails the call with its error; Windows must
  // never stop the run with an "abort, retry, fail" box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  // The arguments as Windows has them, in UTF-16, not through the ANSI code
  // page the C runtime would use.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  Host().args.clear();
  for (int i = 1; wide && i < count; ++i) Host().args.push_back(win32::Narrow(wide[i]));
  if (wide) LocalFree(wide);
}

void SetPlatform(Platform* platform) { platform_detail::g_in_force = platform ? platform : &g_host; }

std::string HostPathForPeople(const std::string& host) {
  std::wstring native = win32::NativePath(host);
  if (native.rfind(L"\\\\?\\", 0) == 0) native.erase(0, 4);
  return win32::Narrow(native);
}

}  // namespace quell
