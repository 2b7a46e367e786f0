#include "store/line_table.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/compiler.h"
#include "base/failure.h"
#include "base/file_notes.h"
#include "store/channels.h"
#include "store/dir_lock.h"
#include "store/drop_directory.h"
#include "store/drop_names.h"
#include "store/extra_names.h"
#include "store/for_people.h"
#include "store/paths.h"
#include "store/text.h"

namespace quell {
namespace {

// The bytes that one load read, each line followed by the end it is written
// back with, and how many slots still show a line of them.
struct Load {
  std::string bytes;
  int shown = 0;
  bool used = false;  // taken by a load whose lines are, or are being, shown
  bool whole = false;  // bytes are the file's, every one of them, as they lie on the disk
};

// A slot shows a line where it lies: in the bytes of the load that read it,
// right before the line's end, or among the lines put in by SetLine.  A line
// put in keeps the end of the line it replaces.
struct Slot {
  std::string_view text;
  Load* load = nullptr;          // nullptr: a line that was set
  LineEnd end = LineEnd::kCrLf;  // a set line's end
};
// GCC makes these tables at compile time, so a run doesn't spend its start
// on building 61 empty strings (QUELL_CONSTINIT).

constinit std::array<Slot, kLineSlots + 1> g_slots{};               // slot 0 unused

// The lookup that found each drop file when it was loaded.  Its save goes to
// that same file, with the permission bits, owner and links seen then, and
// needs no second search of the disk.
struct LoadedFile {
  std::string path;  // as spelled for the load
  ResolvedPath resolved;
  bool valid = false;
};

// The tables that own memory, in one object: each object with a destructor
// costs the start of every run a registration for its end, which a run that
// ends by _exit never reaches.
struct OwnedTables {
  std::array<std::string, kLineSlots + 1> set;  // lines put in by SetLine
  // The loads still shown: the usual run's two (DOOR.SYS, then USERINFO.DAT
  // while DOOR.SYS's lines still show past its end) live here, and need
  // nothing from the heap; any more are made there.
  std::array<Load, 2> loads;
  std::vector<std::unique_ptr<Load>> more_loads;
  std::array<LoadedFile, 3> loaded;  // DOOR.SYS, USERINFO.DAT, the extra file loaded last
};
QUELL_CONSTINIT OwnedTables g_tables;

#ifndef QUELL_DOS
DropFileFound g_found_hook = nullptr;
#endif
auto& g_set = g_tables.set;
auto& g_loads = g_tables.loads;
auto& g_more_loads = g_tables.more_loads;
auto& g_loaded = g_tables.loaded;
int g_line_count = 0;
bool g_file_missing = false;
bool g_only_look = false;

static_assert(DropFileName(kDoorSys) == "DOOR.SYS" && DropFileName(kUserInfoDat) == "USERINFO.DAT");

// The name of a kind's file, made in room for a DORINFOx.DEF.
std::string_view NameOf(int kind, NameRoom& room) {
  return DropFileName(IsExtraKind(kind) ? kind : kind == kDoorSys ? kDoorSys : kUserInfoDat, room);
}

LoadedFile& LoadedFor(int kind) { return g_loaded[kind == kDoorSys ? 0 : IsExtraKind(kind) ? 2 : 1]; }

Slot& SlotAt(int n) { return g_slots.at(static_cast<std::size_t>(n)); }

// The end that the slot's line is written back with.
LineEnd EndOf(const Slot& slot) {
  if (!slot.load) return slot.end;
  return EndAfter(slot.text.data() + slot.text.size());
}

void Show(Slot& slot, std::string_view text, Load* load) {
  if (slot.load) --slot.load->shown;
  slot.text = text;
  slot.load = load;
  if (load) ++load->shown;
}

void Release(Load& load) {
  std::string().swap(load.bytes);  // the memory goes back, as a freed load's did
  load.shown = 0;
  load.used = false;
}

// Lets go of the bytes of earlier loads that no slot shows any more.
void DropUnusedLoads() {
  for (Load& load : g_loads)
    if (load.used && load.shown == 0) Release(load);
  std::erase_if(g_more_loads, [](const std::unique_ptr<Load>& load) { return load->shown == 0; });
}

// A free load for the next file; one left by a load that failed is freed first.
Load& TakeLoad() {
  DropUnusedLoads();
  for (Load& load : g_loads)
    if (!load.used) {
      load.used = true;
      return load;
    }
  g_more_loads.push_back(std::make_unique<Load>());
  Load& load = *g_more_loads.back();
  load.used = true;
  return load;
}

// Opens the drop file for writing on the drop channel and writes the table
// into it; the caller closes or holds the channel.
void WriteDropFile(const DropDirectory& directory, int kind);

// Refuses the drop file just opened on the drop channel when it is too
// large for the table, before any of it is read; false when refused.
bool SizeFits(const DropDirectory& directory, std::string_view name, const ResolvedPath& resolved,
              std::uint64_t& size) {
  size = 0;
  const int handle = ReadingHandle(kDropChannel);
  if (handle < 0) return true;  // the open failed and the run went on: the read says so
  const ErrorCode code = DropFileSizeGuard(handle, size);
  if (code == 0) return true;
#ifndef QUELL_DOS  // no line for a log there: nothing to note
  {
    const FileNote note(FileOp::OpenRead, resolved.spelled, resolved.host);
    if (code == kOutOfStringSpace)
      ExplainNextFailure(std::string(name) + " in " + DirectoryForPeople(directory.spelled, resolved.directory) + " " +
                         TooLargeText(size) + ": not read");
    Fail(code).Stop();
  }
#else
  (void)directory, (void)name, (void)resolved;
  Fail(code).Stop();
#endif
  CloseFile(kDropChannel);
  return false;
}

}  // namespace

static_assert(kMostDropFileBytes == kLineSlots * (kMaxLineLength + 2), "the longest line and its CR LF, 60 times");

ErrorCode DropFileSizeGuard(int handle, std::uint64_t& size) {
  size = 0;
  if (ErrorCode code = Os().FileSize(handle, size)) return code;
  return size > kMostDropFileBytes ? kOutOfStringSpace : 0;
}

#ifndef QUELL_DOS
std::string TooLargeText(std::uint64_t size) {
  return "is " + std::to_string(size) + " bytes, more than 1,966,080 (60 lines of 32,768)";
}
#endif

#ifndef QUELL_DOS
void OnDropFileFound(DropFileFound hook) { g_found_hook = hook; }
#endif

std::string_view Line(int n) { return SlotAt(n).text; }

void SetLine(int n, std::string_view text) {
  Slot& slot = SlotAt(n);
  if (slot.text == text) return;  // as it is: a line read stays where it lies
  slot.end = EndOf(slot);
  std::string& own = g_set[static_cast<std::size_t>(n)];
  own.assign(text.data(), text.size());  // text may be this slot's own line
  Show(slot, own, nullptr);
}

int LineCount() { return g_line_count; }
LineEnd LineEndOf(int n) { return EndOf(SlotAt(n)); }
void LoadsOnlyLook(bool on) { g_only_look = on; }
bool FileMissing() { return g_file_missing; }
void ClearFileMissing() { g_file_missing = false; }

namespace {

// Looks a drop file up into its LoadedFile, for a load (which first asks
// the guard of an extra file's name) or a look alone.
bool LookUp(const DropDirectory& directory, int kind, bool load) {
  LoadedFile& loaded = LoadedFor(kind);
  loaded.valid = false;
  NameRoom name_room;
  const std::string_view name = NameOf(kind, name_room);
  loaded.path = DropFilePath(directory, name);
  const std::string& path = loaded.path;
  ResolvedPath& resolved = loaded.resolved;
  const bool extra = IsExtraKind(kind);
  if (load && extra) CheckExtraDropName(directory.spelled, path.c_str() + directory.spelled.size());
  bool exists = FindDropFile(directory, name, path, resolved);
  // An extra file's leftovers of a run cut short are cleared when a run
  // first looks for it (DOOR.SYS's and the others' go with the lock).
  if (extra && !g_only_look && !resolved.directory_missing && !resolved.wildcard &&
      ClearLeftovers(resolved.directory, resolved.name))
    exists = FindDropFile(directory, name, path, resolved);
  return exists;
}

}  // namespace

bool ExtraFileThere(int kind, const DropDirectory& directory) { return LookUp(directory, kind, false); }

void LoadDropFile(const DropDirectory& directory, int kind) {
  if (!LookUp(directory, kind, true)) {
    g_file_missing = true;
    return;
  }
  LoadedFile& loaded = LoadedFor(kind);
  const std::string& path = loaded.path;
  ResolvedPath& resolved = loaded.resolved;
  NameRoom name_room;
  const std::string_view name = NameOf(kind, name_room);
#ifndef QUELL_DOS
  if (g_found_hook) g_found_hook(directory.spelled, resolved);
#endif
  // The open reuses the lookup that found the file, unless it was a pattern.
  if (resolved.wildcard) {
    OpenForReading(path, kDropChannel);
  } else {
    OpenForReading(resolved, kDropChannel);
    loaded.valid = true;
  }
  std::uint64_t size = 0;
  if (!SizeFits(directory, name, resolved, size)) {
    loaded.valid = false;
    return;
  }
  Load* const load = &TakeLoad();
  std::string& bytes = load->bytes;
  // Room for the file as it was seen (no more than the table can hold), and
  // for a line end added to each line (CR LF where there was none, or a CR alone).
  constexpr std::uint64_t kMostBytes = std::uint64_t{kLineSlots} * (kMaxLineLength + 2);
  // Where memory is short, the lines take what they need as they come and
  // the first one that finds no room fails.
  const std::size_t room = static_cast<std::size_t>(std::min(resolved.info.size, kMostBytes)) + 2 * (kLineSlots + 1);
  if (Os().RoomForText(room)) bytes.reserve(room);
  std::array<LineSpan, kLineSlots> spans;
  const int n = ReadTextLines(kDropChannel, bytes, spans.data(), kLineSlots);
  if (n > kLineSlots) {
    // More lines than the table holds: refuse the file rather than lose its
    // tail on the save.
    Release(*load);
    Fail(kTooManyLines).Stop();
    return;
  }
  const char* const data = bytes.data();
  int shown = 0;
  for (int i = 0; i < n; ++i) {
    const LineSpan& span = spans[static_cast<std::size_t>(i)];
    if (span.size == kLineNotRead) continue;  // a failed read leaves the slot as it was
    Slot& slot = g_slots[static_cast<std::size_t>(i + 1)];
    if (slot.load) --slot.load->shown;
    slot.text = std::string_view(data + span.offset, span.size);
    slot.load = load;
    ++shown;
  }
  load->shown = shown;
  // Within the table's bounds, a size_t holds the size.
  load->whole = ReadAsFound(kDropChannel) && bytes.size() == static_cast<std::size_t>(size);
  DropUnusedLoads();
  g_line_count = n;
  CloseFile(kDropChannel);
}

void SaveDropFile(const DropDirectory& directory, int kind) {
  WriteDropFile(directory, kind);
  CloseFile(kDropChannel);
}

int PrepareDropFile(const DropDirectory& directory, int kind) {
  WriteDropFile(directory, kind);
  return HoldFile(kDropChannel);
}

void LoadDropFile(const std::string& directory, int kind) {
  LoadDropFile(UnresolvedDropDirectory(directory), kind);
}
void SaveDropFile(const std::string& directory, int kind) {
  SaveDropFile(UnresolvedDropDirectory(directory), kind);
}

namespace {

// Whether the table holds the lines of the file's load, all of them and
// nothing else (SetLine leaves a line where it lies when it gets its own
// text), and that load every byte of the file: then a save would write
// what is there.  A load fills slots 1 to n in order, so a load shown in n
// slots, with n lines, is shown whole and in order.
bool WritesWhatIsThere() {
  const Load* load = g_slots[1].load;
  return g_line_count > 0 && load && load->whole && load->shown == g_line_count;
}

void WriteDropFile(const DropDirectory& directory, int kind) {
  NameRoom room;
  const std::string path = DropFilePath(directory, NameOf(kind, room));
  LoadedFile& loaded = LoadedFor(kind);
  if (loaded.valid && loaded.path == path) {
    loaded.valid = false;  // the save replaces the file that was found
    // A listed file that would get its own bytes again is left alone, with
    // its time: a door that picks the newest drop file sees what it would
    // without this run.
    if (IsExtraKind(kind) && WritesWhatIsThere()) return;
    OpenForWriting(loaded.resolved, kDropChannel);
  } else {
    OpenForWriting(path, kDropChannel);
  }
  // Lines that still lie one after another in a load's bytes, with their
  // ends, go out in one piece.  Neighbouring slots that show one load show
  // neighbouring lines of it, since a load fills slots 1..n in order.
  for (int n = 1; n <= g_line_count;) {
    const Slot& first = g_slots[static_cast<std::size_t>(n)];
    if (!first.load) {
      WriteTextLine(kDropChannel, first.text, first.end);
      ++n;
      continue;
    }
    const Slot* last = &first;
    for (++n; n <= g_line_count && g_slots[static_cast<std::size_t>(n)].load == first.load; ++n)
      last = &g_slots[static_cast<std::size_t>(n)];
    const char* start = first.text.data();
    const char* end = last->text.data() + last->text.size() + LineEndBytes(EndOf(*last)).size();
    WriteTextBytes(kDropChannel, std::string_view(start, static_cast<std::size_t>(end - start)));
  }
}

}  // namespace

void ResetLineTable() {
  for (Slot& s : g_slots) s = Slot{};
  for (std::string& s : g_set) s.clear();
  for (Load& load : g_loads) Release(load);
  g_more_loads.clear();
  g_line_count = 0;
  g_file_missing = false;
  for (LoadedFile& loaded : g_loaded) loaded.valid = false;
  g_only_look = false;
}

}  // namespace quell
