#include "control/check.h"

#include <cstdlib>

#include "console/diagnostics.h"
#include "console/failure.h"
#include "console/help.h"
#include "console/screen.h"
#include "control/config.h"
#include "edits/run_values.h"
#include "edits/apply.h"
#include "edits/backup_record.h"
#include "edits/drop_lines.h"
#include "edits/extra_files.h"
#include "base/failure.h"
#include "base/file_notes.h"
#include "platform/platform.h"
#include "store/channels.h"
#include "store/dir_lock.h"
#include "store/drop_names.h"
#include "store/extra_names.h"
#include "store/for_people.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "store/save_two_steps.h"
#include "store/temp_names.h"
#include "store/text.h"

// The check reads through the run's own readers and loads (QUELL.CFG, the
// drop files, the record) with their failures noted (FailuresNoted): the
// reason named and the check going on, where the run would end.  It decides
// nothing the apply decides itself: the plans of edits/ tell it.  Each line is put together piece by piece in one buffer (no chains of
// temporaries), and DOS gets the same checks in fewer words: its code
// segment is small.  What a host has and shows comes from its description
// (kHost, platform/platform.h): what it has not is left out when building.

namespace quell {
namespace {

// --- the output line -------------------------------------------------------

// Made at the first line: a global with a destructor would cost every run's
// start a registration for its end, the apply's too.  Every function here
// is cold, away from the apply's code: a run that doesn't check never
// touches its pages.
[[gnu::cold]] std::string& Out() {
  static std::string line;
  return line;
}
bool g_fails = false;
bool g_warns = false;  // an apply works, but a door may still see what the options hide

// The values, paths and names a line quotes come here, with their control
// bytes as \xHH: a script reads the lines, a sysop sees them on a terminal.
[[gnu::cold]] [[gnu::noinline]] void Add(std::string_view text) { AppendEscaped(Out(), text); }
[[gnu::cold]] [[gnu::noinline]] void Add(const char* text) { Out().append(text); }
[[gnu::cold]] [[gnu::noinline]] void AddNumber(int n) {
  char digits[12];
  int i = 12;
  do digits[--i] = static_cast<char>('0' + n % 10);
  while ((n /= 10) > 0);
  Out().append(digits + i, static_cast<std::size_t>(12 - i));
}
// A value between quotes.
[[gnu::cold]] [[gnu::noinline]] void AddQuoted(std::string_view text) {
  Out() += '"';
  Add(text);
  Out() += '"';
}
[[gnu::cold]] [[gnu::noinline]] void Emit() {
  PrintLine(Out());
  Out().clear();
}
// A line that tells why an apply would fail: "fails: " and the rest.
[[gnu::cold]] [[gnu::noinline]] void StartFailure() {
  g_fails = true;
  Add("fails: ");
}
// The host's reason for a failure, as the diagnostic line gives it.
[[gnu::cold]] [[gnu::noinline]] void AddReason(ErrorCode code, unsigned long kept_before) {
  const std::string reason = HostErrorReason(code, kept_before);
  Add(reason.empty() ? std::string_view(FailureText(code)) : std::string_view(reason));
  Add(" (code ");
  AddNumber(code);
  Add(")");
}
// A failure of the editor's own, by its code: "... Text (code N)".
[[gnu::cold]] [[gnu::noinline]] void Failure(const char* name, const char* what, ErrorCode code) {
  StartFailure();
  Add(name);
  Add(what);
  AddReason(code, HostErrorsKept());
  Emit();
}
[[gnu::cold]] [[gnu::noinline]] void Line(const char* a, std::string_view b = {}) {
  Add(a);
  Add(b);
  Emit();
}
// A line that tells where a door may still see what the options hide.
[[gnu::cold]] [[gnu::noinline]] void Warning(const char* a, std::string_view b = {}) {
  g_warns = true;
  Line(a, b);
}
// One line a door reads in a file after the apply: its number, whether it
// holds the name or the graphics, and its value then (DOS prints the
// numbers alone, without this).
[[gnu::cold]] [[gnu::noinline]] void AddView(bool first, int line, bool graphics, bool present, std::string_view value) {
  Add(first ? "  a door then reads: line " : ", line ");
  AddNumber(line);
  Add(graphics ? " (graphics) " : " (name) ");
  if (present) AddQuoted(value);
  else Add("(none)");
}

// --- the apply's own guards ----------------------------------------------

// What one of the apply's guards of links and owners (store/drop_names.h)
// refused: its own line for the log, and the code the apply would end with.
[[gnu::cold]] [[gnu::noinline]] void Refused(ErrorCode code) {
  // A guard asked before a load refuses what the load's own open refuses
  // again: each refusal is told once.
  static std::string told_before;
  const std::string& told = TheNotedFailure().told;
  if (!told.empty()) {
    const std::string key = told + '\n';
    if (told_before.find(key) != std::string::npos) return;
    told_before += key;
  }
  StartFailure();
  if (told.empty()) {
    AddReason(code, 0);
  } else {
    Add(told);
    Add(", an apply is refused (code ");
    AddNumber(code);
    Add(")");
  }
  Emit();
}

// Asks a guard as the apply asks it, with its failure noted rather than
// ending the check.
template <typename... Params, typename... Args>
[[gnu::cold]] void AskGuard(void (*guard)(Params...), const Args&... args) {
  ErrorCode code = 0;
  {
    const FailuresNoted noted;
    guard(args...);
    code = noted.code();
  }
  if (code) Refused(code);
}

// The bytes an apply writes beside the originals, each file in whole blocks
// of the file system that holds the drop directory (as FreeSpace tells it).
struct Room {
  bool known = false;
  std::uint64_t free = 0, block = 1;
  std::uint64_t written = 0;
  void Take(std::uint64_t bytes) { written += (bytes + block - 1) / block * block; }
};
Room g_room;
// Nothing to count where the host tells no room left.
[[gnu::cold]] void Writes(std::uint64_t bytes) {
  if (kHost.tells_free_space) g_room.Take(bytes);
}

// The room left against what an apply writes, where the host tells it.
[[gnu::cold]] void CheckRoom() {
  if (!g_room.known) return;
  const bool enough = g_room.written <= g_room.free;
  if (!enough) StartFailure();
  Add(enough ? "room: " : "the drop directory's file system has ");
  Add(std::to_string(g_room.free));
  Add(" bytes free; an apply writes about ");
  Add(std::to_string(g_room.written));
  if (enough) return Emit();
  Add(" (its new files beside the old, the record): ");
  AddReason(kDiskFull, HostErrorsKept());
  Emit();
}

// --- reading ---------------------------------------------------------------

// The lines quell reads or edits in each drop file, shown with their values.
struct Watched {
  int number;
  const char* what;
};
constexpr Watched kDoorLines[] = {{kDoorName, "name"},
                                  {kDoorGraphics, "graphics"},
                                  {kDoorConference, "conference"},
                                  {kDoorAlias, "alias"},
                                  {kDoorDataPhone, "data phone"}};
constexpr Watched kUserLines[] = {{kUserName, "name"}, {kUserGraphics, "graphics"}, {kUserAlias, "alias"}};
// DOOR32.SYS as the source, its lines where DOOR.SYS's stand in kDoorLines
// (the alias fourth: a line it hasn't, the conference, before it).
constexpr Watched kDoor32Lines[] = {
    {kDoor32Name, "name"}, {kDoor32Graphics, "graphics"}, {kDoor32Alias, "alias"}};

constexpr int kMostValues = 5;

// What the check keeps of a drop file once the table holds the next one.
struct Kept {
  bool present = false;
  int lines = 0;
  std::uint64_t size = 0;
  std::string values[kMostValues];  // the watched lines, empty past the file's end
};

// What the plan's line says of the file the caller is read from: DOOR.SYS,
// or DOOR32.SYS standing in for it (RunValues::door32_source).
struct SourceWords {
  const char* file;
  const char* graphics;   // its change
  const char* name_line;  // the line that takes the alias
  const char* no_conference;
  const char* blank_alias;
};
constexpr SourceWords kSourceWords[2] = {
    {QUELL_SAY("change: DOOR.SYS ", "DOOR.SYS "), QUELL_SAY("line 20 RIP -> GR", "20 RIP->GR"), "10",
     QUELL_SAY(" (conference not listed: no alias)", " (conf)"),
     QUELL_SAY(" (line 36 blank or missing: no alias)", " (no alias)")},
    {QUELL_SAY("change: DOOR32.SYS ", "DOOR32.SYS "), QUELL_SAY("line 10 3 -> 1", "10 3->1"), "6",
     QUELL_SAY(" (a conference list can't match DOOR32.SYS: no alias)", " (conf)"),
     QUELL_SAY(" (line 7 blank or missing: no alias)", " (no alias)")}};

// --- the steps -------------------------------------------------------------

// A host directory as a script can use it: absolute, spelt as the host's
// people write it (the platform's HostPathForPeople), ending in its separator.
[[gnu::cold]] std::string WholeDirectory(const std::string& host) { return HostDirectoryForPeople(host); }

// A path the run was given (`directory` and `name`) and found at `host`:
// the host's spelling, after the given one where that is a DOS path mapped
// onto another form of host path.
[[gnu::cold]] [[gnu::noinline]] void AddPath(std::string_view directory, std::string_view name, const std::string& host) {
  if (!kHost.maps_dos_paths) return Add(HostPathForPeople(host));
  std::string given(directory);
  Add(GivenThenHost(given.append(name), ForPeople(host)));
}

// The directory part of a host path ("." for a bare name, "/" for the root).
[[gnu::cold]] std::string HostDirectoryOf(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

// Whether a path names a plain file that is there (false after a failing look).
[[gnu::cold]] [[gnu::noinline]] bool Found(const std::string& directory, std::string_view name, ResolvedPath& resolved) {
  std::string path = directory;
  path.append(name);
  // Its text kept in resolved: a load or a read opens it by its spelling later.
  return ResolvePath(std::move(path), /*allow_wildcards=*/false, resolved) == 0 && !resolved.directory_missing &&
         resolved.info.kind != EntryKind::Missing;
}

// --- QUELL.CFG, read as the run reads it ------------------------------------

// What the lines from line 5 on gave, for the options line: on the heap,
// made by the check alone (DOS's near heap is what the apply's lines get of
// the data segment, and every static byte comes out of it).
struct ConfigSeen {
  std::string directory;  // QUELL.CFG's own, as the lines spell it
  int lines = 0;
  std::string conferences;  // the numbers listed, each followed by a blank
  int named = 0;  // the files QUELL.CFG names, before its * takes those there
};
ConfigSeen* g_seen = nullptr;

// The drop files quell can't edit: binary, or laid out in lines that move.
constexpr const char* kCantEdit[] = {"DOORFILE.SR", "XTRN.DAT", "PCBOARD.SYS", "USERS.SYS", "EXITINFO.BBS"};

// Whether two names are one edit apart: a byte put in, left out or changed.
[[maybe_unused]] [[gnu::cold]] bool OneEditApart(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() - b.size() > 1) return false;
  std::size_t from = 0;
  while (from < b.size() && a[from] == b[from]) ++from;
  if (from == b.size()) return a.size() != b.size();
  return a.substr(from + 1) == b.substr(from + (a.size() == b.size()));
}

// Why a line from line 5 on that the run passes over is no entry; `near`
// the drop-file name it is one edit away from, if it is.
[[maybe_unused]] [[gnu::cold]] const char* WhyIgnored(std::string_view entry, NameRoom& room, std::string_view& near) {
  if (entry.find(' ') != std::string_view::npos) return QUELL_SAY("several words on one line (one entry a line)", "words");
  for (int kind = kDoorSys; kind <= kLastExtraKind; ++kind) {
    const std::string_view name = DropFileName(kind, room);
    if (entry == name) return QUELL_SAY("always edited, never listed", "never listed");
    if (entry.size() >= 5 && OneEditApart(entry, name)) {
      near = name;
      return QUELL_SAY("one edit away from ", "not ");
    }
  }
  for (const char* name : kCantEdit)
    if (entry == name) return QUELL_SAY("a drop file quell can't edit", "can't edit it");
  return ExtraKindNamed(entry) ? QUELL_SAY("more than 8 files listed", "over 8 files")
                               : QUELL_SAY("no option, conference number or drop file quell edits", "unknown");
}

// Told as QUELL.CFG is read: each line the run passes over, and why (a
// sysop who wrote it meant something by it).
[[gnu::cold]] void TellIgnored(int number, std::string_view entry) {
  Add(QUELL_SAY("QUELL.CFG line ", "CFG line "));
  AddNumber(number);
  Add(QUELL_SAY(" is ignored: ", " ignored"));
  if (kHost.every_report) {  // elsewhere the line's number only: the reasons take more code than DOS has room for
    NameRoom room;
    std::string_view near;
    const char* why = WhyIgnored(entry, room, near);
    AddQuoted(entry);
    Add(": ");
    Add(why);
    Add(near);
  }
  Emit();
}

[[gnu::cold]] void TellConfigLine(int number, std::string_view entry, ConfigEntry what) {
  g_seen->lines = number;
  if (what == ConfigEntry::kConference) g_seen->conferences.append(entry).append(1, ' ');
  if (what == ConfigEntry::kIgnored && !entry.empty()) TellIgnored(number, entry);
}

// What QUELL.CFG's * took, read as the apply reads it with DOOR.SYS there,
// and each file it leaves out past the eighth.
[[gnu::cold]] void TellEvery() {
  ExtraList& listed = Run().extra_files;
  listed.AddThere(Run().drop);  // as the apply takes them, a look alone here
  if (!listed.every) return;
  const int named = g_seen->named;
  Add(listed.count == named ? "* takes: none" : "* takes:");
  for (int i = named; i < listed.count; ++i) {
    NameRoom room;
    Add(i > named ? ", " : " "), Add(DropFileName(listed.kinds[i], room));
  }
  bool left = false;
  for (int kind = kFirstExtraKind; kind <= kLastExtraKind; ++kind) {
    NameRoom room;
    if (listed.Has(kind) || !ExtraFileThere(kind, Run().drop)) continue;
    Add(left ? ", " : QUELL_SAY("; left out (a run edits eight at most): ", "; left out: ")), Add(DropFileName(kind, room));
    left = true;
  }
  Emit();
}

// QUELL.CFG through the run's own reader (OpenConfig, ReadConfigOptions),
// its failure noted: the code, 0 when it read to its end.  Read again once
// DOOR.SYS is in the table, the conference list is matched as the apply
// matches it.
[[gnu::cold]] ErrorCode ReadConfigAsTheRun(ConfigLineSeen seen) {
  RunValues& run = Run();
  run.want_graphics_fix = run.want_alias = run.conference_list_given = run.conference_matched = false;
  run.mask_password = false;
  run.extra_files = ExtraList{};
  if (!g_seen) g_seen = new ConfigSeen;
  g_seen->lines = 4;
  g_seen->conferences.clear();
  const FailuresNoted noted;
  OpenConfig();
  if (!noted.code()) ReadConfigOptions(false, seen);
  CloseFile(kConfigChannel);
  return noted.code();
}

[[gnu::cold]] bool ReadConfig(const std::string& config_path, const std::string& quell_dir) {
  ResolvedPath resolved;
  const ErrorCode code = ResolvePath(config_path, /*allow_wildcards=*/false, resolved);
  if (code || resolved.directory_missing || resolved.info.kind != EntryKind::Regular) {
    StartFailure();
    Add(QUELL_SAY("no QUELL.CFG at ", "no QUELL.CFG: "));
    AddPath(config_path, {}, resolved.host);
    if (quell_dir.empty()) Add(QUELL_SAY(" (QUELL unset: the current directory)", " (QUELL unset)"));
    else Add(" (QUELL="), Add(quell_dir), Add(")");
    Add(" (");
    if (code) AddReason(code, 0);
    else Add(resolved.directory_missing                  ? "no such directory"
             : resolved.info.kind == EntryKind::Directory ? "a directory"
             : resolved.info.kind == EntryKind::Other     ? "no plain file"
                                                          : "no such file");
    Line(QUELL_SAY("): quell without switches shows the usage screen", ")"));
    return false;
  }
  const unsigned long kept = HostErrorsKept();
  const ErrorCode failed = ReadConfigAsTheRun(TellConfigLine);
  g_seen->directory = WholeDirectory(HostDirectoryOf(resolved.host));
  Add("QUELL.CFG: ");
  AddPath(config_path, {}, resolved.host);
  if (!failed) {
    Add(", ");
    AddNumber(g_seen->lines);
    Add(" lines");
  }
  Line(quell_dir.empty() ? QUELL_SAY(" (QUELL unset: the current directory)", "") : "");
  if (failed == kInputPastEnd) {
    Failure("QUELL.CFG", QUELL_SAY(" has no line 4 (the drop directory): ", ": no line 4: "), failed);
  } else if (failed == kIllegalFunctionCall) {
    Failure("QUELL.CFG", QUELL_SAY(": a line too long: ", ": "), failed);
  } else if (failed) {
    StartFailure();
    Add("QUELL.CFG: ");
    AddReason(failed, kept);
    Emit();
  }
  if (g_fails) return false;
  if (kHost.every_report) {
    const RunValues& run = Run();
    Add("options: ");
    if (run.want_graphics_fix) Add("R ");
    if (run.want_alias) Add("A ");
    if (run.mask_password) Add("P ");
    if (!run.want_graphics_fix && !run.want_alias && !run.mask_password) Add("none ");
    const std::string& conferences = g_seen->conferences;
    if (!conferences.empty()) Add("conferences "), Add(std::string_view(conferences).substr(0, conferences.size() - 1));
    else if (run.want_alias) Add("(the alias in every conference)");
    if (Out().back() == ' ') Out().pop_back();
    for (int i = 0; i < run.extra_files.count; ++i) {
      NameRoom room;
      Add(i ? ", " : "; listed files: ");
      Add(DropFileName(run.extra_files.kinds[i], room));
    }
    if (run.extra_files.every) Add(run.extra_files.count ? ", * (each one there)" : "; listed files: * (each one there)");
    Emit();
  }
  g_seen->named = Run().extra_files.count;
  return true;
}

// What an apply would be refused when it writes the file at host: the
// checks the channels make before they write anything.
[[gnu::cold]] void CheckWritable(const char* name, const ResolvedPath& path) {
  const EntryInfo& info = path.info;
  const bool plain = info.kind == EntryKind::Regular;
  if (!plain || (info.mode & 0222) == 0 || info.append_only) {
    StartFailure();
    Add(name);
    Add(QUELL_SAY(" can't be rewritten: ", ": "));
    Add(!plain ? "no plain file" : info.append_only ? "append-only or immutable" : "read-only");
    Add(" (code ");
    AddNumber(kPathFileAccessError);
    Line(")");
    return;
  }
  if (kHost.owners_and_links) {  // the attribute is all DOS has to go by
    const unsigned long kept = HostErrorsKept();
    if (ErrorCode code = Os().CheckWritable(path.host)) {
      StartFailure();
      Add(name);
      Add(QUELL_SAY(" can't be rewritten: ", ": "));
      AddReason(code, kept);
      Emit();
    }
  }
}


// Why a load failed, in the words of the limit it met.
[[gnu::cold]] void LoadFailed(const std::string& name, ErrorCode code, unsigned long kept,
                              [[maybe_unused]] std::uint64_t size) {
  const char* what = nullptr;
  if (code == kOutOfStringSpace) {  // refused from its size, as the load refuses it
    if (kHost.shows_values) {
      const std::string text = " " + TooLargeText(size) + ": ";
      return Failure(name.c_str(), text.c_str(), code);
    } else {
      what = ": too large: ";
    }
  }
  if (code == kInputPastEnd) what = QUELL_SAY(" is empty: ", ": empty: ");  // read past the end at once
  if (code == kTooManyLines) what = QUELL_SAY(" has more than 60 lines: ", ": >60 lines: ");
  if (code == kIllegalFunctionCall) what = QUELL_SAY(": a line too long: ", ": ");
  if (what) return Failure(name.c_str(), what, code);
  if (kHost.owners_and_links && !TheNotedFailure().told.empty()) return Refused(code);  // one of the guards the load asks
  StartFailure();
  Add(name);
  Add(": ");
  AddReason(code, kept);
  Emit();
}

// --- the record ------------------------------------------------------------

// The record's sections of the extra files, after its five lines, as /U
// reads them: each file's name and, but on DOS, its lines with their values;
// and the listed files it names, as the apply takes them.
struct RecordExtras {
  int kind = 0;
  std::string says;
  unsigned named = 0;  // bits by place in the run's list (KeptSections)
};
[[gnu::cold]] void TakeRecordLine(RecordExtras& extras, std::string_view text) {
  const int before = extras.kind;
  int line = 0;
  std::string_view value;
  const ExtraLine what = ReadExtraLine(text, extras.kind, line, value);
  if (extras.kind != before) {
    extras.named |= ListedBit(Run().extra_files, extras.kind);
    NameRoom room;
    extras.says += QUELL_SAY("; ", " ");
    extras.says.append(DropFileName(extras.kind, room));
  }
  if (kHost.shows_values) {
    if (what == ExtraLine::kNone) return;
    extras.says += extras.says.back() == '"' ? ", line " : " line ";
    extras.says += std::to_string(line);
    extras.says += " \"";
    extras.says += value;
    extras.says += '"';
  }
}

// The record as the apply finds it, read by its one reader before the
// listed files are looked at: the sections it keeps decide which of their
// lines it must hold.
struct RecordScan {
  ResolvedPath resolved;
  bool found = false;
  ErrorCode code = 0;      // the read's failure
  unsigned long kept = 0;  // the host's errors before it was read
  std::string bytes;
  int lines = 0;  // as the reader counts them: one more than it reads where there are more
  std::string_view values[kRecordLines];
  RecordExtras extras;
  Whose whose = Whose::kUntold;
  unsigned sections = 0;  // of the listed files, those it keeps (KeptSections)
  bool door32 = false;    // made from DOOR32.SYS (its mode line)
};

[[gnu::cold]] void ScanRecord(const Kept& door, const Kept& user, RecordScan& out) {
  if (!(out.found = Found(Run().drop_directory, kBackupName, out.resolved))) return;
  out.kept = HostErrorsKept();
  LineSpan spans[kMostRecordLines + 1] = {};  // a line not read is empty
  out.code = kPathFileAccessError;
  if (out.resolved.info.kind == EntryKind::Regular) {
    const FailuresNoted noted;
    out.lines = ReadRecordLines(out.resolved, out.bytes, spans, kMostRecordLines, 0);
    out.code = noted.code();
  }
  if (out.code) return;
  for (int i = 0; i < out.lines && i < kMostRecordLines; ++i) {
    const LineSpan& span = spans[i];
    const std::string_view text =
        span.size == kLineNotRead ? std::string_view() : std::string_view(out.bytes).substr(span.offset, span.size);
    if (i < kRecordLines) out.values[i] = text;
    else TakeRecordLine(out.extras, text);
    if (kHost.shows_values && i + 1 == kRecordMode) out.door32 = RecordFromDoor32(out.lines, text);
  }
  // Whose: as the apply judges it (edits/backup_record.h).
  const bool door32 = Run().door32_source;
  const SourceLines& source = kSourceLines[door32];
  const CallerNow now{door.lines >= source.alias, door.values[3], door.lines >= source.name, door.values[0],
                      user.present && user.lines >= kUserName, user.values[0], door32};
  const LineSpan& mode = spans[kRecordMode - 1];
  out.whose = WhoseRecord(out.lines, out.values[1], out.values[2],
                          std::string_view(out.bytes.data() + mode.offset, mode.size), now);
  out.sections = KeptSections(out.whose, out.lines, out.extras.named);
}

// What the record says, whose it is and what /U would put back.  True
// when an apply writes a record (there is none, or another caller's).
[[gnu::cold]] bool CheckRecord([[maybe_unused]] const std::string& dir_host, const RecordScan& scanned,
                               bool door_found) {
  if (!scanned.found) {
    Line(QUELL_SAY("record: none (an apply writes QUELL.DAT; /U would find nothing to put back)", "record: none"));
    if (kHost.owners_and_links) {  // a DOS directory takes a file whatever its attributes
      // A new record needs a directory that takes a new file.
      EntryInfo dir;
      if (!door_found || Os().Probe(dir_host, dir) != 0 || dir.kind != EntryKind::Directory) return true;
      const unsigned long kept = HostErrorsKept();
      if ((dir.mode & 0222) == 0) {
        Failure(QUELL_SAY("the drop directory", "dir"), QUELL_SAY(" is read-only: QUELL.DAT can't be made: ", ": "),
                kPathFileAccessError);
      } else if (Os().EffectiveUser() != kNoOwners) {
        if (ErrorCode code = Os().CheckWritable(dir_host)) {
          StartFailure();
          Add(QUELL_SAY("QUELL.DAT can't be made in the drop directory: ", "QUELL.DAT: "));
          AddReason(code, kept);
          Emit();
        }
      }
    }
    return true;
  }
  const std::string_view* values = scanned.values;
  const Whose whose = scanned.whose;
  Add("record: ");
  AddPath(Run().drop_directory, kBackupName, scanned.resolved.host);
  if (scanned.code) {
    Emit();
    LoadFailed("QUELL.DAT", scanned.code, scanned.kept, 0);
    return false;
  }
  if (!door_found) {
    Add(QUELL_SAY(", kept from a session whose /U never came (no DOOR.SYS now)", ", kept, no DOOR.SYS"));
  } else if (whose == Whose::kUntold) {
    Add(QUELL_SAY(", whose it is can't be told: an apply keeps it", ", kept"));
  } else if (whose == Whose::kCallers) {
    Add(QUELL_SAY(", this caller's: an apply keeps it", ", this caller's"));
  } else {
    Add(QUELL_SAY(", another caller's (alias ", ", another's ("));
    AddQuoted(values[1]);
    Add(QUELL_SAY("): an apply replaces it", ")"));
  }
  Emit();
  if (kHost.shows_values) {
    Add("/U would put back: ");
    if (scanned.door32) {
      Add("(made from DOOR32.SYS) ");
    } else {
      Add("DOOR.SYS line 10 ");
      AddQuoted(values[2]);
      Add(", line 20 ");
      AddQuoted(values[3]);
      Add("; ");
    }
    Add("USERINFO.DAT line 1 ");
    AddQuoted(values[2]);
    Add(", line 4 ");
    AddQuoted(values[4]);
    Add(scanned.extras.says);
    Emit();
  } else if (!scanned.extras.says.empty()) {
    Line("/U:", scanned.extras.says);
  }
  if (!values[0].empty() && values[0] != Run().drop_directory) {
    // Where /U goes: the directory as the record names it, and where that is here.
    ResolvedPath where;
    std::string there;
    if (kHost.maps_dos_paths && values[0].back() == '\\' &&
        ResolvePath(std::string(values[0]) + kBackupName, /*allow_wildcards=*/false, where) == 0)
      there = WholeDirectory(HostDirectoryOf(where.host));
    const char* sends = QUELL_SAY("record line 1 sends /U to ", "/U goes to ");
    if (there.empty()) Line(sends, values[0]);
    else Line(sends, GivenThenHost(values[0], there));
  }
  return door_found && whose == Whose::kAnothers;
}

// Temporary files a killed run left: named, not removed (the next run
// under the lock removes them, or puts a whole one in place).
[[gnu::cold]] void CheckLeftovers(const std::string& dir_host) {
  bool any = false;
  for (const DropFileRow& row : kDropFiles) {
    if (!row.runs) continue;  // a listed file's leftovers go with its first look (ClearLeftovers)
    const std::string_view name = row.name;
    std::string temp, complete;
    const char* what[2] = {QUELL_SAY(" (a killed run's; the next apply or undo removes it)", ""), nullptr};
    if (PlacesInOneStep()) {
      LockedTempName(dir_host, name, temp);
    } else
    {
      TwoStepNames(dir_host, name, &temp, &complete);
      what[0] = QUELL_SAY(" (unfinished; the next run removes it)", " (unfinished)");
      what[1] = QUELL_SAY(" (whole; the next run puts it in place or removes it)", " (whole)");
    }
    const std::string* paths[2] = {&temp, &complete};
    for (int i = 0; i < 2 && what[i]; ++i) {
      EntryInfo info;
      if (Os().Probe(*paths[i], info) != 0 || info.kind == EntryKind::Missing) continue;
      any = true;
      Add(QUELL_SAY("leftover: ", "left: "));
      Add(ForPeople(*paths[i]));
      Line(what[i]);
    }
  }
  if (!any) Line("leftovers: none");
}


// --- the drop files, loaded as the apply loads them ------------------------

// Loads a drop file into the table as the apply does, its failure noted:
// the code, or kFileNotFound where it is gone since it was looked at.
[[gnu::cold]] [[gnu::noinline]] ErrorCode LoadNoted(int kind) {
  const FailuresNoted noted;
  ClearFileMissing();
  LoadDropFile(Run().drop, kind);
  return noted.code() ? noted.code() : FileMissing() ? kFileNotFound : 0;
}

// One drop file loaded into the line table by the apply's own load, its
// failures noted: where it is, its line count and line ends, the watched
// lines with their values (not on DOS: fewer words there), and each reason
// the load or the save would fail.  Whether it is there, loaded.
[[gnu::cold]] bool ReportFile(int kind, std::string_view name, const Watched* watched, int watched_count,
                             Kept& kept_file, const char* none, const char* skipped) {
  const RunValues& run = Run();
  ResolvedPath path;
  Add(name);
  Add(": ");
  if (!Found(run.drop_directory, name, path)) {
    Line(none);
    return false;
  }
  AddPath(run.drop_directory, name, path.host);
  if (path.info.kind != EntryKind::Regular) {  // the load finds only a plain file, as for a missing one
    Line(QUELL_SAY(": not a plain file: ", ": not a file: "), skipped);
    return false;
  }
  const std::string what(name);  // the name may lie in a caller's room: the texts below want an end
  const unsigned long kept = HostErrorsKept();
  if (const ErrorCode code = LoadNoted(kind)) {
    if (code == kFileNotFound) {  // gone since it was looked at
      Line(": gone: ", skipped);
    } else {
      Emit();
      LoadFailed(what, code, kept, path.info.size);
    }
    return false;
  }
  const int lines = LineCount();
  int lf = 0, crlf = 0;
  for (int n = 1; n <= lines; ++n) ++(LineEndOf(n) == LineEnd::kLf ? lf : crlf);
  Add(", ");
  AddNumber(lines);
  Line(" lines, ", crlf && lf ? "mixed line ends" : lf ? "LF" : "CR LF");
  kept_file.present = true;
  kept_file.lines = lines;
  kept_file.size = path.info.size;
  for (int i = 0; i < watched_count; ++i) {
    const int number = watched[i].number;
    if (number <= lines) kept_file.values[i].assign(quell::Line(number));
    if (kHost.shows_values) {
      Add("  line ");
      AddNumber(number);
      if (*watched[i].what) Add(" ("), Add(watched[i].what), Add(")");
      Add(": ");
      if (number <= lines) AddQuoted(quell::Line(number));
      else Add("(none)");
      Emit();
    }
  }
  CheckWritable(what.c_str(), path);
  return true;
}

// --- the caller's password -------------------------------------------------

// What tells a sysop how to have a password line masked.
constexpr const char* kPasswordFix = QUELL_SAY(": P in QUELL.CFG masks it", "");

// Names a file from which a door may read the caller's password, left as it
// is by an apply: its line `line`, or (0) a binary file P can't reach.  With
// P given, the check's status is 2.  The password itself is never shown.
[[gnu::cold]] [[gnu::noinline]] void PasswordLeft(std::string_view name, int line, const char* fix) {
  Add("password: ");
  Add(name);
  if (kHost.every_report) {  // elsewhere the name alone: no room in DOS's code segment
    if (line) Add(" line "), AddNumber(line);
    Add(" may hold the caller's password");
    Add(line ? fix : ": a binary file, which P can't mask");
  }
  Emit();
  if (Run().mask_password) g_warns = true;  // a warning only where P was asked to hide it
}

// What P does to the password line of the file the table holds: "masked",
// or why not (not on DOS: no room for the words).  True where that line
// holds a password and P is not given to mask it.
[[gnu::cold]] bool TellPassword(int kind) {
  const int line = PasswordToMask(kind);
  const bool left = line && !Run().mask_password;
  const int at = PasswordLine(kind, 60), there = PasswordLine(kind, LineCount());
  if (!kHost.every_report || !at) return left;  // DOS: no room for the words; a format without one
  Add("  line ");
  AddNumber(at);
  Add(" (password): ");
  if (line && !left) {
    Line("masked");
    return false;
  }
  Add("not masked: ");
  if (!there && kind == kDoorSys) {
    Add("DOOR.SYS has ");
    AddNumber(LineCount());
    Add(" lines, and its line 14 is the password only in 31 lines or 52 and more");
  } else {
    Add(!there ? "no such line" : line ? "no P in QUELL.CFG" : quell::Line(there) == kPasswordMask ? "PASSWORD already" : "blank");
  }
  Emit();
  return left;
}

// The files of the drop directory a door may read the caller's password
// from that no apply masks: the text ones of the table QUELL.CFG doesn't
// list, and the binary ones no run edits.
[[gnu::cold]] void CheckPasswords() {
  const RunValues& run = Run();
  static_assert(kFirstExtraKind + kCallInfoBbs + 2 == kFirstExtraKind + kTriBbsSys && kTriBbsSys < kDorInfoDef);
  for (int kind = kFirstExtraKind + kCallInfoBbs; kind <= kFirstExtraKind + kTriBbsSys; ++kind) {
    if (ListedBit(run.extra_files, kind) || LoadNoted(kind)) continue;  // none there, or none the apply could edit
    NameRoom room;
    if (const int line = PasswordToMask(kind))
      PasswordLeft(DropFileName(kind, room), line,
                   run.mask_password ? QUELL_SAY(": list it in QUELL.CFG", "") : QUELL_SAY(": list it and P in QUELL.CFG", ""));
  }
  if (!kHost.every_report) return;  // the binary files: no room for them in DOS's code segment
  for (const char* name : {"PCBOARD.SYS", "USERS.SYS"}) {
    ResolvedPath path;
    if (Found(run.drop_directory, name, path) && path.info.kind == EntryKind::Regular) PasswordLeft(name, 0, "");
  }
}

[[gnu::cold]] std::string_view TableLine(const void*, int number) { return quell::Line(number); }

// The extra files QUELL.CFG lists, as the apply would load and edit them
// after DOOR.SYS and USERINFO.DAT; `kept` the bits of those whose sections
// the record found keeps (KeptSections), the others' lines going into it.
[[gnu::cold]] void CheckExtraFiles(const ExtraEdits& edits, unsigned kept) {
  const ExtraList& listed = Run().extra_files;
  for (int i = 0; i < listed.count; ++i) {
    const int kind = listed.kinds[i];
    NameRoom room;
    const std::string_view name = DropFileName(kind, room);
    int numbers[kMostExtraLinesRead];
    Watched watched[kMostExtraLinesRead];
    const int count = ExtraLinesRead(kind, numbers);
    for (int n = 0; n < count; ++n) watched[n] = {numbers[n], ""};
    Kept file;
    if (!ReportFile(kind, name, watched, count, file, QUELL_SAY("none (listed; an apply skips it)", "none"),
                    QUELL_SAY("an apply skips it (listed)", "skipped")))
      continue;
    if (kHost.every_report && TellPassword(kind)) PasswordLeft(name, PasswordLine(kind, LineCount()), kPasswordFix);
    // Asked only of a file that loads: the apply fails on it before this.
    if (const int line = kept >> i & 1u ? 0 : UnrecordableLine(kind, LineCount(), TableLine, nullptr)) {
      if (kHost.shows_values) {
        const std::string what(name), text = " " + UnrecordableLineText(line, quell::Line(line).size()) + ": ";
        Failure(what.c_str(), text.c_str(), kIllegalFunctionCall);
      } else {  // the line by its number, the code without its text
        static_assert(kIllegalFunctionCall == 5);
        StartFailure();
        Add(name);
        Add(" line ");
        AddNumber(line);
        Line(": too long for QUELL.DAT (code 5)");
      }
    }
    Writes(file.size + edits.alias_text.size());
    ExtraView views[kMostExtraChanges];
    const int shown = PreviewExtraEdits(kind, edits, LineCount(), TableLine, nullptr, views);
    Add(QUELL_SAY("  an apply would change: ", "  apply: "));
    bool any = false;
    for (int v = 0; v < shown; ++v) {
      if (!views[v].edited) continue;
      Add(any ? QUELL_SAY(", line ", ", ") : QUELL_SAY("line ", ""));
      any = true;
      AddNumber(views[v].line);
      if (kHost.shows_values) {  // the lines only there
        Add(" -> ");
        AddQuoted(views[v].value);
      }
    }
    if (!any) Add("nothing");
    Emit();
    for (int v = 0; v < shown; ++v) {
      const int line = views[v].line;
      if (!kHost.shows_values) {  // the numbers alone
        Add(v ? ", " : "  door reads: ");
        AddNumber(line);
      } else {
        AddView(v == 0, line, views[v].graphics, line <= LineCount(), views[v].edited ? views[v].value : quell::Line(line));
      }
    }
    Emit();
  }
}

// The drop files of the table that QUELL.CFG doesn't list but the drop
// directory holds, loaded as the apply would load them had they been
// listed: each one in which the plan would change a line is a file a door
// may read the real name or RIP from.  A listed DORINFOx.DEF that isn't
// there beside another one that is: a number that isn't this node's.
[[gnu::cold]] void CheckUnlisted(const ExtraEdits& edits) {
  const RunValues& run = Run();
  if (!edits.alias && !edits.graphics) return;
  bool dorinfo_missing = false;  // a listed DORINFOx.DEF that isn't there
  for (int i = 0; i < run.extra_files.count && kHost.every_report; ++i) {
    ResolvedPath path;
    NameRoom room;
    const int kind = run.extra_files.kinds[i];
    if (FormatOf(kind) == kDorInfoDef && !Found(run.drop_directory, DropFileName(kind, room), path))
      dorinfo_missing = true;
  }
  for (int kind = kFirstExtraKind; kind <= kLastExtraKind; ++kind) {
    if (ListedBit(run.extra_files, kind)) continue;
    NameRoom room;
    const std::string_view name = DropFileName(kind, room);
    ResolvedPath path;
    if (!Found(run.drop_directory, name, path) || path.info.kind != EntryKind::Regular) continue;
    if (LoadNoted(kind)) continue;  // what can't be loaded the apply couldn't edit either
    ExtraView views[kMostExtraChanges];
    const int shown = PreviewExtraEdits(kind, edits, LineCount(), TableLine, nullptr, views);
    for (int c = 0; c < shown; ++c) {
      const std::string_view now = quell::Line(views[c].line);
      if (!views[c].edited || now == views[c].value) continue;
      Add(QUELL_SAY("a door that reads ", "unlisted: "));
      Add(name);
      Add(QUELL_SAY(" sees ", " line "));
      if (kHost.shows_values) {
        AddQuoted(now);
      } else {
        AddNumber(views[c].line);
      }
      Add(QUELL_SAY(": list ", ": list "));
      Add(name);
      Warning(QUELL_SAY(" in QUELL.CFG", ""));
      break;
    }
    if (dorinfo_missing && FormatOf(kind) == kDorInfoDef) {
      Add(QUELL_SAY("a DORINFOx.DEF listed isn't there, but ", "listed DORINFO missing, "));
      Add(name);
      Warning(QUELL_SAY(" is: its number is this node's", " is here"));
    }
  }
}

// Each file quell can't edit that the drop directory holds, whose first
// kSearched bytes (one read) hold the real name's bytes, DOOR.SYS line 10
// as loaded, where it isn't the alias already: the bytes are searched, not
// a field of a layout, as each BBS lays these files out its own way.
constexpr std::size_t kSearched = 8192;
[[gnu::cold]] [[gnu::noinline]] void CheckCantEdit(std::string_view name, std::string_view alias) {
  if (name.empty() || name == alias) return;
  std::string bytes(kSearched, '\0'), host;
  char* const buffer = &bytes[0];
  for (const char* file : kCantEdit) {
    std::size_t got = 0;
    int handle = -1;
    if (!kHost.owners_and_links) {  // no links, no letter case: the file by its path
      host.assign(Run().drop_directory).append(file);
      if (Os().OpenRead(host, handle)) continue;
    } else {
      ResolvedPath path;
      if (!Found(Run().drop_directory, file, path) || path.info.kind != EntryKind::Regular) continue;
      const FailuresNoted noted;  // what can't be read shows a door nothing either
      OpenForReading(path, kDropChannel);
      handle = noted.code() ? -1 : ReadingHandle(kDropChannel);
    }
    if (handle >= 0 && Os().Read(handle, buffer, kSearched, got)) got = 0;
    if (!kHost.owners_and_links) Os().Close(handle);
    else CloseFile(kDropChannel);
    if (std::string_view(buffer, got).find(name) == std::string_view::npos) continue;
    if (!kHost.every_report) {
      Warning("real name in ", file);
      continue;
    }
    Add("a door that reads ");
    Add(file);
    Add(" sees ");
    AddQuoted(name);
    Warning(": quell can't edit it");
  }
}

// Line 4 names another directory than QUELL.CFG's own, and QUELL.CFG sits
// in a node directory (it holds a drop file) or the drop directory has a
// QUELL.CFG of its own: the signs of a QUELL.CFG copied from another node,
// whose runs edit, and whose undo puts back, that node's files.  Not on
// DOS: its code segment has no room left for it.
[[gnu::cold]] void CheckCopiedConfig(const std::string& config_path, const std::string& drop) {
  const std::string& own = g_seen->directory;
  if (own == drop || (kHost.names_fold_case && UpperCase(own) == UpperCase(drop))) return;
  const std::string spelled = config_path.substr(0, config_path.size() - 9);  // without "QUELL.CFG"
  ResolvedPath path;
  std::string_view sign;
  NameRoom room;
  for (int kind = kDoorSys; kind <= kLastExtraKind && sign.empty(); ++kind)
    if (Found(spelled, DropFileName(kind, room), path) && path.info.kind == EntryKind::Regular)
      sign = DropFileName(kind, room);
  const bool other = Found(Run().drop_directory, "QUELL.CFG", path) && path.info.kind == EntryKind::Regular;
  if (sign.empty() && !other) return;
  Add("warning: QUELL.CFG in ");
  Add(own);
  Add(" names the drop directory ");
  Add(GivenThenHost(Run().drop_directory, drop));
  if (!sign.empty()) Add(", but its own directory holds "), Add(sign);
  if (other) Add(", and that one has a QUELL.CFG of its own");
  Warning(": copied from another node? Its runs edit that node's files, and its undo puts them back");
}

// How long before the newest drop file another may have been written and
// still be of the same call: the files a BBS writes for one door come
// within seconds of each other, and door kits allow 10.
constexpr std::int64_t kSameCallSeconds = 10;

// An age in its two largest units: "2 d 3 h", "1 h 2 min", "11 s".
[[gnu::cold]] void AddAge(std::int64_t seconds) {
  static constexpr struct {
    unsigned long size;
    const char* name;
  } kUnits[] = {{86400, " d"}, {3600, " h"}, {60, " min"}, {1, " s"}};
  unsigned long rest = seconds < 0xFFFFFFFF ? static_cast<unsigned long>(seconds) : 0xFFFFFFFFul;
  int shown = 0;
  for (const auto& unit : kUnits) {
    const unsigned long n = rest / unit.size;
    rest %= unit.size;
    if (shown == 0 && n == 0) continue;
    if (n) {
      if (shown) Add(" ");
      AddNumber(static_cast<int>(n < 32767 ? n : 32767));
      Add(unit.name);
    }
    if (++shown == 2) return;
  }
}

// Each drop file of the table (listed or not) much older than the newest
// one there: a leftover of an earlier call, which a door kit may take for
// no file of this call, and which quell or a door may still read.
[[gnu::cold]] void CheckAges() {
  int newest = 0;
  std::int64_t newest_time = 0;
  // The newest file first, then each one much older than it: the same
  // lookups twice, which cost less code than a table of what the first found.
  for (int pass = 0; pass < 2; ++pass) {
    for (int kind = kDoorSys; kind <= kLastExtraKind; ++kind) {
      NameRoom room;
      const std::string_view name = DropFileName(kind, room);
      ResolvedPath path;
      if (!Found(Run().drop_directory, name, path) || path.info.kind != EntryKind::Regular || !path.info.modified.Known())
        continue;
      const std::int64_t time = path.info.modified.Seconds();
      if (pass == 0) {
        if (!newest || time > newest_time) newest = kind, newest_time = time;
        continue;
      }
      if (newest_time - time <= kSameCallSeconds) continue;
      NameRoom newest_room;
      Add("warning: ");
      Add(name);
      Add(" is ");
      AddAge(newest_time - time);
      Add(" older than ");
      Add(DropFileName(newest, newest_room));
      Line(": a leftover of an earlier call? A door kit may skip it, and quell or a door that reads it takes an "
           "earlier caller's values");
    }
  }
}

// 1: an apply would fail, or the setup is broken; 2: it works, but a door
// may still see the real name, RIP or (with P) the caller's password (the
// lines above say where); else 0.
[[gnu::cold]] [[noreturn]] void End() {
  static const char* const kSays[] = {
      QUELL_SAY("check: an apply would work", "check: works"), QUELL_SAY("check: an apply would fail", "check: fails"),
      QUELL_SAY("check: an apply would work, but a door may still see the real name, RIP or the caller's password (see above)",
                "check: works, but see above")};
  const int status = g_fails ? 1 : g_warns ? 2 : 0;
  Line(kSays[status]);
  Os().Exit(status);
  std::abort();  // not reached: Exit never returns
}

}  // namespace

bool IsCheckCommand(std::string_view command_line) {
  if (kHost.tail_keeps_blanks) command_line = HelpWords(command_line, true);
  return command_line == "--check";
}

[[gnu::cold]] void RunCheck(const std::string& config_path, const std::string& quell_dir) {
  RunValues& run = Run();
  // The loads look and touch nothing; the other spellings of a name are
  // the apply's report for a log.
  LoadsOnlyLook(true);
  if (kHost.writes_log) {
    OnDropFileFound(nullptr);
  }
  if (!ReadConfig(config_path, quell_dir)) End();

  // The drop directory as the loads find it, on a line of fixed form.
  ResolvedPath door_path;
  const ErrorCode resolved = ResolvePath(run.drop_directory + "DOOR.SYS", /*allow_wildcards=*/false, door_path);
  if (resolved) {  // no "drop directory:" line: there is none to name
    StartFailure();
    Add(QUELL_SAY("the drop directory ", ""));
    Add(run.drop_directory);
    Add(QUELL_SAY(" (QUELL.CFG line 4): ", ": "));
    AddReason(resolved, 0);
    Emit();
    End();
  }
  const std::string dir_host = HostDirectoryOf(door_path.host);
  const std::string drop = WholeDirectory(dir_host);
  Line("drop directory: ", drop);
  if (kHost.every_report) {
    CheckCopiedConfig(config_path, drop);
  }
  if (door_path.directory_missing) {  // a broken setup, though the apply itself ends 0 there
    StartFailure();
    Line(QUELL_SAY("the drop directory is not there (QUELL.CFG line 4): an apply finds no DOOR.SYS and does nothing "
                   "(status 0), and a door started after it sees every file as the BBS wrote it",
                   "no such dir (line 4)"));
  }
  {
    const FailuresNoted noted;  // a failure here shows again at the loads
    ResolveDropDirectory(run.drop_directory, run.drop);
  }

  // The apply's guards of the names in the drop directory, before it loads anything.
  if (kHost.owners_and_links) AskGuard(CheckDropNames, run.drop_directory, false);
  if (kHost.tells_free_space && !door_path.directory_missing) {
    const unsigned long kept = HostErrorsKept();
    if (ErrorCode code = Os().FreeSpace(dir_host, g_room.free, g_room.block, g_room.known)) {
      StartFailure();
      Add("the room left: ");
      AddReason(code, kept);
      Emit();
    }
    if (g_room.block == 0) g_room.block = 1;
  }

  // The drop files, as the apply loads them, each decided on as the apply
  // decides while the table holds it (edits/apply.h).
  Kept door, user;
  DoorPlan plan;
  UserPlan user_plan;
  // Where the apply's load finds no DOOR.SYS, a listed DOOR32.SYS that it
  // finds stands in for it.
  const bool listed32 = Door32SysListed(run);
  const char* idle = QUELL_SAY("none (an idle node: an apply does nothing)", "none (idle)");
  bool door_masked = false;  // line 14 becomes PASSWORD
  const bool door_sys = ReportFile(kDoorSys, "DOOR.SYS", kDoorLines, 5, door,
                                   listed32 ? QUELL_SAY("none (a listed DOOR32.SYS stands in for it where it is there)", "none") : idle,
                                   QUELL_SAY("an apply does nothing", "idle"));
  if (door_sys) {
    ReadConfigAsTheRun(nullptr);  // the conference list against line 24, as the apply reads it
    if (kHost.every_report && TellPassword(kDoorSys)) PasswordLeft("DOOR.SYS", kDoorPassword, kPasswordFix);
    door_masked = kHost.every_report && run.mask_password && PasswordToMask(kDoorSys);
  } else if (listed32 && !g_fails &&  // none, not a file that fails to load
             (run.door32_source = ReportFile(kFirstExtraKind, "DOOR32.SYS", kDoor32Lines, 3, door, idle,
                                             QUELL_SAY("an apply does nothing", "idle")))) {
    door.values[3] = std::move(door.values[2]);  // the alias where DOOR.SYS's stands
    Line(QUELL_SAY("mode: DOOR32.SYS, for want of a DOOR.SYS (line 6 the name, 7 the alias, 10 the graphics)",
                   "mode: DOOR32.SYS (no conferences)"));
    if (kHost.every_report && run.conference_list_given)
      Line("conferences: DOOR32.SYS holds no conference, so the list can't match: no alias");
  }
  if (door_sys || run.door32_source) {
    TellEvery();
    plan = PlanDoorSys(run);  // on DOOR32.SYS in the table where it stands in, as the apply plans
  }
  if (door_sys) {
    if (!kHost.shows_values) {  // the lines by number: they are the same in every DOOR.SYS
      static_assert(kDoorName == 10 && kDoorDataPhone == 13 && kDoorGraphics == 20);
      Line(plan.data_phone ? "  door reads: 10, 13, 20" : "  door reads: 10, 20");
    } else {
      const int lines = LineCount();
      AddView(true, kDoorName, false, lines >= kDoorName, quell::Line(plan.alias ? kDoorAlias : kDoorName));
      if (plan.data_phone) AddView(false, kDoorDataPhone, false, true, quell::Line(kDoorAlias));
      AddView(false, kDoorGraphics, true, lines >= kDoorGraphics,
              plan.graphics ? std::string_view(kDoorStandardGraphics) : quell::Line(kDoorGraphics));
      Emit();
    }
    // The apply writes each one anew beside it, the alias perhaps longer than the line it replaces.
    Writes(door.size + door.values[3].size());
  }
  [[maybe_unused]] const bool d32 = run.door32_source;
  const SourceWords& words = kSourceWords[d32];
  if (door.present || g_fails) {
    if (ReportFile(kUserInfoDat, "USERINFO.DAT", kUserLines, 3, user, QUELL_SAY("none (an apply skips it)", "none"),
                   QUELL_SAY("an apply skips it", "skipped"))) {
      user_plan = PlanUserInfo(run, plan);
      if (!kHost.shows_values) {
        static_assert(kUserName == 1 && kUserGraphics == 4);
        Line("  door reads: 1, 4");
      } else {
        AddView(true, kUserName, false, true, quell::Line(user_plan.alias ? kUserAlias : kUserName));
        AddView(false, kUserGraphics, true, LineCount() >= kUserGraphics,
                user_plan.graphics ? std::string_view(kUserStandardGraphics) : quell::Line(kUserGraphics));
        Emit();
      }
      Writes(user.size + door.values[3].size());
    }
  }

  // The record is read first, as the apply takes it before the listed files.
  RecordScan record;
  ScanRecord(door, user, record);

  // What an apply with these options would change.
  if (door.present) {
    const std::string* values = door.values;
    // The extra files load after these two, and a failure there too keeps
    // the status from being foretold; their edits go by the graphics
    // option itself, not by DOOR.SYS's line 20.
    CheckExtraFiles(ExtraEdits{plan.alias, run.want_graphics_fix, values[3]}, record.sections);
    // After a failure above the apply never gets that far: no status to foretell.
    Add(g_fails ? QUELL_SAY("but for that, an apply would ", "else: ") : QUELL_SAY("an apply would ", "apply: "));
    if (!plan.graphics && !plan.alias && !door_masked) Add(QUELL_SAY("change nothing", "nothing"));
    else Add(words.file);
    if (plan.graphics) Add(words.graphics);
    if (plan.alias) {
      Add(plan.graphics ? QUELL_SAY(", line ", ", ") : QUELL_SAY("line ", ""));
      Add(words.name_line);
      Add(QUELL_SAY(" -> ", ""));
      if (kHost.shows_values) {  // the line only there
        AddQuoted(values[3]);
      }
      if (plan.data_phone) {
        Add(QUELL_SAY(", line 13 -> ", ", 13"));
        if (kHost.shows_values) {
          AddQuoted(values[3]);
        }
      }
    }
    if (door_masked) Add(plan.graphics || plan.alias ? ", line 14 -> PASSWORD" : "line 14 -> PASSWORD");
    if (user.present && user_plan.graphics) Add(QUELL_SAY("; USERINFO.DAT line 4 R -> Y", "; USERINFO 4 R->Y"));
    if (user.present && user_plan.alias) {
      Add(user_plan.graphics ? QUELL_SAY(", line 1 -> ", ", 1") : QUELL_SAY("; USERINFO.DAT line 1 -> ", "; USERINFO 1"));
      if (kHost.shows_values) {  // the line only there
        // Without a line 15 the slot still shows DOOR.SYS's line 15.
        if (user.lines >= kUserAlias) AddQuoted(user.values[2]);
        else Add(d32 ? "DOOR32.SYS line 15" : "DOOR.SYS line 15");
      }
    }
    if (!plan.alias && plan.why_not != NoAlias::kNotWanted)
      Add(plan.why_not == NoAlias::kConference ? words.no_conference : words.blank_alias);
    if (!g_fails) {
      Add(QUELL_SAY(", exit status ", ", status "));
      AddNumber((plan.alias ? 2 : 0) + (plan.graphics ? 1 : 0));
    }
    Emit();
    CheckUnlisted(ExtraEdits{plan.alias, run.want_graphics_fix, values[3]});
    if (plan.alias) CheckCantEdit(values[0], values[3]);
    CheckPasswords();
  }

  if (kHost.every_report && !door_path.directory_missing) CheckAges();
  [[maybe_unused]] const bool writes_record = CheckRecord(dir_host, record, door.present);
  if (kHost.tells_free_space) {
    if (writes_record && door.present) {
      // Its five lines, and a name and a few lines for each listed file.
      const std::string* values = door.values;
      Writes(run.drop_directory.size() + values[0].size() + values[1].size() + values[3].size() + 16 +
             std::uint64_t{64} * static_cast<unsigned>(run.extra_files.count));
    }
    if (door.present) CheckRoom();
  }

  if (!door_path.directory_missing) {
    if (kHost.locks) {  // one program at a time: no locks to ask about
      // The lock, asked without waiting and let go at once.
      LockState state = LockState::Unsupported;
      const unsigned long kept = HostErrorsKept();
      if (ErrorCode code = Os().ProbeDirectoryLock(dir_host, state)) {
        StartFailure();
        Add("the lock: ");
        AddReason(code, kept);
        Emit();
      } else if (state == LockState::Busy) {
        StartFailure();
        Add("the drop directory is locked by another run: an apply waits ");
        AddNumber(kLockWaitMilliseconds / 1000);
        Add(" s, then fails (code ");
        AddNumber(kPermissionDenied);
        Line(")");
      } else {
        Line(state == LockState::Taken ? "lock: free" : "lock: none here (no locks on this file system)");
      }
    }
    CheckLeftovers(dir_host);
  }
  End();
}

}  // namespace quell
