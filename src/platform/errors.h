// Host error numbers onto the editor's failure codes.
#pragma once

#include "platform/platform.h"

namespace quell {

// The kind of call that failed; a few errors mean different things for
// different calls (no space is "disk full" on a write but "too many files"
// when a file cannot be created).
enum class IoCall { Open, Create, Read, Write, Sync, Close, Rename, Remove, List, Probe };

ErrorCode MapErrno(int error, IoCall call);

}  // namespace quell
