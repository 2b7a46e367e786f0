// The Windows platform layer under the editor's own file operations: real
// Windows behaviour where Wine has it (sharing, locks, attributes, letter
// case) and the fault seam where it has not (write-protect, drive not ready,
// write faults).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <sddl.h>
// The editor has a DeleteFile of its own.
#undef DeleteFile

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "console/failure.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win_errors.h"
#include "store/channels.h"
#include "store/dir_lock.h"
#include "store/drop_directory.h"
#include "store/paths.h"
#include "test_platform.h"

namespace {

using quell::ErrorCode;
using quell::IoCall;
namespace win32 = quell::win32;

using quell::testing::ProcessEnded;

// The tests' platform over the real Windows one, with the real environment
// and arguments, and the current directory asked anew on every call.
class Harness final : public quell::testing::TestPlatform {
 public:
  ~Harness() override {
    // A test that ended in a failure may leave channels open.
    win32::SetFaultFilter(nullptr);
    quell::testing::RunToEnd([] { quell::CloseAllFiles(); });
    win32::SetFaultFilter(nullptr);
  }

  const std::vector<std::string>& Arguments() override { return host_.Arguments(); }
  bool GetEnv(const std::string& n, std::string& v) override { return host_.GetEnv(n, v); }
  // The real platform asks once per run; tests move between directories.
  ErrorCode CurrentDirectory(std::string& p) override {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
    if (n == 0 || n >= MAX_PATH) return 68;
    p = win32::HostPathFromNative(std::wstring(buffer, n));
    return 0;
  }
};

// A fresh directory under Windows' temporary directory.
class Scratch {
 public:
  Scratch() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    for (int i = 0;; ++i) {
      dir_ = std::wstring(base) + L"quell-w32-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(i);
      if (CreateDirectoryW(dir_.c_str(), nullptr)) break;
    }
  }
  ~Scratch() {
    WIN32_FIND_DATAW f;
    HANDLE h = FindFirstFileW((dir_ + L"\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring n = f.cFileName;
        if (n == L"." || n == L"..") continue;
        SetFileAttributesW((dir_ + L"\\" + n).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((dir_ + L"\\" + n).c_str());
      } while (FindNextFileW(h, &f));
      FindClose(h);
    }
    RemoveDirectoryW(dir_.c_str());
  }
  std::wstring Native(const std::wstring& name) const { return dir_ + L"\\" + name; }
  // The DOS path the editor is given.
  std::string Dos(const std::string& name) const { return win32::Narrow(dir_) + "\\" + name; }
  void Write(const std::wstring& name, const std::string& bytes) const {
    HANDLE h = CreateFileW(Native(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
  }
  std::string Read(const std::wstring& name) const {
    HANDLE h = CreateFileW(Native(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
  }
  // Every name in the directory, as the disk spells it.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW f;
    HANDLE h = FindFirstFileW((dir_ + L"\\*").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring n = f.cFileName;
      if (n != L"." && n != L"..") names.push_back(win32::Narrow(n));
    } while (FindNextFileW(h, &f));
    FindClose(h);
    return names;
  }

 private:
  std::wstring dir_;
};

// Runs fn; returns the status the run ended with, or -1 when it went on.
int Status(Harness& h, const std::function<void()>& fn) {
  quell::ResetFailureState();
  h.stdout_bytes.clear();
  try {
    fn();
  } catch (const ProcessEnded& e) {
    return e.status;
  }
  return -1;
}

// The untrapped report names the failure by its text.
::testing::AssertionResult FailedWith(const Harness& h, ErrorCode code) {
  if (h.stdout_bytes.find(quell::FailureText(code)) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected \"" << quell::FailureText(code) << "\", output was: " << h.stdout_bytes;
}

void SaveLines(const std::string& path, const std::vector<std::string>& lines) {
  quell::OpenForWriting(path, 1);
  for (const std::string& line : lines) quell::WriteTextLine(1, line);
  quell::CloseFile(1);
}

TEST(WinErrorTable, CodesForWindowsErrors) {
  struct Row {
    unsigned long error;
    IoCall call;
    ErrorCode code;
  };
  const Row rows[] = {
      {ERROR_SHARING_VIOLATION, IoCall::Open, 70}, {ERROR_LOCK_VIOLATION, IoCall::Read, 70},
      {ERROR_WRITE_PROTECT, IoCall::Create, 70},   {ERROR_NOT_READY, IoCall::Probe, 71},
      {ERROR_BAD_UNIT, IoCall::Open, 68},          {ERROR_WRITE_FAULT, IoCall::Write, 25},
      {ERROR_CRC, IoCall::Read, 57},               {ERROR_SEEK, IoCall::Read, 57},
      {ERROR_SECTOR_NOT_FOUND, IoCall::Read, 57},  {ERROR_READ_FAULT, IoCall::Read, 57},
      {ERROR_GEN_FAILURE, IoCall::Write, 57},      {ERROR_DISK_FULL, IoCall::Write, 61},
      {ERROR_DISK_FULL, IoCall::Create, 67},       {ERROR_HANDLE_DISK_FULL, IoCall::Close, 61},
      {ERROR_INVALID_DRIVE, IoCall::Open, 68},     {ERROR_PATH_NOT_FOUND, IoCall::Open, 76},
      {ERROR_FILE_NOT_FOUND, IoCall::Open, 53},    {ERROR_TOO_MANY_OPEN_FILES, IoCall::Create, 67},
      {ERROR_ACCESS_DENIED, IoCall::Open, 75},     {ERROR_INVALID_NAME, IoCall::Open, 64},
      {ERROR_UNRECOGNIZED_MEDIA, IoCall::Read, 72},
      // Errors of no particular meaning fall back by the kind of call.
      {ERROR_INVALID_FUNCTION, IoCall::Open, 53},  {ERROR_INVALID_FUNCTION, IoCall::Create, 67},
      {ERROR_INVALID_FUNCTION, IoCall::Write, 75},
  };
  for (const Row& r : rows)
    EXPECT_EQ(quell::MapWinError(r.error, r.call), r.code) << "Windows error " << r.error;
}

TEST(WinHostPaths, DriveFirstShapeMapsToNativeAndBack) {
  EXPECT_EQ(win32::NativePath("/C:/BBS/NODE1/DOOR.SYS"), L"C:\\BBS\\NODE1\\DOOR.SYS");
  EXPECT_EQ(win32::NativePath("/C:"), L"C:\\");
  EXPECT_EQ(win32::HostPathFromNative(L"C:\\BBS\\NODE1"), "/C:/BBS/NODE1");
  EXPECT_EQ(win32::HostPathFromNative(L"C:\\"), "/C:");
  EXPECT_EQ(win32::HostPathFromNative(L"\\\\?\\D:\\X"), "/D:/X");
  // Past the classic limit the path takes the long form.
  const std::string deep = "/C:/" + std::string(300, 'A');
  EXPECT_EQ(win32::NativePath(deep).rfind(L"\\\\?\\C:\\AAA", 0), 0u);
}

TEST(WinEnvironment, LookupIsExactCase) {
  Harness h;
  ASSERT_TRUE(SetEnvironmentVariableW(L"quell_probe_var", L"lower"));
  std::string value;
  EXPECT_FALSE(quell::Os().GetEnv("QUELL_PROBE_VAR", value));
  EXPECT_FALSE(quell::Os().GetEnv("Quell_Probe_Var", value));
  ASSERT_TRUE(quell::Os().GetEnv("quell_probe_var", value));
  EXPECT_EQ(value, "lower");
  SetEnvironmentVariableW(L"quell_probe_var", nullptr);
}

TEST(WinFiles, SaveKeepsTheNameAsTheDiskSpellsIt) {
  Harness h;
  Scratch dir;
  dir.Write(L"door.sys", "OLD\r\n");
  EXPECT_EQ(Status(h, [&] { SaveLines(dir.Dos("DOOR.SYS"), {"NEW"}); }), -1) << h.stdout_bytes;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(dir.Read(L"door.sys"), "NEW\r\n");
}

TEST(WinFiles, NewFileAppearsUnderTheProgramsSpelling) {
  Harness h;
  Scratch dir;
  EXPECT_EQ(Status(h, [&] { SaveLines(dir.Dos("QUELL.DAT"), {"1", "2"}); }), -1) << h.stdout_bytes;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"QUELL.DAT"});
  EXPECT_EQ(dir.Read(L"QUELL.DAT"), "1\r\n2\r\n");
}

TEST(WinFiles, ReadOnlyAttributeRefusesWritingAndLeavesTheFile) {
  Harness h;
  Scratch dir;
  dir.Write(L"DOOR.SYS", "OLD\r\n");
  ASSERT_TRUE(SetFileAttributesW(dir.Native(L"DOOR.SYS").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Status(h, [&] { SaveLines(dir.Dos("DOOR.SYS"), {"NEW"}); }), 255);
  EXPECT_TRUE(FailedWith(h, 75));
  EXPECT_EQ(dir.Read(L"DOOR.SYS"), "OLD\r\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
}

TEST(WinFiles, HiddenAndSystemFilesNeverMatch) {
  Harness h;
  Scratch dir;
  for (const auto& [name, attribute] : {std::pair{L"HIDDEN.DAT", FILE_ATTRIBUTE_HIDDEN},
                                        std::pair{L"SYSTEM.DAT", FILE_ATTRIBUTE_SYSTEM}}) {
    dir.Write(name, "X\r\n");
    ASSERT_TRUE(SetFileAttributesW(dir.Native(name).c_str(), attribute));
    const std::string dos = win32::Narrow(name);
    bool exists = true;
    EXPECT_EQ(Status(h, [&] { exists = quell::FileExists(dir.Dos(dos)); }), -1) << h.stdout_bytes;
    EXPECT_FALSE(exists) << dos;
    EXPECT_EQ(Status(h, [&] { exists = quell::FileExists(dir.Dos("*.DAT")); }), -1) << h.stdout_bytes;
    EXPECT_FALSE(exists) << dos << " matched a wildcard";
    EXPECT_EQ(Status(h, [&] { quell::DeleteFile(dir.Dos(dos)); }), 255);
    EXPECT_TRUE(FailedWith(h, 53));
    EXPECT_EQ(dir.Read(name), "X\r\n");
  }
}

TEST(WinFiles, ShareDenyAllHolderIsASharingViolation) {
  Harness h;
  Scratch dir;
  dir.Write(L"DOOR.SYS", "OLD\r\n");
  // Another program holds the drop file open, denying everyone else.
  HANDLE holder = CreateFileW(dir.Native(L"DOOR.SYS").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Status(h, [&] { quell::OpenForReading(dir.Dos("DOOR.SYS"), 1); }), 255);
  EXPECT_TRUE(FailedWith(h, 70));
  EXPECT_EQ(Status(h, [&] { SaveLines(dir.Dos("DOOR.SYS"), {"NEW"}); }), 255);
  EXPECT_TRUE(FailedWith(h, 70));
  CloseHandle(holder);
  EXPECT_EQ(dir.Read(L"DOOR.SYS"), "OLD\r\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
}

// Wine keeps byte-range locks advisory (ReadFile ignores them), so a lock
// held by another program comes through the seam.
TEST(WinSeam, LockedRegionFailsTheRead) {
  Harness h;
  Scratch dir;
  dir.Write(L"DOOR.SYS", "LINE ONE\r\nLINE TWO\r\n");
  win32::SetFaultFilter([](const char* call, const std::wstring&) {
    return std::string(call) == "ReadFile" ? static_cast<unsigned long>(ERROR_LOCK_VIOLATION) : 0UL;
  });
  std::string line;
  EXPECT_EQ(Status(h, [&] {
              quell::OpenForReading(dir.Dos("DOOR.SYS"), 1);
              quell::ReadTextLine(1, line);
            }),
            255);
  EXPECT_TRUE(FailedWith(h, 70));
}

// Faults Wine can't produce, through the seam under the platform.
struct SeamRow {
  const char* name;
  const char* call;          // the Win32 call made to fail
  unsigned long error;       // with this Windows error
  ErrorCode code;            // the failure the editor reports
};

class WinSeam : public ::testing::TestWithParam<SeamRow> {};

TEST_P(WinSeam, SaveFailsWithItsCodeAndLeavesTheOriginal) {
  const SeamRow& row = GetParam();
  Harness h;
  Scratch dir;
  dir.Write(L"DOOR.SYS", "OLD\r\n");
  win32::SetFaultFilter([&](const char* call, const std::wstring&) {
    return std::string(call) == row.call ? row.error : 0UL;
  });
  EXPECT_EQ(Status(h, [&] { SaveLines(dir.Dos("DOOR.SYS"), {"NEW"}); }), 255);
  win32::SetFaultFilter(nullptr);
  EXPECT_TRUE(FailedWith(h, row.code));
  EXPECT_EQ(dir.Read(L"DOOR.SYS"), "OLD\r\n");
  // No new file is left beside it.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WinSeam,
    ::testing::Values(SeamRow{"WriteProtectedOnOpen", "OpenWrite", ERROR_WRITE_PROTECT, 70},
                      SeamRow{"WriteProtectedOnCreate", "Create", ERROR_WRITE_PROTECT, 70},
                      SeamRow{"NotReady", "GetFileAttributes", ERROR_NOT_READY, 71},
                      SeamRow{"WriteFault", "WriteFile", ERROR_WRITE_FAULT, 25},
                      SeamRow{"DiskFullOnFlush", "FlushFileBuffers", ERROR_DISK_FULL, 61},
                      SeamRow{"ReplaceRefused", "ReplaceFile", ERROR_ACCESS_DENIED, 75},
                      SeamRow{"SharingOnReplace", "ReplaceFile", ERROR_SHARING_VIOLATION, 70}),
    [](const ::testing::TestParamInfo<SeamRow>& row) { return std::string(row.param.name); });

TEST(WinSeam, ReplaceUnsupportedFallsBackToAMove) {
  Harness h;
  Scratch dir;
  dir.Write(L"DOOR.SYS", "OLD\r\n");
  win32::SetFaultFilter([](const char* call, const std::wstring&) {
    return std::string(call) == "ReplaceFile" ? static_cast<unsigned long>(ERROR_NOT_SUPPORTED) : 0UL;
  });
  EXPECT_EQ(Status(h, [&] { SaveLines(dir.Dos("DOOR.SYS"), {"NEW"}); }), -1) << h.stdout_bytes;
  EXPECT_EQ(dir.Read(L"DOOR.SYS"), "NEW\r\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
}

// A plain move takes the new file's own access list along: the original's
// is copied onto it first, and where that is refused the original stays.
TEST(WinSeam, AMoveInPlaceOfReplaceKeepsTheAccessList) {
  Harness h;
  Scratch dir;
  dir.Write(L"DOOR.SYS", "OLD\r\n");
  win32::SetFaultFilter([](const char* call, const std::wstring&) {
    const std::string c = call;
    return c == "ReplaceFile"       ? static_cast<unsigned long>(ERROR_NOT_SUPPORTED)
           : c == "SetFileSecurity" ? static_cast<unsigned long>(ERROR_ACCESS_DENIED)
                                    : 0UL;
  });
  EXPECT_EQ(Status(h, [&] { SaveLines(dir.Dos("DOOR.SYS"), {"NEW"}); }), 255);
  win32::SetFaultFilter(nullptr);
  EXPECT_TRUE(FailedWith(h, 75));
  EXPECT_EQ(dir.Read(L"DOOR.SYS"), "OLD\r\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});

  auto access_list = [&](const std::wstring& path) {
    DWORD size = 0;
    GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::string sd(size, '\0');
    LPWSTR text = nullptr;
    if (size == 0 || !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, sd.data(), size, &size) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr))
      return std::wstring();
    std::wstring out = text;
    LocalFree(text);
    return out;
  };
  PSECURITY_DESCRIPTOR own = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)(A;;FR;;;BU)", SDDL_REVISION_1,
                                                                   &own, nullptr));
  const bool set = SetFileSecurityW(dir.Native(L"DOOR.SYS").c_str(), DACL_SECURITY_INFORMATION, own);
  LocalFree(own);
  const std::wstring before = access_list(dir.Native(L"DOOR.SYS"));
  if (!set || before.find(L"(A;;FR;;;BU)") == std::wstring::npos)
    GTEST_SKIP() << "skipped: this Windows (Wine) keeps no access list of a file's own: it reads back as \""
                 << win32::Narrow(before) << "\"";
  win32::SetFaultFilter([](const char* call, const std::wstring&) {
    return std::string(call) == "ReplaceFile" ? static_cast<unsigned long>(ERROR_NOT_SUPPORTED) : 0UL;
  });
  EXPECT_EQ(Status(h, [&] { SaveLines(dir.Dos("DOOR.SYS"), {"NEW"}); }), -1) << h.stdout_bytes;
  win32::SetFaultFilter(nullptr);
  EXPECT_EQ(dir.Read(L"DOOR.SYS"), "NEW\r\n");
  EXPECT_EQ(access_list(dir.Native(L"DOOR.SYS")), before);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
}

// A rewrite in place (here the directory takes no new file) makes room for
// a longer content before the file changes, so that a full disk leaves it
// whole; where the file system can't make room first, the file is emptied
// first; a shorter content ends the file at its new length.
TEST(WinFiles, InPlaceRewriteMakesRoomFirst) {
  const std::string old_bytes = "OLD LINE ONE\r\nOLD LINE TWO\r\n";
  const std::string longer(5000, 'L');
  struct Row {
    const char* name;
    std::string line;
    unsigned long error;  // SetFileInformationByHandle's answer (0: done)
    int status;           // -1: the save went on
  };
  const Row rows[] = {
      {"room made", longer, 0, -1},
      {"no room", longer, ERROR_DISK_FULL, 255},
      {"room can't be made first", longer, ERROR_NOT_SUPPORTED, -1},
      {"shorter", "S", 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    Scratch dir;
    dir.Write(L"DOOR.SYS", old_bytes);
    h.FailCall(quell::testing::Call::Create, 75, 1);  // no new file beside it: in place
    int reserved = 0;
    win32::SetFaultFilter([&](const char* call, const std::wstring&) {
      if (std::string(call) != "SetFileInformationByHandle") return 0UL;
      ++reserved;
      return row.error;
    });
    EXPECT_EQ(Status(h, [&] { SaveLines(dir.Dos("DOOR.SYS"), {row.line}); }), row.status) << h.stdout_bytes;
    win32::SetFaultFilter(nullptr);
    if (row.status == 255) {
      EXPECT_TRUE(FailedWith(h, 61));
      EXPECT_EQ(dir.Read(L"DOOR.SYS"), old_bytes);
    } else {
      EXPECT_EQ(dir.Read(L"DOOR.SYS"), row.line + "\r\n");
    }
    EXPECT_EQ(reserved, row.line.size() > old_bytes.size() ? 1 : 0);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"});
  }
}

TEST(WinDrives, RelativeFormsStartWhereWindowsStartsThem) {
  Harness h;
  Scratch dir;
  dir.Write(L"DOOR.SYS", "X\r\n");
  wchar_t old[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, old);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Native(L"").c_str()));
  const std::string native = dir.Dos("");
  const std::string drive = native.substr(0, 2);
  const std::string leaf = native.substr(native.find_last_of('\\', native.size() - 2) + 1);
  struct Row {
    std::string path;
    bool found;
  };
  const std::vector<Row> rows = {
      {"DOOR.SYS", true},
      {drive + "DOOR.SYS", true},              // the drive's current directory
      {drive + "\\DOOR.SYS", false},          // the drive's root
      {"..\\" + leaf.substr(0, leaf.size() - 1) + "\\door.sys", true},
      {"\\" + native.substr(3) + "DOOR.SYS", true},  // the root of the current drive
  };
  for (const Row& row : rows) {
    bool exists = !row.found;
    EXPECT_EQ(Status(h, [&] { exists = quell::FileExists(row.path); }), -1) << row.path << ": " << h.stdout_bytes;
    EXPECT_EQ(exists, row.found) << row.path;
  }
  SetCurrentDirectoryW(old);
}

TEST(WinDrives, MissingDriveLetterIs68) {
  Harness h;
  // Find a letter no drive uses.
  const DWORD used = GetLogicalDrives();
  char letter = 0;
  for (char c = 'Q'; c <= 'Y' && !letter; ++c)
    if (!(used & (1u << (c - 'A')))) letter = c;
  if (!letter) GTEST_SKIP() << "skipped: every drive letter from Q to Y is in use";
  bool exists = true;
  EXPECT_EQ(Status(h, [&] { exists = quell::FileExists(std::string(1, letter) + ":\\DOOR.SYS"); }), 255);
  EXPECT_TRUE(FailedWith(h, 68));
}


// The lock of a drop directory, as another process (here: another thread,
// since a mutex is its owner's again and again) holds it.
struct LockHolder {
  std::string path;
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool let_go = true;  // false: the thread ends still holding it
  quell::LockState state = quell::LockState::Unsupported;

  static DWORD WINAPI Hold(void* self) {
    auto* me = static_cast<LockHolder*>(self);
    int handle = -1;
    quell::HostPlatform().TryLockDirectory(me->path, me->state, handle);
    SetEvent(me->taken);
    WaitForSingleObject(me->release, INFINITE);
    if (me->let_go && me->state == quell::LockState::Taken) quell::HostPlatform().UnlockDirectory(handle);
    return 0;
  }
  HANDLE Start() {
    HANDLE t = CreateThread(nullptr, 0, Hold, this, 0, nullptr);
    WaitForSingleObject(taken, INFINITE);
    return t;
  }
  ~LockHolder() {
    CloseHandle(taken);
    CloseHandle(release);
  }
};

TEST(WinLock, ANamedMutexKeepsOtherRunsOut) {
  Scratch dir;
  const std::string host = win32::HostPathFromNative(dir.Native(L"."));
  LockHolder other;
  other.path = host;
  HANDLE thread = other.Start();
  ASSERT_EQ(other.state, quell::LockState::Taken);
  EXPECT_TRUE(dir.Names().empty()) << "the lock made a file";

  quell::LockState state;
  int handle = -1;
  EXPECT_EQ(quell::HostPlatform().TryLockDirectory(host, state, handle), 0);
  EXPECT_EQ(state, quell::LockState::Busy);
  // The directory named in other letters is the same directory.
  std::string shouted = host;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(quell::HostPlatform().TryLockDirectory(shouted, state, handle), 0);
  EXPECT_EQ(state, quell::LockState::Busy);

  SetEvent(other.release);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_EQ(quell::HostPlatform().TryLockDirectory(host, state, handle), 0);
  ASSERT_EQ(state, quell::LockState::Taken);
  // The holder itself may take it again (an undo whose record names it).
  int again = -1;
  EXPECT_EQ(quell::HostPlatform().TryLockDirectory(shouted, state, again), 0);
  EXPECT_EQ(state, quell::LockState::Taken);
  quell::HostPlatform().UnlockDirectory(again);
  quell::HostPlatform().UnlockDirectory(handle);
}

TEST(WinLock, AnAbandonedLockCountsAsTaken) {
  Scratch dir;
  const std::string host = win32::HostPathFromNative(dir.Native(L"."));
  LockHolder other;
  other.path = host;
  other.let_go = false;
  HANDLE thread = other.Start();
  ASSERT_EQ(other.state, quell::LockState::Taken);
  SetEvent(other.release);
  WaitForSingleObject(thread, INFINITE);  // ended without letting go
  CloseHandle(thread);
  quell::LockState state;
  int handle = -1;
  EXPECT_EQ(quell::HostPlatform().TryLockDirectory(host, state, handle), 0);
  EXPECT_EQ(state, quell::LockState::Taken);
  quell::HostPlatform().UnlockDirectory(handle);
}

TEST(WinLock, ARunWaitsAndThenFailsWithPermissionDenied) {
  Harness h;  // its Pause returns at once: the wait costs no time here
  Scratch dir;
  dir.Write(L"DOOR.SYS", "a\r\n");
  LockHolder other;
  other.path = win32::HostPathFromNative(dir.Native(L"."));
  HANDLE thread = other.Start();
  ASSERT_EQ(other.state, quell::LockState::Taken);
  // Untrapped, as in an undo command: the report, status 255.
  const int status = Status(h, [&] {
    quell::DropDirectory drop;
    quell::ResolveDropDirectory(dir.Dos(""), drop);
    quell::LockDropDirectory(drop);
  });
  SetEvent(other.release);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(FailedWith(h, 70));
}

TEST(WinFiles, ANewFileNeverReplacesOneThatAppeared) {
  Harness h;
  Scratch dir;
  dir.Write(L"new.tmp", "mine");
  dir.Write(L"QUELL.DAT", "first");
  const std::string from = win32::HostPathFromNative(dir.Native(L"new.tmp"));
  const std::string to = win32::HostPathFromNative(dir.Native(L"QUELL.DAT"));
  bool placed = true;
  EXPECT_EQ(quell::HostPlatform().PlaceNew(from, to, placed), 0);
  EXPECT_FALSE(placed);
  EXPECT_EQ(dir.Read(L"QUELL.DAT"), "first");
  EXPECT_EQ(dir.Read(L"new.tmp"), "mine");
  DeleteFileW(dir.Native(L"QUELL.DAT").c_str());
  EXPECT_EQ(quell::HostPlatform().PlaceNew(from, to, placed), 0);
  EXPECT_TRUE(placed);
  EXPECT_EQ(dir.Read(L"QUELL.DAT"), "mine");
  EXPECT_EQ(dir.Read(L"new.tmp"), "<missing>");
}

}  // namespace

namespace {

// The host's reason for a mapped error is Windows' own text, on one line.
TEST(Win32Errors, TheReasonIsWindowsOwnText) {
  quell::MapWinError(ERROR_SHARING_VIOLATION, IoCall::Open);
  const std::string reason = quell::HostErrorReason(70);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
  EXPECT_NE(reason.back(), '.') << reason;
  EXPECT_EQ(reason.rfind("Windows error", 0), std::string::npos) << "no text from FormatMessage: " << reason;
  quell::MapWinError(ERROR_FILE_NOT_FOUND, IoCall::Probe);
  EXPECT_EQ(quell::HostErrorReason(70), reason) << "a later error of another code hides nothing";
  EXPECT_NE(quell::HostErrorReason(53), reason);
}

// Standard error as a file is a log; the null device is not.
TEST(Win32Errors, StandardErrorIntoAFileTakesTheLine) {
  HANDLE old = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_ERROR_HANDLE, null);
  EXPECT_FALSE(quell::HostPlatform().StderrTakesDiagnostics());
  SetStdHandle(STD_ERROR_HANDLE, old);
  CloseHandle(null);
}

}  // namespace
