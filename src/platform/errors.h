// Host error numbers onto the editor's failure codes.
#pragma once

#include <string>

#include "platform/platform.h"

namespace quell {

// The kind of call that failed; a few errors mean different things for
// different calls (no space is "disk full" on a write but "too many files"
// when a file cannot be created).
enum class IoCall { Open, Create, Read, Write, Sync, Close, Rename, Remove, List, Probe, Lock };

// Keeps the error too (KeepHostError).
ErrorCode MapErrno(int error, IoCall call);

// Each host error that the platform maps is kept (KeepHostError, base/),
// so that a failure report can give the host's own reason (HostErrorReason).
// The host's own text for one of its error numbers.
std::string HostErrorText(unsigned long number);

// The code of a host error that no table row names: a refused open or search
// is "file not found", a refused creation "too many files", anything else an
// access error.  Every platform's table ends in it.
inline ErrorCode UnlistedErrorCode(IoCall call) {
  switch (call) {
    case IoCall::Open:
    case IoCall::Probe:
    case IoCall::List:
      return kFileNotFound;
    case IoCall::Create:
      return kTooManyFiles;
    default:
      return kPathFileAccessError;
  }
}

}  // namespace quell
