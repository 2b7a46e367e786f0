// The fault tests' side of the harness (tests/support/harness.h): the
// example node, flat snapshots of a node directory to compare before and
// after a run, the console output a faulty run may end with, and what the
// machine offers (strace, a sanitized binary).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace rig {

using namespace harness;

// A file of the bundled example node.
std::string ExampleFile(const std::string& name);

// Everything in a directory, by name: the bytes of a regular file, or a tag
// such as "<directory>" or "<fifo>" for anything else.  Not recursive.
using DirState = std::map<std::string, std::string>;
DirState Snapshot(const std::string& dir);
// Writes regular files back (anything else in the state is left out).
void Restore(const std::string& dir, const DirState& state);
// Empties a directory without removing it.
void Clear(const std::string& dir);
// Names left over from a save in progress (".quell-NAME", ".NAME.quell-PID").
std::vector<std::string> TemporaryNames(const DirState& state);

// The binary (under the launcher) in dir with the given arguments.
RunResult RunQuell(const std::string& dir, const std::vector<std::string>& args, int timeout_seconds = 60);

// What a trapped failure prints: the banner, the message, "Cannot continue.".
std::string TrappedOutput(const std::string& message);
inline const char* kUnexpected = "An unexpected FATAL error has occurred.";

// A usable strace, or the reason why there is none.
std::optional<std::string> StraceUnavailable();

// True when the binary was built with sanitizers (it prints their
// runtime's messages on standard error and makes system calls of its own).
bool SanitizedBinary();

}  // namespace rig
