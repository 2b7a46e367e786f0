// The editor's failure codes, by name.  Every failing operation ends in one
// of these numbers; the platform layer maps the host's own errors onto them.
#pragma once

namespace quell {

using ErrorCode = int;  // 1..255, 0 = success

inline constexpr ErrorCode kIllegalFunctionCall = 5;  // a text would reach 32,768 bytes
inline constexpr ErrorCode kSubscriptOutOfRange = 9;
inline constexpr ErrorCode kTooManyLines = kSubscriptOutOfRange;  // a drop file of more than 60 lines
inline constexpr ErrorCode kOutOfStringSpace = 14;
inline constexpr ErrorCode kDeviceFault = 25;         // the hardware reports a write fault
inline constexpr ErrorCode kBadFileNumber = 52;       // a read or write on a channel that isn't open
inline constexpr ErrorCode kFileNotFound = 53;
inline constexpr ErrorCode kFileAlreadyOpen = 55;
inline constexpr ErrorCode kDeviceIoError = 57;
inline constexpr ErrorCode kDiskFull = 61;
inline constexpr ErrorCode kInputPastEnd = 62;
inline constexpr ErrorCode kBadFileName = 64;         // a malformed path
inline constexpr ErrorCode kTooManyFiles = 67;
inline constexpr ErrorCode kDeviceUnavailable = 68;   // no such drive
inline constexpr ErrorCode kPermissionDenied = 70;    // write-protected, or held by another program
inline constexpr ErrorCode kDiskNotReady = 71;
inline constexpr ErrorCode kDiskMediaError = 72;
inline constexpr ErrorCode kPathFileAccessError = 75;  // the system denies access
inline constexpr ErrorCode kPathNotFound = 76;

// Failures of the device itself: they end a directory search, where any
// other refusal only means that nothing is found there.
constexpr bool IsDeviceFailure(ErrorCode code) {
  return code == kDeviceIoError || code == kDeviceUnavailable || code == kDiskNotReady ||
         code == kDiskMediaError || code == kDeviceFault;
}

// Answers that mean "not there" when a path is looked up: missing, behind a
// missing directory, or behind one that may not be searched.
constexpr bool IsNotThere(ErrorCode code) {
  return code == kFileNotFound || code == kPathNotFound || code == kPathFileAccessError;
}

}  // namespace quell
