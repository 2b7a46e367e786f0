#include "store/line_table.h"

#include <array>

#include "console/failure.h"
#include "control/run_values.h"
#include "store/channels.h"
#include "store/paths.h"

namespace quell {
namespace {

std::array<std::string, kLineSlots + 1> g_slots;  // slot 0 unused
int g_line_count = 0;
bool g_file_missing = false;

std::string DropPath(int kind) {
  return Run().drop_directory + (kind == kDoorSys ? "DOOR.SYS" : "USERINFO.DAT");
}

// The lookup that found each drop file when it was loaded.  Its save goes to
// that same file, with the permission bits, owner and links seen then, and
// needs no second search of the disk.
struct LoadedFile {
  std::string path;  // as spelled for the load
  ResolvedPath resolved;
  bool valid = false;
};
std::array<LoadedFile, 2> g_loaded;

LoadedFile& LoadedFor(int kind) { return g_loaded[kind == kDoorSys ? 0 : 1]; }

}  // namespace

std::string& Line(int n) { return g_slots.at(static_cast<std::size_t>(n)); }
int LineCount() { return g_line_count; }
bool FileMissing() { return g_file_missing; }
void ClearFileMissing() { g_file_missing = false; }

void LoadDropFile(int kind) {
  LoadedFile& loaded = LoadedFor(kind);
  loaded.valid = false;
  loaded.path = DropPath(kind);
  const std::string& path = loaded.path;
  ResolvedPath& resolved = loaded.resolved;
  if (!FileExists(path, resolved)) {
    g_file_missing = true;
    return;
  }
  // The open reuses the lookup that found the file, unless it was a pattern.
  if (resolved.wildcard) {
    OpenForReading(path, kDropChannel);
  } else {
    OpenForReading(resolved, kDropChannel);
    loaded.valid = true;
  }
  // A failed read leaves its slot as it was.
  const int n = ReadTextLines(kDropChannel, &g_slots[1], kLineSlots);
  if (n > kLineSlots) {
    // More lines than the table holds: refuse the file rather than lose its
    // tail on the save.
    Fail(kTooManyLines);
    return;
  }
  g_line_count = n;
  CloseFile(kDropChannel);
}

void SaveDropFile(int kind) {
  const std::string path = DropPath(kind);
  LoadedFile& loaded = LoadedFor(kind);
  if (loaded.valid && loaded.path == path) {
    loaded.valid = false;  // the save replaces the file that was found
    OpenForWriting(loaded.resolved, kDropChannel);
  } else {
    OpenForWriting(path, kDropChannel);
  }
  WriteTextLines(kDropChannel, &g_slots[1], g_line_count);
  CloseFile(kDropChannel);
}

void ResetLineTable() {
  for (std::string& s : g_slots) s.clear();
  g_line_count = 0;
  g_file_missing = false;
  for (LoadedFile& loaded : g_loaded) loaded.valid = false;
}

}  // namespace quell
