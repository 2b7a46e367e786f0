#include "control/check.h"

#include <cstdlib>
#include <vector>

#include "console/failure.h"
#include "console/help.h"
#include "console/screen.h"
#include "edits/backup_record.h"
#include "edits/drop_lines.h"
#include "platform/platform.h"
#include "store/channels.h"
#include "store/dir_lock.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "store/text.h"

// The check reads through the platform layer itself, never through the
// channels: a channel's failure goes to Fail, which would end the run with
// 255 or a FATAL screen, where the check has to name the reason and go on.
// DOS gets the same checks in fewer words: its code segment is small.
#ifdef QUELL_DOS
#define QUELL_SAY(long_text, short_text) short_text
#else
#define QUELL_SAY(long_text, short_text) long_text
#endif

namespace quell {
namespace {

// The lines quell reads or edits in each drop file, shown with their values.
struct Watched {
  int number;
  const char* what;
};
constexpr Watched kDoorLines[] = {{kDoorName, "name"},
                                  {kDoorGraphics, "graphics"},
                                  {kDoorConference, "conference"},
                                  {kDoorAlias, "alias"}};
constexpr Watched kUserLines[] = {{kUserName, "name"}, {kUserGraphics, "graphics"}, {kUserAlias, "alias"}};

// One drop file the check reports on; later files become more entries.
struct DropFile {
  const char* name;
  const Watched* lines;
  int count;
};
constexpr DropFile kDropFiles[] = {{"DOOR.SYS", kDoorLines, 4}, {"USERINFO.DAT", kUserLines, 3}};

constexpr int kMostValues = 4;

// A file as an apply would read it: the reading rules of the channels
// (store/channels.h), counted instead of kept.
struct Scan {
  ErrorCode code = 0;  // the open's or a read's failure
  int lines = 0;
  int crlf = 0, lf = 0, cr = 0;
  bool too_long = false;          // a line beyond kMaxLineLength (code 5)
  const Watched* watched = nullptr;
  int watched_count = 0;
  std::string values[kMostValues];  // of the watched lines, in their order
  int keep_from = 0;                // every line from this one on goes to rest (0: none)
  std::vector<std::string> rest;    // lines keep_from..
};

std::string* Slot(Scan& scan, int line) {
  for (int i = 0; i < scan.watched_count; ++i)
    if (scan.watched[i].number == line) return &scan.values[i];
  if (scan.keep_from && line >= scan.keep_from) {
    scan.rest.resize(static_cast<std::size_t>(line - scan.keep_from + 1));
    return &scan.rest.back();
  }
  return nullptr;
}

void ScanFile(const std::string& host, Scan& scan) {
  int handle = -1;
  if ((scan.code = Os().OpenRead(host, handle))) return;
  char buffer[512];
  std::size_t length = 0;  // of the line being read
  std::string* keep = Slot(scan, 1);
  bool after_cr = false, ended = false, any = false;
  auto end_line = [&](int& kind) {
    ++kind;
    ++scan.lines;
    length = 0;
    keep = Slot(scan, scan.lines + 1);
  };
  while (!ended) {
    std::size_t got = 0;
    if ((scan.code = Os().Read(handle, buffer, sizeof buffer, got)) || got == 0) break;
    any = true;
    for (std::size_t i = 0; i < got && !ended; ++i) {
      const char c = buffer[i];
      if (after_cr) {
        after_cr = false;
        if (c == '\n') {
          end_line(scan.crlf);
          continue;
        }
        end_line(scan.cr);
      }
      if (c == 26) ended = true;
      else if (c == '\r') after_cr = true;
      else if (c == '\n') end_line(scan.lf);
      else if (c != 0 && ++length > kMaxLineLength) scan.too_long = true;
      else if (c != 0 && keep) keep->push_back(c);
    }
  }
  Os().Close(handle);
  if (after_cr) end_line(scan.cr);
  if (length > 0 || (any && scan.lines == 0)) ++scan.lines;  // a last line without its end
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out += static_cast<unsigned char>(c) < 32 ? '?' : c;
  return out + '"';
}

std::string Number(int n) { return std::to_string(n); }

// The host's reason for a failure, as the diagnostic line gives it.
std::string Reason(ErrorCode code, unsigned long kept_before) {
  std::string reason = HostErrorReason(code, kept_before);
  if (reason.empty()) reason = FailureText(code);
  return reason + " (code " + Number(code) + ")";
}

// The check's own lines, and whether one of them told of a failure.
bool g_fails = false;
void Say(const std::string& line) { PrintLine(line); }
void Fails(const std::string& why) {
  g_fails = true;
  PrintLine("fails: " + why);
}

// A host directory as a script can use it: absolute, in the host's own
// spelling, ending in its separator.
std::string AbsoluteDirectory(const std::string& host) {
  std::string whole = host;
  if (host.empty() || (host[0] != '/' && !(host.size() >= 2 && host[1] == ':'))) {
    std::string current;
    if (Os().CurrentDirectory(current) == 0) {
      whole = current;
      if (host != ".") {
        if (whole.empty() || whole.back() != '/') whole += '/';
        whole += host;
      }
    }
  }
  std::string people = HostPathForPeople(whole);
  const char separator = people.find('\\') != std::string::npos ? '\\' : '/';
  if (people.empty() || people.back() != separator) people += separator;
  return people;
}

// The directory part of a host path ("." for a bare name, "/" for the root).
std::string HostDirectoryOf(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

// Blanks at the end and the case of letters aside, as the record is judged.
bool SameValue(std::string_view a, std::string_view b) { return UpperCase(TrimRight(a)) == UpperCase(TrimRight(b)); }

// What an apply would be refused when it writes the file at host: the
// checks the channels make before they write anything.
void CheckWritable(const std::string& label, const std::string& host, const EntryInfo& info) {
  if (info.kind != EntryKind::Regular || (info.mode & 0222) == 0 || info.append_only) {
    Fails(label + QUELL_SAY(" can't be rewritten: ", " read-only: ") +
          (info.kind != EntryKind::Regular ? "no plain file"
           : info.append_only              ? "append-only or immutable"
                                           : "read-only") +
          " (code " + Number(kPathFileAccessError) + ")");
    return;
  }
  const unsigned long kept = HostErrorsKept();
  if (ErrorCode code = Os().CheckWritable(host)) Fails(label + QUELL_SAY(" can't be rewritten: ", ": ") + Reason(code, kept));
}

struct Config {
  bool found = false;
  std::string drop_directory;
  bool want_graphics = false, want_alias = false;
  std::string conferences;  // the listed numbers, blank-separated
  bool conference_matched = false;
  Scan scan;
};

void ReadConfig(const std::string& config_path, const std::string& quell_dir, Config& config) {
  std::string where = config_path;
  if (quell_dir.empty()) where += QUELL_SAY(" (QUELL unset: the current directory)", " (QUELL unset)");
  else where += " (QUELL=" + quell_dir + ")";
  ResolvedPath resolved;
  const ErrorCode code = ResolvePath(config_path, /*allow_wildcards=*/false, resolved);
  if (code) return Fails("QUELL.CFG " + where + ": " + Reason(code, 0));
  if (resolved.directory_missing || resolved.info.kind != EntryKind::Regular) {
    const char* why = resolved.directory_missing                  ? "no such directory"
                      : resolved.info.kind == EntryKind::Directory ? "a directory"
                      : resolved.info.kind == EntryKind::Other     ? "no plain file"
                                                                   : "no such file";
    return Fails(QUELL_SAY("no QUELL.CFG at ", "no QUELL.CFG: ") + where + " (" + why + ", " + resolved.host +
                 QUELL_SAY("): quell without switches shows the usage screen", ")"));
  }
  config.found = true;
  config.scan.keep_from = 4;
  ScanFile(resolved.host, config.scan);
  Say("QUELL.CFG: " + AbsoluteDirectory(HostDirectoryOf(resolved.host)) + resolved.name + ", " +
      Number(config.scan.lines) + " lines" + (quell_dir.empty() ? QUELL_SAY(" (QUELL unset: the current directory)", "") : ""));
  const unsigned long kept = HostErrorsKept();
  if (config.scan.code) return Fails("QUELL.CFG: " + Reason(config.scan.code, kept));
  if (config.scan.lines < 4)
    return Fails(QUELL_SAY("QUELL.CFG has no line 4 (the drop directory): ", "QUELL.CFG: no line 4: ") +
                 std::string(FailureText(kInputPastEnd)) + " (code " + Number(kInputPastEnd) + ")");
  if (config.scan.too_long) return Fails("QUELL.CFG: a line too long (code " + Number(kIllegalFunctionCall) + ")");
  // Line 4 as the apply takes it: exactly one backslash ends it.
  const std::string& line4 = config.scan.rest.front();
  config.drop_directory = !line4.empty() && line4.back() == '\\' ? line4 : TrimRight(line4) + "\\";
  for (int i = 1; i < static_cast<int>(config.scan.rest.size()); ++i) {
    std::string entry = UpperCase(config.scan.rest[static_cast<std::size_t>(i)]);
    entry = TrimRight(TrimLeft(entry));
    if (entry == "R") config.want_graphics = true;
    if (entry == "A") config.want_alias = true;
    if (!entry.empty() && entry[0] >= '0' && entry[0] <= '9') config.conferences += (config.conferences.empty() ? "" : " ") + entry;
  }
  Say(QUELL_SAY("options: ", "options: ") + std::string(config.want_graphics ? "R " : "") +
      (config.want_alias ? "A " : "") + (config.want_graphics || config.want_alias ? "" : "none ") +
      (config.conferences.empty() ? QUELL_SAY("(the alias in every conference)", "")
                                  : "conferences " + config.conferences));
}

// What the record says and whose it is.
void CheckRecord(const Config& config, const std::string& dir_host, const Scan& door, bool door_found,
                 const std::string& alias_now, const std::string& name_now) {
  const std::string path = config.drop_directory + kBackupName;
  ResolvedPath resolved;
  if (ResolvePath(path, /*allow_wildcards=*/false, resolved) != 0 || resolved.directory_missing ||
      resolved.info.kind == EntryKind::Missing) {
    Say(QUELL_SAY("record: none (an apply writes QUELL.DAT; /U would find nothing to put back)", "record: none"));
    // A new record needs a directory that takes a new file.
    EntryInfo dir;
    if (door_found && Os().Probe(dir_host, dir) == 0 && dir.kind == EntryKind::Directory) {
      const unsigned long kept = HostErrorsKept();
      if ((dir.mode & 0222) == 0) Fails(QUELL_SAY("the drop directory is read-only: QUELL.DAT can't be made", "dir read-only"));
      else if (Os().EffectiveUser() != kNoOwners)
        if (ErrorCode code = Os().CheckWritable(dir_host))
          Fails(QUELL_SAY("QUELL.DAT can't be made in the drop directory: ", "QUELL.DAT: ") + Reason(code, kept));
    }
    return;
  }
  if (resolved.info.kind != EntryKind::Regular)
    return Fails(resolved.host + QUELL_SAY(" is no plain file: the record can't be read", ": no file") + " (code " +
                 Number(kPathFileAccessError) + ")");
  Scan record;
  Watched lines[kRecordLines];
  for (int n = 1; n <= kRecordLines; ++n) lines[n - 1] = {n, ""};
  record.watched = lines;
  record.watched_count = kMostValues;  // line 5 goes to rest
  record.keep_from = kRecordUserGraphics;
  const unsigned long kept = HostErrorsKept();
  ScanFile(resolved.host, record);
  if (record.code) return Fails("QUELL.DAT: " + Reason(record.code, kept));
  const std::string user_graphics = record.rest.empty() ? std::string() : record.rest.front();
  // Whose: as the apply judges it (edits/backup_record.h).
  const bool tells = door_found && door.lines >= kDoorAlias && record.lines >= kRecordName;
  const bool mine = !tells || (SameValue(record.values[1], alias_now) &&
                               (SameValue(name_now, record.values[2]) || SameValue(name_now, record.values[1])));
  Say("record: " + resolved.host + ", " +
      (!door_found ? QUELL_SAY("kept from a session whose /U never came (no DOOR.SYS now)", "kept, no DOOR.SYS")
       : !tells    ? QUELL_SAY("whose it is can't be told: an apply keeps it", "kept")
       : mine      ? QUELL_SAY("this caller's: an apply keeps it", "this caller's")
                   : QUELL_SAY("another caller's (alias ", "another's (") + Quoted(record.values[1]) +
                      QUELL_SAY("): an apply replaces it", ")")));
  Say(QUELL_SAY("/U would put back: DOOR.SYS line 10 ", "/U: 10 ") + Quoted(record.values[2]) +
      QUELL_SAY(", line 20 ", ", 20 ") + Quoted(record.values[3]) +
      QUELL_SAY("; USERINFO.DAT line 1 ", "; USERINFO 1 ") + Quoted(record.values[2]) +
      QUELL_SAY(", line 4 ", ", 4 ") + Quoted(user_graphics));
  if (!record.values[0].empty() && record.values[0] != config.drop_directory)
    Say(QUELL_SAY("record line 1 sends /U to ", "/U goes to ") + record.values[0]);
}

// Temporary files a killed run left: named, not removed (the next run
// under the lock removes them, or puts a whole one in place).
void CheckLeftovers(const std::string& dir_host) {
  static constexpr const char* kNames[] = {"DOOR.SYS", "USERINFO.DAT", kBackupName};
  int found = 0;
  auto report = [&](const std::string& host, const char* what) {
    EntryInfo info;
    if (Os().Probe(host, info) != 0 || info.kind == EntryKind::Missing) return;
    ++found;
    Say(QUELL_SAY("leftover: ", "left: ") + host + what);
  };
  for (const char* name : kNames) {
    std::string temp, complete;
    if (kMayReplaceInOneStep && Os().ReplacesInOneStep()) {
      LockedTempName(dir_host, name, temp);
      report(temp, QUELL_SAY(" (a killed run's; the next apply or undo removes it)", ""));
    } else {
      TwoStepNames(dir_host, name, &temp, &complete);
      report(temp, QUELL_SAY(" (unfinished; the next run removes it)", " (unfinished)"));
      report(complete, QUELL_SAY(" (whole; the next run puts it in place or removes it)", " (whole)"));
    }
  }
  if (!found) Say("leftovers: none");
}

}  // namespace

bool IsCheckCommand(std::string_view command_line) {
#ifdef QUELL_DOS
  command_line = HelpWords(command_line, true);
#endif
  return command_line == "--check";
}

void RunCheck(const std::string& config_path, const std::string& quell_dir) {
  Config config;
  ReadConfig(config_path, quell_dir, config);
  if (!config.found || g_fails) {
    PrintLine(QUELL_SAY("check: an apply would fail", "check: fails"));
    Os().Exit(1);
    std::abort();
  }

  // The drop directory as the loads find it, on a line of fixed form.
  ResolvedPath door_path;
  const std::string door_spelled = config.drop_directory + "DOOR.SYS";
  const ErrorCode resolved = ResolvePath(door_spelled, /*allow_wildcards=*/false, door_path);
  if (resolved) {
    Say("drop directory: " + config.drop_directory);
    Fails(QUELL_SAY("the drop directory ", "") + config.drop_directory + ": " + Reason(resolved, 0));
    PrintLine(QUELL_SAY("check: an apply would fail", "check: fails"));
    Os().Exit(1);
    std::abort();
  }
  const std::string dir_host = HostDirectoryOf(door_path.host);
  Say("drop directory: " + AbsoluteDirectory(dir_host));
  if (door_path.directory_missing)
    Say(QUELL_SAY("the drop directory is not there: an apply finds no DOOR.SYS and does nothing", "no such dir"));

  // The drop files, as the apply loads them.
  Scan scans[2];
  bool present[2] = {false, false};
  for (int f = 0; f < 2; ++f) {
    const DropFile& file = kDropFiles[f];
    Scan& scan = scans[f];
    scan.watched = file.lines;
    scan.watched_count = file.count;
    ResolvedPath path;
    const std::string spelled = config.drop_directory + file.name;
    if (ResolvePath(spelled, false, path) != 0 || path.directory_missing || path.info.kind == EntryKind::Missing) {
      Say(std::string(file.name) + ": " +
          (f == 0 ? QUELL_SAY("none (an idle node: an apply does nothing)", "none (idle)")
                  : QUELL_SAY("none (an apply skips it)", "none")));
      if (f == 0) break;
      continue;
    }
    const unsigned long kept = HostErrorsKept();
    ScanFile(path.host, scan);
    if (scan.code) {
      Fails(path.host + ": " + Reason(scan.code, kept));
      continue;
    }
    present[f] = true;
    if (scan.lines == 0)  // the load reads past the end at once
      Fails(std::string(file.name) + QUELL_SAY(" is empty: ", ": ") + FailureText(kInputPastEnd) + " (code " +
            Number(kInputPastEnd) + ")");
    const char* ends = (scan.crlf + scan.cr > 0 && scan.lf > 0) ? "mixed line ends" : scan.lf ? "LF" : "CR LF";
    Say(std::string(file.name) + ": " + path.host + ", " + Number(scan.lines) + " lines, " + ends);
    for (int i = 0; i < file.count; ++i)
      Say("  line " + Number(file.lines[i].number) + QUELL_SAY(" (", " ") + file.lines[i].what +
          QUELL_SAY("): ", ": ") + (file.lines[i].number <= scan.lines ? Quoted(scan.values[i]) : "(none)"));
    if (scan.lines > kLineSlots)
      Fails(std::string(file.name) + QUELL_SAY(" has more than 60 lines: ", ": over 60 lines: ") +
            FailureText(kTooManyLines) + " (code " + Number(kTooManyLines) + ")");
    else if (scan.too_long)
      Fails(std::string(file.name) + QUELL_SAY(": a line too long: ", ": ") + FailureText(kIllegalFunctionCall) +
            " (code " + Number(kIllegalFunctionCall) + ")");
    CheckWritable(file.name, path.host, path.info);
  }

  // What an apply with these options would change, as ApplyEdits decides it.
  const std::string& name = scans[0].values[0];
  const std::string& graphics = scans[0].values[1];
  const std::string& alias = scans[0].values[3];
  if (present[0]) {
    const bool conference_ok = config.conferences.empty() ||
                               [&] {
                                 const std::string now = TrimRight(scans[0].values[2]);
                                 std::string_view list = config.conferences;
                                 while (!list.empty()) {
                                   const std::size_t blank = list.find(' ');
                                   if (list.substr(0, blank) == now) return true;
                                   if (blank == std::string_view::npos) break;
                                   list.remove_prefix(blank + 1);
                                 }
                                 return false;
                               }();
    const bool graphics_change = config.want_graphics && UpperCase(graphics) == "RIP";
    const bool alias_change = config.want_alias && conference_ok && !TrimRight(alias).empty();
    std::string change;
    if (graphics_change) change += QUELL_SAY("DOOR.SYS line 20 RIP -> GR", "20 RIP->GR");
    if (alias_change)
      change += (change.empty() ? QUELL_SAY("DOOR.SYS line 10 -> ", "10->") : QUELL_SAY(", line 10 -> ", ", 10->")) + Quoted(alias);
    if (present[1]) {
      if (graphics_change && UpperCase(scans[1].values[1]) == "R")
        change += QUELL_SAY("; USERINFO.DAT line 4 R -> Y", "; U4 R->Y");
      // A USERINFO.DAT of fewer than 15 lines: the slot still shows DOOR.SYS's line 15.
      if (alias_change)
        change += (graphics_change && UpperCase(scans[1].values[1]) == "R" ? QUELL_SAY(", line 1 -> ", ", U1->")
                                                                           : QUELL_SAY("; USERINFO.DAT line 1 -> ", "; U1->")) +
                  (scans[1].lines >= kUserAlias ? Quoted(scans[1].values[2]) : QUELL_SAY("DOOR.SYS line 15", "?"));
    }
    change = change.empty() ? QUELL_SAY("change nothing", "nothing") : QUELL_SAY("change: ", "") + change;
    std::string why;
    if (config.want_alias && !alias_change)
      why = !conference_ok ? QUELL_SAY(" (conference not listed: no alias)", " (conf)")
                           : QUELL_SAY(" (line 36 blank or missing: no alias)", " (no alias)");
    // After a failure above the apply never gets that far: no status to foretell.
    if (g_fails) Say(QUELL_SAY("but for that, an apply would ", "else: ") + change + why);
    else
      Say(QUELL_SAY("an apply would ", "apply: ") + change + why + QUELL_SAY(", exit status ", ", status ") +
          Number((alias_change ? 2 : 0) + (graphics_change ? 1 : 0)));
  }

  CheckRecord(config, dir_host, scans[0], present[0], alias, name);

  // The lock, asked without waiting and let go at once.
  if (!door_path.directory_missing) {
    LockState state = LockState::Unsupported;
    const unsigned long kept = HostErrorsKept();
    if (ErrorCode code = Os().ProbeDirectoryLock(dir_host, state)) Fails(QUELL_SAY("the lock: ", "lock: ") + Reason(code, kept));
    else if (state == LockState::Busy)
      Fails(QUELL_SAY("the drop directory is locked by another run: an apply waits ", "locked: waits ") +
            Number(kLockWaitMilliseconds / 1000) + QUELL_SAY(" s, then fails (code ", " s (code ") +
            Number(kPermissionDenied) + ")");
    else Say(state == LockState::Taken ? "lock: free" : QUELL_SAY("lock: none here (no locks on this file system)", "lock: none"));
    CheckLeftovers(dir_host);
  }

  PrintLine(g_fails ? QUELL_SAY("check: an apply would fail", "check: fails")
                    : QUELL_SAY("check: an apply would work", "check: works"));
  Os().Exit(g_fails ? 1 : 0);
  std::abort();  // not reached: Exit never returns
}

}  // namespace quell
