/*
 * Turns Windows error numbers into the editor's error codes and into readable text. MapWinError
 * gets the code from CodeOf, which also weighs which kind of call failed, and hands any nonzero
 * result to KeepHostError together with the Windows number. HostErrorText stands apart from that
 * path and asks Windows for the wording of a number.
 */
#include <windows.h>

#include "platform/win32/win32_platform.h"
#include "platform/win32/win_errors.h"

namespace quell {
namespace {

// The call matters only for the two disk-full errors and for errors not listed here; the others
// map the same way whatever failed.
ErrorCode CodeOf(unsigned long error, IoCall call) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return kPermissionDenied;
    case ERROR_NOT_READY:
      return kDiskNotReady;
    case ERROR_BAD_UNIT:
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
      return kDeviceUnavailable;
    case ERROR_WRITE_FAULT:
      return kDeviceFault;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return kDeviceIoError;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      // No room for one more directory entry reads as "too many files".
      return call == IoCall::Create ? kTooManyFiles : kDiskFull;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return kPathNotFound;
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyFiles;
    case ERROR_ACCESS_DENIED:
      return kPathFileAccessError;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kBadFileName;
    case ERROR_UNRECOGNIZED_MEDIA:
      return kDiskMediaError;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kOutOfStringSpace;
    default:
      break;
  }
  return UnlistedErrorCode(call);
}

}  // namespace

ErrorCode MapWinError(unsigned long error, IoCall call) {
  const ErrorCode code = CodeOf(error, call);
  // Success maps to 0 and records nothing.
  if (code) KeepHostError(error, code);
  return code;
}

std::string HostErrorText(unsigned long number) {
  wchar_t* text = nullptr;
  // Windows allocates the buffer and stores its address in text, hence the cast. No arguments are
  // passed, so inserts such as %1 must stay unexpanded.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(number), 0, reinterpret_cast<wchar_t*>(&text), 0,
                                 nullptr);
  std::wstring wide = n && text ? std::wstring(text, n) : std::wstring();
  // The wide string holds its own copy by now.
  if (text) LocalFree(text);
  // One line, without the line end and the full stop that end the text.
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' || wide.back() == L'.'))
    wide.pop_back();
  // Each inner break character becomes a space, so "A\r\nB" gives two spaces between A and B.
  for (wchar_t& c : wide)
    if (c == L'\r' || c == L'\n') c = L' ';
  // Reached when the lookup failed or trimming left nothing.
  if (wide.empty()) return "Windows error " + std::to_string(number);
  return win32::Narrow(wide);
}

}  // namespace quell
