// The path parser and mapper on arbitrary bytes: it never crashes, and a
// path that it accepts maps onto a clean host path; one that names
// drive C stays under the directory that drive is mapped to.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/failure.h"
#include "fuzz_platform.h"
#include "store/paths.h"

namespace {

using quell::fuzz::ProcessEnded;

[[noreturn]] void Broken(const char* what, const std::string& path, const std::string& host) {
  std::fprintf(stderr, "path mapper: %s\n  path: \"%s\"\n  host: \"%s\"\n", what, path.c_str(), host.c_str());
  std::abort();
}

quell::fuzz::FuzzPlatform* g_platform = nullptr;
std::string g_drive_c;

void Setup() {
  g_platform = new quell::fuzz::FuzzPlatform();
  const std::string root = quell::fuzz::ScratchDirectory();
  // A small tree whose names differ from the paths in letter case.
  g_drive_c = root + "/drive_c";
  for (const char* d : {"/drive_c", "/drive_c/Sub", "/drive_c/sub2", "/drive_c/A", "/drive_c/A/b", "/cwd"})
    mkdir((root + d).c_str(), 0755);
  for (const char* f : {"/drive_c/Sub/File.txt", "/drive_c/A/b/DOOR.SYS", "/drive_c/lower.dat", "/cwd/QUELL.CFG"})
    quell::fuzz::WriteHostFile(root + f, "x\r\n");
  g_platform->environment.emplace_back("QUELL_DRIVE_C", g_drive_c);
  g_platform->environment.emplace_back("QUELL_DRIVE_D", "drive_c/A");  // relative to the current directory
  g_platform->current_directory = root + "/cwd";
  quell::SetPlatform(g_platform);
}

// Absolute, or relative to the current directory ("." for that directory
// itself), without empty names, "." or "..".
bool Clean(const std::string& host) {
  if (host == "/" || host == ".") return true;
  if (host.empty() || host.back() == '/') return false;
  std::size_t start = host[0] == '/' ? 1 : 0;
  while (start <= host.size()) {
    std::size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    const std::string name = host.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_platform) Setup();
  if (size == 0) return 0;
  const bool wildcards = data[0] & 1;
  const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);

  quell::ResolvedPath out;
  const quell::ErrorCode code = quell::ResolvePath(path, wildcards, out);
  if (code == 0) {
    if (!Clean(out.host)) Broken("the host path is not clean", path, out.host);
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    if (trimmed.size() >= 2 && trimmed[1] == ':' && (trimmed[0] == 'c' || trimmed[0] == 'C')) {
      if (out.host != g_drive_c && out.host.rfind(g_drive_c + "/", 0) != 0)
        Broken("a path on drive C left the drive's directory", path, out.host);
    }
    if (!out.directory_missing && out.host != "/" && out.host != ".") {
      if (out.host != quell::JoinHost(out.directory, out.name))
        Broken("directory and name do not make the host path", path, out.host);
    }
    if (out.wildcard && !wildcards) Broken("a wildcard was accepted where none may be", path, out.host);
  } else if (code != 64 && code != 68) {
    // Only a malformed path or an unknown drive; this tree has no failing disk.
    Broken("an unexpected failure code", path, std::to_string(code));
  }

  // The search runs the wildcard matcher over the directory as well.
  quell::testing::ResetEditorState();
  try {
    (void)quell::FileExists(path);
  } catch (const ProcessEnded&) {
    const quell::ErrorCode failed = quell::LastErrorCode();
    if (failed != 64 && failed != 68) Broken("the search failed with an unexpected code", path, std::to_string(failed));
  }

  // The matcher itself: a name matches itself, and "*" matches anything.
  if (path.find_first_of("*?") == std::string::npos && !quell::WildcardMatch(path, path))
    Broken("a name does not match itself", path, "");
  if (!quell::WildcardMatch("*", path)) Broken("\"*\" does not match", path, "");
  return 0;
}
