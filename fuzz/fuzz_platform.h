// The tests' platform (tests/support/test_platform.h) with the process
// boundary taken away for the fuzzer: the end of the process is an
// exception, console output is kept in memory, no key is ever awaited, and
// the environment and current directory are the fuzz target's own.
#pragma once

#include <string>

#include "test_platform.h"

namespace quell::fuzz {

using testing::ProcessEnded;

class FuzzPlatform final : public testing::TestPlatform {
 public:
  // The host's own check, which opens nothing.
  ErrorCode CheckWritable(const std::string& path) override { return host_.CheckWritable(Mapped(path)); }
  // Syncing to the disk only slows the fuzzer; a crash is not what it looks for.
  ErrorCode Sync(int) override { return 0; }
  ErrorCode SyncDirectory(const std::string&) override { return 0; }
  // Every other time set is refused, as a file system that keeps no times
  // refuses it: the files and the exit status must be what the model says
  // all the same.
  ErrorCode SetModifiedTime(int handle, const FileTime& time) override {
    if (++time_sets_ % 2 == 0) return kPathFileAccessError;
    return TestPlatform::SetModifiedTime(handle, time);
  }

 private:
  unsigned long time_sets_ = 0;
};

// A scratch directory made once per process (and its real path).
const std::string& ScratchDirectory();

// Writes bytes to a host file, replacing it.
void WriteHostFile(const std::string& path, const std::string& bytes);
// The bytes of a host file; false when it isn't a regular file.
bool ReadHostFile(const std::string& path, std::string& bytes);
// Removes everything inside a directory.
void EmptyDirectory(const std::string& dir);

}  // namespace quell::fuzz
