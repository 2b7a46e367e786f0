// The host platform with the process boundary taken away, so that a run of
// the editor's logic returns to the fuzzer: the end of the process is an
// exception, console output is kept in memory, no key is ever awaited, and
// the environment and current directory are the fuzz target's own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quell::fuzz {

struct ProcessEnded {
  int status;
};

class FuzzPlatform final : public Platform {
 public:
  FuzzPlatform() : host_(HostPlatform()) {}

  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  std::string current_directory;
  std::string out;  // everything written to standard output

  const std::vector<std::string>& Arguments() override { return arguments; }
  bool GetEnv(const std::string& name, std::string& value) override;
  ErrorCode CurrentDirectory(std::string& path) override;
  [[noreturn]] void Exit(int status) override { throw ProcessEnded{status}; }
  ErrorCode Probe(const std::string& path, EntryInfo& info) override { return host_.Probe(Mapped(path), info); }
  ErrorCode ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    return host_.ListDirectory(Mapped(path), names);
  }
  ErrorCode RealPath(const std::string& path, std::string& real) override { return host_.RealPath(Mapped(path), real); }
  ErrorCode OpenRead(const std::string& path, int& handle) override { return host_.OpenRead(Mapped(path), handle); }
  ErrorCode OpenWrite(const std::string& path, WriteOpen how, std::uint32_t mode, int& handle) override {
    return host_.OpenWrite(Mapped(path), how, mode, handle);
  }
  ErrorCode Read(int handle, void* buffer, std::size_t size, std::size_t& got) override {
    return host_.Read(handle, buffer, size, got);
  }
  ErrorCode Write(int handle, const void* data, std::size_t size) override { return host_.Write(handle, data, size); }
  ErrorCode CheckWritable(const std::string& path) override { return host_.CheckWritable(Mapped(path)); }
  ErrorCode Truncate(int handle) override { return host_.Truncate(handle); }
  // Syncing to the disk only slows the fuzzer; a crash is not what it looks for.
  ErrorCode Sync(int) override { return 0; }
  ErrorCode CopyOwnership(int handle, const EntryInfo& from) override { return host_.CopyOwnership(handle, from); }
  ErrorCode Close(int handle) override { return host_.Close(handle); }
  ErrorCode Rename(const std::string& from, const std::string& to) override { return host_.Rename(Mapped(from), Mapped(to)); }
  ErrorCode Remove(const std::string& path) override { return host_.Remove(Mapped(path)); }
  ErrorCode SyncDirectory(const std::string&) override { return 0; }
  long ProcessId() override { return host_.ProcessId(); }
  bool StdinIsTerminal() override { return false; }
  bool StdoutIsTerminal() override { return false; }
  ErrorCode WriteStdout(const std::string& bytes) override {
    out += bytes;
    return 0;
  }
  int TerminalRows() override { return 25; }
  int TerminalColumns() override { return 80; }
  ErrorCode ReadStdinByte(unsigned char&) override { return 62; }
  ErrorCode WaitKey(bool, bool) override { return 0; }
  void Pause(int) override {}

 private:
  // Host paths relative to the current directory go to the one that stands in for it.
  std::string Mapped(const std::string& path) const {
    if (current_directory.empty() || path.empty() || path[0] == '/') return path;
    return path == "." ? current_directory : current_directory + "/" + path;
  }
  Platform& host_;
};

// A scratch directory made once per process (and its real path).
const std::string& ScratchDirectory();

// Writes bytes to a host file, replacing it.
void WriteHostFile(const std::string& path, const std::string& bytes);
// The bytes of a host file; false when it isn't a regular file.
bool ReadHostFile(const std::string& path, std::string& bytes);
// Removes everything inside a directory.
void EmptyDirectory(const std::string& dir);

// Back to the state of a fresh start after a run that ended by exception.
void ResetEditor();

}  // namespace quell::fuzz
