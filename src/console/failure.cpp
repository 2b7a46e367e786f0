#include "console/failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifndef QUELL_DOS
#include <new>
#endif

#include "console/diagnostics.h"
#include "console/screen.h"
#include "store/channels.h"

namespace quell {
namespace {

enum class TrapState { NotInstalled, Installed, Handling };

TrapState g_trap = TrapState::NotInstalled;
ErrorCode g_error_code = 0;
bool g_fatal_handler = false;   // ShowFatal's own handler: skip the failing step
bool g_closing_for_end = false;  // FailUntrapped is closing the files
bool g_not_found_ends = false;  // code 53 ends the run like any other
bool g_failing_here = false;     // FailHere is handling its failure

#ifndef QUELL_DOS
// Enough for the FATAL screen, the report and the diagnostic line.  (On DOS
// the check for room of every text keeps such a reserve already.)
constexpr std::size_t kReserveBytes = 16 * 1024;
char* g_reserve = nullptr;
#endif

struct Entry {
  ErrorCode code;
  const char* text;
};

constexpr Entry kTexts[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kSubscriptOutOfRange, "Subscript out of range"},
    {kOutOfStringSpace, "Out of string space"},
    {kDeviceFault, "Device fault"},
    {kBadFileNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kInputPastEnd, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
};

[[noreturn]] void ErrorTrap(ErrorCode code) {
  ReportFailure(code);
  const char* message = "An unexpected FATAL error has occurred.";
  switch (code) {
    case kBadFileNumber:
      EndProcess(0);
    case kDeviceIoError:
      message = "You should probably format the diskette.";
      break;
    case kBadFileName:
      message = "The drive name you specified was not correct.";
      break;
    case kDeviceUnavailable:
      message = "The drive you named is unavailable.";
      break;
    case kDiskNotReady:
      message = "The drive was not ready. Check the drive!";
      break;
    default:
      break;
  }
  ShowFatal(message);
  EndProcess(0);
}

}  // namespace

const char* FailureText(ErrorCode code) {
  for (const Entry& e : kTexts)
    if (e.code == code) return e.text;
  return "Unprintable error";
}

FailurePlace PlaceOf(const std::source_location& where) {
  // The base name of the source file, hashed to four hex digits, and the line.
  const char* file = where.file_name();
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  unsigned hash = 0;
  for (const char* p = file; *p; ++p) hash = (hash * 31u + static_cast<unsigned char>(*p)) & 0xFFFFu;
  return {hash, static_cast<unsigned>(where.line()) & 0xFFFFu};
}

namespace {

// Under the trap a code 53 lets the run go on only from an open: its channel
// stays closed, and the first use of it ends the run quietly (52).  From a
// sync, a rename or a close the file has not taken its new content, and
// going on would end as if it had.
bool InAnOpen() {
  const diagnostics_detail::Doing& doing = diagnostics_detail::g_doing;
  return doing.path && (doing.op == FileOp::OpenRead || doing.op == FileOp::Write || doing.op == FileOp::Rewrite ||
                        doing.op == FileOp::Create);
}

// The room that ending the run after a failure may need.
void FreeReserve() {
#ifndef QUELL_DOS
  delete[] g_reserve;
  g_reserve = nullptr;
#endif
}

}  // namespace

void Fail(ErrorCode code, std::source_location where) {
  if (g_fatal_handler || g_closing_for_end) return;
  NoteFailure(code);
  g_error_code = code;
  if (g_trap == TrapState::Installed) {
    g_trap = TrapState::Handling;
    if (code != kFileNotFound || g_not_found_ends || !InAnOpen()) {
      FreeReserve();
      ErrorTrap(code);
    }
    // Code 53: the failing operation counts as done and the run goes on.
    g_trap = TrapState::Installed;
    return;
  }
  FreeReserve();
  FailUntrapped(code, PlaceOf(where));
}

void FailHere(ErrorCode code, std::source_location where) {
  // What was being written when this came is incomplete.
  BreakWritingChannels();
  if (!g_failing_here) {
    g_failing_here = true;
    Fail(code, where);
  }
  // Fail came back (ShowFatal's own handler, or the files being closed for
  // the end), or memory ran out again while this failure was handled: the
  // run ends now, asking for nothing more.
  Os().Exit(g_trap == TrapState::NotInstalled ? 255 : 0);
  std::abort();  // not reached: Exit never returns
}

void KeepMemoryReserve() {
  // DOS's own operator new comes to FailHere itself (platform/dos/runtime.cpp).
#ifndef QUELL_DOS
  std::set_new_handler([] { FailHere(kOutOfStringSpace); });
  if (!g_reserve) g_reserve = new char[kReserveBytes];
#endif
}

ErrorCode LastErrorCode() { return g_error_code; }

void EndRunOnNotFound(bool on) { g_not_found_ends = on; }

void InstallErrorTrap() {
  g_trap = TrapState::Installed;
  g_error_code = 0;
}

void ShowFatal(const std::string& message) {
  g_fatal_handler = true;
  ClearTextArea();
  PrintLine(message);
  PrintLine("Cannot continue.");
  g_fatal_handler = false;
}

void FailUntrapped(ErrorCode code, FailurePlace place) {
  // SSSS:OOOO in upper-case hex, without a formatter of the C library.
  char address[10];
  for (int i = 0; i < 8; ++i) {
    const unsigned word = i < 4 ? place.segment : place.offset;
    address[i + (i >= 4)] = "0123456789ABCDEF"[(word >> (12 - 4 * (i % 4))) & 0xFu];
  }
  address[4] = ':';
  address[9] = '\0';
  Os().WriteStdout(std::string("\r\n") + FailureText(code) + " in line 0 of module QUELL20  at address " +
                   address + "\r\n");
  ReportFailure(code);
  // A failure while closing has nowhere left to go: the next channel is closed.
  g_closing_for_end = true;
  CloseAllFiles();
  g_closing_for_end = false;
  if (!ConsoleRedirected()) {
    Os().WriteStdout("\r\nPress any key to return to system");
    Os().WaitKey(/*flush_before=*/true, /*flush_after=*/true);
    Os().WriteStdout("\r\n");
  }
  Os().Exit(255);
  std::abort();  // not reached: Exit never returns
}

void EndProcess(int status) {
  g_trap = TrapState::NotInstalled;
  CloseAllFiles();
  Os().Exit(status);
  std::abort();  // not reached: Exit never returns
}

void ResetFailureState() {
  ResetDiagnostics();
  g_trap = TrapState::NotInstalled;
  g_error_code = 0;
  g_fatal_handler = false;
  g_closing_for_end = false;
  g_not_found_ends = false;
  g_failing_here = false;
}

}  // namespace quell
