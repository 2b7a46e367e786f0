#include "control/check.h"

#include <cstdlib>

#include "console/diagnostics.h"
#include "console/failure.h"
#include "console/help.h"
#include "console/screen.h"
#include "edits/backup_record.h"
#include "edits/drop_lines.h"
#include "edits/extra_files.h"
#include "base/failure.h"
#include "base/file_notes.h"
#include "platform/platform.h"
#include "store/channels.h"
#include "store/dir_handles.h"
#include "store/dir_lock.h"
#include "store/drop_names.h"
#include "store/extra_names.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "store/save_two_steps.h"
#ifndef QUELL_DOS
#include "store/temp_names.h"
#endif
#include "store/text.h"

// The check reads through the platform layer itself, never through the
// channels: a channel's failure goes to Fail, which would end the run with
// 255 or a FATAL screen, where the check has to name the reason and go on.
// Each line is put together piece by piece in one buffer (no chains of
// temporaries), and DOS gets the same checks in fewer words: its code
// segment is small.
#ifdef QUELL_DOS
#define QUELL_SAY(long_text, short_text) short_text
#else
#define QUELL_SAY(long_text, short_text) long_text
#endif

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

// --- the apply's own guards ----------------------------------------------

#ifndef QUELL_DOS  // no links or owners there: the guards are empty
// What one of the apply's guards of links and owners (store/drop_names.h)
// refused: its own line for the log, and the code the apply would end with.
[[gnu::cold]] [[gnu::noinline]] void Refused(ErrorCode code) {
  StartFailure();
  const std::string& told = TheNotedFailure().told;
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
[[gnu::cold]] void Writes(std::uint64_t bytes) { g_room.Take(bytes); }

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
#else
inline void Writes(std::uint64_t) {}  // DOS tells no room left: nothing to count
#endif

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
constexpr Watched kRecordLines5[] = {{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}};

// One drop file the check reports on; more files become more entries.
struct DropFile {
  const char* name;
  const Watched* lines;
  int count;
};
constexpr DropFile kWatchedFiles[] = {{"DOOR.SYS", kDoorLines, 5}, {"USERINFO.DAT", kUserLines, 3}};

constexpr int kMostValues = 5;

struct Scan;
using TakeLine = void (*)(Scan& scan, int number, const std::string& text);

// A file as an apply would read it, by the reading rules of the channels
// (store/channels.h): counted, and the watched lines kept.
struct Scan {
  const Watched* watched = nullptr;
  int watched_count = 0;
  TakeLine take_rest = nullptr;  // given every line that isn't watched
  void* context = nullptr;       // for take_rest
  ErrorCode code = 0;            // the open's or a read's failure
  bool bounded = false;          // a drop file: its size is asked first, as the load asks it
  std::uint64_t size = 0;        // as the open file told it (bounded only)
  int lines = 0;
  int lf = 0, crlf = 0;          // lone CRs count as CR LF: they are written back so
  bool too_long = false;         // a line beyond kMaxLineLength (code 5)
  std::string values[kMostValues];
};

[[gnu::cold]] void EndLine(Scan& scan, std::string& text) {
  ++scan.lines;
  bool watched = false;
  for (int i = 0; i < scan.watched_count; ++i)
    if (scan.watched[i].number == scan.lines) {
      scan.values[i].assign(text);
      watched = true;
    }
  if (!watched && scan.take_rest) scan.take_rest(scan, scan.lines, text);
  text.clear();
}

[[gnu::cold]] void ScanFile(const std::string& host, Scan& scan) {
  int handle = -1;
  if ((scan.code = OpenToLook(host, handle))) return;
  if (scan.bounded && (scan.code = DropFileSizeGuard(handle, scan.size))) {
    Os().Close(handle);
    return;
  }
  char buffer[512];
  std::string text;
  std::size_t length = 0;  // of the line being read
  bool after_cr = false, ended = false, any = false;
  while (!ended) {
    std::size_t got = 0;
    if ((scan.code = Os().Read(handle, buffer, sizeof buffer, got)) || got == 0) break;
    any = true;
    for (std::size_t i = 0; i < got && !ended; ++i) {
      const char c = buffer[i];
      if (after_cr) {
        after_cr = false;
        ++scan.crlf;
        length = 0;
        EndLine(scan, text);
        if (c == '\n') continue;
      }
      if (c == 26) {
        ended = true;
      } else if (c == '\r') {
        after_cr = true;
      } else if (c == '\n') {
        ++scan.lf;
        length = 0;
        EndLine(scan, text);
      } else if (c != 0) {
        if (++length > kMaxLineLength) scan.too_long = true;
        else text += c;
      }
    }
  }
  Os().Close(handle);
  if (after_cr) ++scan.crlf;
  if (after_cr || length > 0 || (any && scan.lines == 0)) EndLine(scan, text);  // a last line without its end
}

// --- the steps -------------------------------------------------------------

// A host directory as a script can use it: absolute, in the host's own
// spelling, ending in its separator.
[[gnu::cold]] void AddDirectory(const std::string& host) {
#ifdef QUELL_DOS
  Add(host);  // as DOS names it
  Out() += '\\';
#else
  std::string whole;
  if (host.empty() || (host[0] != '/' && !(host.size() >= 2 && host[1] == ':'))) {
    if (Os().CurrentDirectory(whole) == 0 && host != ".") {
      if (whole.empty() || whole.back() != '/') whole += '/';
      whole += host;
    }
  }
  if (whole.empty()) whole = host;
  const std::string people = HostPathForPeople(whole);
  Add(people);
  const char separator = people.find('\\') != std::string::npos ? '\\' : '/';
  if (people.empty() || people.back() != separator) Out() += separator;
#endif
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
  return ResolvePath(path.append(name), /*allow_wildcards=*/false, resolved) == 0 && !resolved.directory_missing &&
         resolved.info.kind != EntryKind::Missing;
}

struct Config {
  std::string drop_directory;
  bool line4 = false;
  bool want_graphics = false, want_alias = false;
  std::string conferences;  // the listed numbers, each followed by a blank
  ExtraList extras;         // the extra drop files listed, as the apply takes them
};

// QUELL.CFG as OpenConfig and ReadConfigOptions take it.
[[gnu::cold]] void TakeConfigLine(Scan& scan, int number, const std::string& text) {
  Config& config = *static_cast<Config*>(scan.context);
  if (number == 4) {  // exactly one backslash ends the directory
    config.line4 = true;
    config.drop_directory = !text.empty() && text.back() == '\\' ? text : TrimRight(text) + "\\";
  }
  if (number < 5) return;
  // The entry without the blanks around it, upper-cased as it is compared.
  std::size_t from = 0, to = text.size();
  while (from < to && text[from] == ' ') ++from;
  while (to > from && text[to - 1] == ' ') --to;
  const std::size_t size = to - from;
  const char first = size ? static_cast<char>(UpperCaseByte(static_cast<unsigned char>(text[from]))) : 0;
  if (size == 1 && first == 'R') config.want_graphics = true;
  if (size == 1 && first == 'A') config.want_alias = true;
  config.extras.Add(UpperCase(std::string_view(text).substr(from, size)));
  if (first >= '0' && first <= '9') {
    config.conferences.append(UpperCase(std::string_view(text).substr(from, size)));
    config.conferences += ' ';
  }
}

[[gnu::cold]] bool ReadConfig(const std::string& config_path, const std::string& quell_dir, Config& config) {
  ResolvedPath resolved;
  const ErrorCode code = ResolvePath(config_path, /*allow_wildcards=*/false, resolved);
  if (code || resolved.directory_missing || resolved.info.kind != EntryKind::Regular) {
    StartFailure();
    Add(QUELL_SAY("no QUELL.CFG at ", "no QUELL.CFG: "));
    Add(config_path);
    if (quell_dir.empty()) Add(QUELL_SAY(" (QUELL unset: the current directory)", " (QUELL unset)"));
    else Add(" (QUELL="), Add(quell_dir), Add(")");
    Add(" (");
    if (code) AddReason(code, 0);
    else Add(resolved.directory_missing                  ? "no such directory"
             : resolved.info.kind == EntryKind::Directory ? "a directory"
             : resolved.info.kind == EntryKind::Other     ? "no plain file"
                                                          : "no such file");
    Add(", ");
    Add(resolved.host);
    Line(QUELL_SAY("): quell without switches shows the usage screen", ")"));
    return false;
  }
  Scan scan;
  scan.take_rest = TakeConfigLine;
  scan.context = &config;
  const unsigned long kept = HostErrorsKept();
  ScanFile(resolved.host, scan);
  Add("QUELL.CFG: ");
  AddDirectory(HostDirectoryOf(resolved.host));
  Add(resolved.name);
  Add(", ");
  AddNumber(scan.lines);
  Line(" lines", quell_dir.empty() ? QUELL_SAY(" (QUELL unset: the current directory)", "") : "");
  if (scan.code) {
    StartFailure();
    Add("QUELL.CFG: ");
    AddReason(scan.code, kept);
    Emit();
  } else if (scan.too_long) {
    Failure("QUELL.CFG", QUELL_SAY(": a line too long: ", ": "), kIllegalFunctionCall);
  } else if (!config.line4) {
    Failure("QUELL.CFG", QUELL_SAY(" has no line 4 (the drop directory): ", ": no line 4: "), kInputPastEnd);
  }
  if (g_fails) return false;
#ifndef QUELL_DOS
  {
    // Whose QUELL.CFG is decides where its line 4 may lead: noted as the
    // apply notes it, on the file opened as the apply opens it, for the
    // guards of the drop directory asked below.
    const FailuresNoted noted;  // an open that fails is the scan's to tell
    OpenForReading(resolved, kConfigChannel);
    NoteConfigFile(kConfigChannel);
    CloseFile(kConfigChannel);
  }
  Add("options: ");
  if (config.want_graphics) Add("R ");
  if (config.want_alias) Add("A ");
  if (!config.want_graphics && !config.want_alias) Add("none ");
  if (config.conferences.empty()) Add(QUELL_SAY("(the alias in every conference)", ""));
  else Add("conferences "), Add(std::string_view(config.conferences).substr(0, config.conferences.size() - 1));
  for (int i = 0; i < config.extras.count; ++i) {
    NameRoom room;
    Add(i ? ", " : "; listed files: ");
    Add(DropFileName(config.extras.kinds[i], room));
  }
  if (config.extras.every) Add(config.extras.count ? ", * (each one there)" : "; listed files: * (each one there)");
  Emit();
#endif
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
#ifndef QUELL_DOS  // the attribute is all DOS has to go by
  const unsigned long kept = HostErrorsKept();
  if (ErrorCode code = Os().CheckWritable(path.host)) {
    StartFailure();
    Add(name);
    Add(QUELL_SAY(" can't be rewritten: ", ": "));
    AddReason(code, kept);
    Emit();
  }
#endif
}

// The record's sections of the extra files, after its five lines, as /U
// reads them: each file's name and, but on DOS, its lines with their values;
// and the listed files it names, as the apply takes them.
struct RecordExtras {
  int kind = 0;
  std::string says;
  const ExtraList* listed = nullptr;
  unsigned named = 0;  // bits by place in *listed (KeptSections)
};
[[gnu::cold]] void TakeRecordLine(Scan& scan, int, const std::string& text) {
  RecordExtras& extras = *static_cast<RecordExtras*>(scan.context);
  const int before = extras.kind;
  int line = 0;
  std::string_view value;
  const ExtraLine what = ReadExtraLine(text, extras.kind, line, value);
  if (extras.kind != before) {
    extras.named |= ListedBit(*extras.listed, extras.kind);
    NameRoom room;
    extras.says += QUELL_SAY("; ", " ");
    extras.says.append(DropFileName(extras.kind, room));
  }
#ifndef QUELL_DOS
  if (what == ExtraLine::kNone) return;
  extras.says += extras.says.back() == '"' ? ", line " : " line ";
  extras.says += std::to_string(line);
  extras.says += " \"";
  extras.says += value;
  extras.says += '"';
#else
  (void)what;
#endif
}

#ifndef QUELL_DOS
[[gnu::cold]] bool There(int kind, const void* directory) {
  NameRoom room;
  ResolvedPath resolved;
  return Found(*static_cast<const std::string*>(directory), DropFileName(kind, room), resolved);
}
#endif

// The files the entry of them all takes, as the apply takes them once
// DOOR.SYS is there and before the record is read, and those it leaves out
// past the eighth (DOS: the files' own lines show what it takes).
[[gnu::cold]] void TakeEvery(Config& config) {
#ifdef QUELL_DOS
  (void)config;
#else
  const int named = config.extras.count;
  config.extras.AddThere(There, &config.drop_directory);
  if (!config.extras.every) return;
  Add(config.extras.count == named ? "* takes: none" : "* takes:");
  for (int i = named; i < config.extras.count; ++i) {
    NameRoom room;
    Add(i > named ? ", " : " "), Add(DropFileName(config.extras.kinds[i], room));
  }
  bool left = false;
  for (int kind = kFirstExtraKind; kind <= kLastExtraKind; ++kind) {
    NameRoom room;
    if (config.extras.Has(kind) || !There(kind, &config.drop_directory)) continue;
    Add(left ? ", " : "; left out (a run edits eight at most): "), Add(DropFileName(kind, room));
    left = true;
  }
  Emit();
#endif
}

// The record as the apply finds it, read before the listed files are
// looked at: the sections it keeps decide which of their lines it must hold.
struct RecordScan {
  ResolvedPath resolved;
  bool found = false;
  Scan record;
  RecordExtras extras;
  unsigned long kept = 0;  // the host's errors before it was read
  Whose whose = Whose::kUntold;
  unsigned sections = 0;  // of the listed files, those it keeps (KeptSections)
};

[[gnu::cold]] void ScanRecord(const Config& config, const Scan& door, const Scan& user, bool user_found,
                              RecordScan& out) {
  if (!(out.found = Found(config.drop_directory, kBackupName, out.resolved))) return;
  Scan& record = out.record;
  record.watched = kRecordLines5;
  record.watched_count = kRecordLines;
  out.extras.listed = &config.extras;
  record.take_rest = TakeRecordLine;
  record.context = &out.extras;
  out.kept = HostErrorsKept();
  if (out.resolved.info.kind != EntryKind::Regular) record.code = kPathFileAccessError;
  else ScanFile(out.resolved.host, record);
  // Whose: as the apply judges it (edits/backup_record.h).
  const CallerNow now{door.lines >= kDoorAlias, door.values[3], door.lines >= kDoorName,
                      door.values[0], user_found && user.lines >= kUserName, user.values[0]};
  out.whose = WhoseRecord(record.lines, record.values[1], record.values[2], now);
  out.sections = KeptSections(out.whose, record.lines, out.extras.named);
}

// What the record says, whose it is and what /U would put back.  True
// when an apply writes a record (there is none, or another caller's).
[[gnu::cold]] bool CheckRecord(const Config& config, [[maybe_unused]] const std::string& dir_host,
                               const RecordScan& scanned, bool door_found) {
  if (!scanned.found) {
    Line(QUELL_SAY("record: none (an apply writes QUELL.DAT; /U would find nothing to put back)", "record: none"));
#ifndef QUELL_DOS  // a DOS directory takes a file whatever its attributes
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
#endif
    return true;
  }
  const Scan& record = scanned.record;
  const RecordExtras& extras = scanned.extras;
  const Whose whose = scanned.whose;
  Add("record: ");
  Add(scanned.resolved.host);
  if (record.code) {
    Emit();
    StartFailure();
    Add("QUELL.DAT: ");
    AddReason(record.code, scanned.kept);
    Emit();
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
    AddQuoted(record.values[1]);
    Add(QUELL_SAY("): an apply replaces it", ")"));
  }
  Emit();
#ifndef QUELL_DOS
  AskGuard(CheckOneNameOf, scanned.resolved.host);  // the record, read as the apply reads it
  Add("/U would put back: DOOR.SYS line 10 ");
  AddQuoted(record.values[2]);
  Add(", line 20 ");
  AddQuoted(record.values[3]);
  Add("; USERINFO.DAT line 1 ");
  AddQuoted(record.values[2]);
  Add(", line 4 ");
  AddQuoted(record.values[4]);
  Add(extras.says);
  Emit();
#else
  if (!extras.says.empty()) Line("/U:", extras.says);
#endif
  if (!record.values[0].empty() && record.values[0] != config.drop_directory)
    Line(QUELL_SAY("record line 1 sends /U to ", "/U goes to "), record.values[0]);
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
#ifndef QUELL_DOS
    if (PlacesInOneStep()) {
      LockedTempName(dir_host, name, temp);
    } else
#endif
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
      Add(*paths[i]);
      Line(what[i]);
    }
  }
  if (!any) Line("leftovers: none");
}

// Whether the conference is one of the listed numbers (each ended by a blank).
[[gnu::cold]] bool Listed(const std::string& conferences, const std::string& now) {
  std::size_t at = 0;
  for (std::size_t blank; (blank = conferences.find(' ', at)) != std::string::npos; at = blank + 1)
    if (std::string_view(conferences).substr(at, blank - at) == now) return true;
  return false;
}

// One drop file as the apply loads it: where it is, its line count and line
// ends, the watched lines with their values (not on DOS: fewer words there),
// and each reason the load or the save would fail.  Whether it is there, read.
[[gnu::cold]] bool ReportFile(const std::string& directory, std::string_view name, Scan& scan, const char* none,
                             const char* skipped) {
  ResolvedPath path;
  Add(name);
  Add(": ");
  if (!Found(directory, name, path)) {
    Line(none);
    return false;
  }
  Add(path.host);
  if (path.info.kind != EntryKind::Regular) {  // the load finds only a plain file, as for a missing one
    Line(QUELL_SAY(": not a plain file: ", ": not a file: "), skipped);
    return false;
  }
  const unsigned long kept = HostErrorsKept();
  scan.bounded = true;
  ScanFile(path.host, scan);
  std::string what(name);  // the name may lie in a caller's room: the texts below want an end
  if (scan.code == kOutOfStringSpace) {  // refused from its size, as the load refuses it
    Emit();
#ifndef QUELL_DOS
    const std::string text = " " + TooLargeText(scan.size) + ": ";
    Failure(what.c_str(), text.c_str(), kOutOfStringSpace);
#else
    Failure(what.c_str(), ": too large: ", kOutOfStringSpace);
#endif
    return false;
  }
  if (scan.code) {
    Emit();
    StartFailure();
    Add(name);
    Add(": ");
    AddReason(scan.code, kept);
    Emit();
    return false;
  }
  Add(", ");
  AddNumber(scan.lines);
  Line(" lines, ", scan.crlf && scan.lf ? "mixed line ends" : scan.lf ? "LF" : "CR LF");
#ifndef QUELL_DOS
  for (int i = 0; i < scan.watched_count; ++i) {
    Add("  line ");
    AddNumber(scan.watched[i].number);
    if (*scan.watched[i].what) Add(" ("), Add(scan.watched[i].what), Add(")");
    Add(": ");
    if (scan.watched[i].number <= scan.lines) AddQuoted(scan.values[i]);
    else Add("(none)");
    Emit();
  }
#endif
  if (scan.lines == 0) Failure(what.c_str(), QUELL_SAY(" is empty: ", ": empty: "), kInputPastEnd);  // read past the end at once
  else if (scan.lines > kLineSlots) Failure(what.c_str(), QUELL_SAY(" has more than 60 lines: ", ": >60 lines: "), kTooManyLines);
  else if (scan.too_long) Failure(what.c_str(), QUELL_SAY(": a line too long: ", ": "), kIllegalFunctionCall);
  CheckWritable(what.c_str(), path);
#ifndef QUELL_DOS
  AskGuard(CheckOneNameOf, path.host);  // another name of a file read before
#endif
  return true;
}

// A watched line's value by its number, for the extra files' edits.
[[gnu::cold]] std::string_view ScannedLine(const void* lines, int number) {
  const Scan& scan = *static_cast<const Scan*>(lines);
  for (int i = 0; i < scan.watched_count; ++i)
    if (scan.watched[i].number == number) return scan.values[i];
  return {};
}


// The extra files QUELL.CFG lists, as the apply would load and edit them
// after DOOR.SYS and USERINFO.DAT; `kept` the bits of those whose sections
// the record found keeps (KeptSections), the others' lines going into it.
[[gnu::cold]] void CheckExtraFiles(const Config& config, const ExtraEdits& edits, unsigned kept) {
  for (int i = 0; i < config.extras.count; ++i) {
    const int kind = config.extras.kinds[i];
    NameRoom room;
    const std::string_view name = DropFileName(kind, room);
    int numbers[kMostExtraLinesRead];
    Watched watched[kMostExtraLinesRead];
    Scan scan;
    scan.watched = watched;
    scan.watched_count = ExtraLinesRead(kind, numbers);
    for (int n = 0; n < scan.watched_count; ++n) watched[n] = {numbers[n], ""};
#ifndef QUELL_DOS
    AskGuard(CheckExtraDropName, config.drop_directory, std::string(name).c_str());
#endif
    if (!ReportFile(config.drop_directory, name, scan, QUELL_SAY("none (listed; an apply skips it)", "none"),
                    QUELL_SAY("an apply skips it (listed)", "skipped")))
      continue;
    // Asked only of a file that loads: the apply fails on it before this.
    if (const int line = scan.lines <= kLineSlots && !scan.too_long && !(kept >> i & 1u)
                             ? UnrecordableLine(kind, scan.lines, ScannedLine, &scan)
                             : 0) {
#ifndef QUELL_DOS
      const std::string what(name), text = " " + UnrecordableLineText(line, ScannedLine(&scan, line).size()) + ": ";
      Failure(what.c_str(), text.c_str(), kIllegalFunctionCall);
#else  // the line by its number, the code without its text
      static_assert(kIllegalFunctionCall == 5);
      StartFailure();
      Add(name);
      Add(" line ");
      AddNumber(line);
      Line(": too long for QUELL.DAT (code 5)");
#endif
    }
    Writes(scan.size + edits.alias_text.size());
    ExtraChange changes[kMostExtraChanges];
    const int count = PreviewExtraEdits(kind, edits, scan.lines, ScannedLine, &scan, changes);
    Add(QUELL_SAY("  an apply would change: ", "  apply: "));
    if (count == 0) Add(QUELL_SAY("nothing", "nothing"));
    for (int c = 0; c < count; ++c) {
      Add(c ? QUELL_SAY(", line ", ", ") : QUELL_SAY("line ", ""));
      AddNumber(changes[c].line);
#ifndef QUELL_DOS  // the lines only there
      Add(" -> ");
      AddQuoted(changes[c].value);
#endif
    }
    Emit();
  }
}

[[gnu::cold]] [[noreturn]] void End() {
  Line(g_fails ? QUELL_SAY("check: an apply would fail", "check: fails")
               : QUELL_SAY("check: an apply would work", "check: works"));
  Os().Exit(g_fails ? 1 : 0);
  std::abort();  // not reached: Exit never returns
}

}  // namespace

bool IsCheckCommand(std::string_view command_line) {
#ifdef QUELL_DOS
  command_line = HelpWords(command_line, true);
#endif
  return command_line == "--check";
}

[[gnu::cold]] void RunCheck(const std::string& config_path, const std::string& quell_dir) {
  Config config;
  if (!ReadConfig(config_path, quell_dir, config)) End();

  // The drop directory as the loads find it, on a line of fixed form.
  ResolvedPath door_path;
  const ErrorCode resolved = ResolvePath(config.drop_directory + "DOOR.SYS", /*allow_wildcards=*/false, door_path);
  if (resolved) {  // no "drop directory:" line: there is none to name
    StartFailure();
    Add(QUELL_SAY("the drop directory ", ""));
    Add(config.drop_directory);
    Add(QUELL_SAY(" (QUELL.CFG line 4): ", ": "));
    AddReason(resolved, 0);
    Emit();
    End();
  }
  const std::string dir_host = HostDirectoryOf(door_path.host);
  Add("drop directory: ");
  AddDirectory(dir_host);
  Emit();
  if (door_path.directory_missing)
    Line(QUELL_SAY("the drop directory is not there: an apply finds no DOOR.SYS and does nothing", "no such dir"));

#ifndef QUELL_DOS
  // Opened once, as the apply opens it: its files are opened relative to it.
  if (!door_path.directory_missing) OpenDirectoryOnce(dir_host, config.drop_directory);
  // The apply's guards of the names in the drop directory, before it loads anything.
  AskGuard(CheckDropNames, config.drop_directory, false);
  if (!door_path.directory_missing) {
    const unsigned long kept = HostErrorsKept();
    if (ErrorCode code = Os().FreeSpace(dir_host, g_room.free, g_room.block, g_room.known)) {
      StartFailure();
      Add("the room left: ");
      AddReason(code, kept);
      Emit();
    }
    if (g_room.block == 0) g_room.block = 1;
  }
#endif

  // The drop files, as the apply loads them.
  Scan scans[2];
  bool present[2] = {false, false};
  for (int f = 0; f < 2; ++f) {
    const DropFile& file = kWatchedFiles[f];
    scans[f].watched = file.lines;
    scans[f].watched_count = file.count;
    present[f] = ReportFile(config.drop_directory, file.name, scans[f],
                            f == 0 ? QUELL_SAY("none (an idle node: an apply does nothing)", "none (idle)")
                                   : QUELL_SAY("none (an apply skips it)", "none"),
                            f == 0 ? QUELL_SAY("an apply does nothing", "idle") : QUELL_SAY("an apply skips it", "skipped"));
    if (!present[f] && f == 0 && !g_fails) break;
    // The apply writes each one anew beside it, the alias perhaps longer than the line it replaces.
    if (present[f]) Writes(scans[f].size + scans[0].values[3].size());
  }

  // The record is read first, as the apply takes it before the listed files.
  if (present[0]) TakeEvery(config);
  RecordScan record;
  ScanRecord(config, scans[0], scans[1], present[1], record);

  // What an apply with these options would change, as ApplyEdits decides it.
  if (present[0]) {
    const std::string* door = scans[0].values;
    const std::string* user = scans[1].values;
    const bool graphics = config.want_graphics && UpperCase(door[1]) == "RIP";
    const bool listed = config.conferences.empty() || Listed(config.conferences, TrimRight(door[2]));
    const bool alias = config.want_alias && listed && !TrimRight(door[3]).empty();
    // The extra files load after these two, and a failure there too keeps
    // the status from being foretold; their edits go by the graphics
    // option itself, not by DOOR.SYS's line 20.
    CheckExtraFiles(config, ExtraEdits{alias, config.want_graphics, door[3]}, record.sections);
    // After a failure above the apply never gets that far: no status to foretell.
    Add(g_fails ? QUELL_SAY("but for that, an apply would ", "else: ") : QUELL_SAY("an apply would ", "apply: "));
    if (!graphics && !alias) Add(QUELL_SAY("change nothing", "nothing"));
    else Add(QUELL_SAY("change: DOOR.SYS ", "DOOR.SYS "));
    if (graphics) Add(QUELL_SAY("line 20 RIP -> GR", "20 RIP->GR"));
    if (alias) {
      Add(graphics ? QUELL_SAY(", line 10 -> ", ", 10") : QUELL_SAY("line 10 -> ", "10"));
#ifndef QUELL_DOS  // the line only there
      AddQuoted(door[3]);
#endif
      // Line 13 as WWIV writes it, a copy of line 10, takes it too.
      if (scans[0].lines >= kDoorDataPhone && door[4] == door[0] && door[0] != door[3]) {
        Add(QUELL_SAY(", line 13 -> ", ", 13"));
#ifndef QUELL_DOS
        AddQuoted(door[3]);
#endif
      }
    }
    const bool user_graphics = present[1] && graphics && UpperCase(user[1]) == "R";
    if (user_graphics) Add(QUELL_SAY("; USERINFO.DAT line 4 R -> Y", "; USERINFO 4 R->Y"));
    if (present[1] && alias) {
      Add(user_graphics ? QUELL_SAY(", line 1 -> ", ", 1") : QUELL_SAY("; USERINFO.DAT line 1 -> ", "; USERINFO 1"));
#ifndef QUELL_DOS  // the line only there
      // Without a line 15 the slot still shows DOOR.SYS's line 15.
      if (scans[1].lines >= kUserAlias) AddQuoted(user[2]);
      else Add("DOOR.SYS line 15");
#endif
    }
    if (config.want_alias && !alias)
      Add(!listed ? QUELL_SAY(" (conference not listed: no alias)", " (conf)")
                  : QUELL_SAY(" (line 36 blank or missing: no alias)", " (no alias)"));
    if (!g_fails) {
      Add(QUELL_SAY(", exit status ", ", status "));
      AddNumber((alias ? 2 : 0) + (graphics ? 1 : 0));
    }
    Emit();
  }

  [[maybe_unused]] const bool writes_record = CheckRecord(config, dir_host, record, present[0]);
#ifndef QUELL_DOS
  if (writes_record && present[0]) {
    // Its five lines, and a name and a few lines for each listed file.
    const std::string* door = scans[0].values;
    Writes(config.drop_directory.size() + door[0].size() + door[1].size() + door[3].size() + 16 +
           std::uint64_t{64} * static_cast<unsigned>(config.extras.count));
  }
  if (present[0]) CheckRoom();
#endif

  if (!door_path.directory_missing) {
#ifndef QUELL_DOS  // one program at a time: no locks to ask about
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
#endif
    CheckLeftovers(dir_host);
  }
  End();
}

}  // namespace quell
