/*
 * Turns a failure code into what the user sees. A trapped failure gets a cleared screen with a
 * message through ShowTrappedFailure and ShowFatal, which return to their caller; one with no trap
 * in force goes to FailUntrapped, which prints a one-line report and ends the process with status
 * 255. Both paths also pass the code to ReportFailure for the diagnostic line.
 */
#include "console/failure.h"

#include <cstdio>
#include <cstdlib>

#include "console/diagnostics.h"
#include "console/screen.h"
#include "platform/platform.h"

namespace quell {
namespace {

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

}  // namespace

const char* FailureText(ErrorCode code) {
  for (const Entry& e : kTexts)
    if (e.code == code) return e.text;
  // A code that isn't in the table still gets a text, so callers need no null check.
  return "Unprintable error";
}

void ShowTrappedFailure(ErrorCode code) {
  // Comes before the switch so that kBadFileNumber, which returns without a screen, still gets its
  // diagnostic line.
  ReportFailure(code);
  const char* message = "An unexpected FATAL error has occurred.";
  switch (code) {
    case kBadFileNumber:
      return;  // the run ends with no screen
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
}

void ShowFatal(const std::string& message) {
  const FailuresPass skipped;  // a failing step inside is skipped
  ClearTextArea();
  PrintLine(message);
  PrintLine("Cannot continue.");
}

void FailUntrapped(ErrorCode code, FailurePlace place) {
  // SSSS:OOOO in upper-case hex, without a formatter of the C library.
  char address[10];
  for (int i = 0; i < 8; ++i) {
    const unsigned word = i < 4 ? place.segment : place.offset;
    // Index 4 is skipped for the colon: i from 0 to 3 fills 0 to 3, i from 4 to 7 fills 5 to 8.
    // The shifts 12, 8, 4, 0 take the top digit first, so a segment of 0x1A2B gives 1, A, 2, B.
    address[i + (i >= 4)] = "0123456789ABCDEF"[(word >> (12 - 4 * (i % 4))) & 0xFu];
  }
  address[4] = ':';
  address[9] = '\0';
  Os().WriteStdout(std::string("\r\n") + FailureText(code) + " in line 0 of module QUELL20  at address " +
                   address + "\r\n");
  ReportFailure(code);
  // A failure while closing has nowhere left to go: the next channel is closed.
  CloseChannelsAtEnd();
  // With input or output redirected there may be nobody to press a key, so the wait is left out.
  if (!ConsoleRedirected()) {
    Os().WriteStdout("\r\nPress any key to return to system");
    Os().WaitKey(/*flush_before=*/true, /*flush_after=*/true);
    Os().WriteStdout("\r\n");
  }
  Os().Exit(255);
  std::abort();  // not reached: Exit never returns
}

}  // namespace quell
