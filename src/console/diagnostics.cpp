#include "console/diagnostics.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "console/failure.h"
#include "platform/platform.h"
#include "platform/errors.h"
#include "store/drop_directory.h"
#include "store/for_people.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "store/text.h"

namespace quell {

namespace {

// The file as the editor was given it and where it is on the host; one of
// them alone when they read the same.
[[gnu::cold]] std::string FileName(const std::string& dos, std::string host) {
  if (host.empty() && !dos.empty()) {
    ResolvedPath resolved;
    if (ResolvePath(dos, /*allow_wildcards=*/true, resolved) == 0) host = resolved.host;
  }
  if (host.empty()) return dos;
  const std::string people = ForPeople(std::move(host));
  if (dos.empty() || SameSpelling(dos, people)) return people;
  return dos + " (" + people + ")";
}

[[gnu::cold]] const char* Verb(FileOp op, FileOp opened) {
  switch (op) {
    case FileOp::LookUp:
      return "cannot look for";
    case FileOp::OpenRead:
    case FileOp::Read:
      return "cannot read";
    case FileOp::Rewrite:
      return "cannot rewrite";
    case FileOp::Create:
      return "cannot create";
    case FileOp::Replace:
      return "cannot replace";
    case FileOp::Write:
      return "cannot write";
    case FileOp::Put:
    case FileOp::Close:
      if (opened == FileOp::Rewrite || opened == FileOp::Create || opened == FileOp::Write)
        return Verb(opened, FileOp::None);
      return op == FileOp::Close ? "cannot close" : "cannot write";
    case FileOp::Delete:
      return "cannot delete";
    case FileOp::Input:
      return "cannot read";
    case FileOp::None:
      break;
  }
  return "failed on";
}

// A count as the messages write it: 32,766.
[[gnu::cold]] std::string Thousands(unsigned long n) {
  char text[32];
  char* p = text + sizeof text;
  for (int digits = 0; digits == 0 || n; ++digits, n /= 10) {
    if (digits && digits % 3 == 0) *--p = ',';
    *--p = static_cast<char>('0' + n % 10);
  }
  return std::string(p, text + sizeof text);
}

// The reason when the host gave none: the editor refused on its own.
[[gnu::cold]] std::string OwnReason(ErrorCode code, const std::string& host) {
  switch (code) {
    case kIllegalFunctionCall:
      return "a line is longer than " + Thousands(kMaxLineLength) + " bytes";
    case kTooManyLines:
      return "more than " + Thousands(kLineSlots) + " lines";
    case kOutOfStringSpace:
      return "out of memory";
    case kBadFileNumber:
      return "the file is not open";
    case kFileNotFound:
      return "no such file";
    case kFileAlreadyOpen:
      return "the file is open already";
    case kDiskFull:
      return "the disk is full";
    case kInputPastEnd:
      return "the file ends too soon";
    case kBadFileName:
      return "not a valid file name";
    case kDeviceUnavailable:
      return "no such drive";
    case kPathNotFound:
      return "a directory on the way does not exist";
    case kPathFileAccessError: {
      EntryInfo info;
      if (!host.empty() && Os().Probe(host, info) == 0) {
        if (info.kind == EntryKind::Directory) return "it is a directory";
        if (info.kind == EntryKind::Other) return "it is no plain file";
        if (info.kind == EntryKind::Regular && (info.mode & 0222) == 0) return "the file is read-only";
        if (info.append_only) return "the file is append-only or immutable";
        if (info.kind == EntryKind::Missing && info.symlink) return "a symbolic link that leads to no file";
      }
      return "access denied";
    }
    default:
      return FailureText(code);
  }
}

// Every line goes out here: the paths, names and record lines it quotes
// come from files and directories anyone may have written.
[[gnu::cold]] void Say(const std::string& line) {
  std::string shown;
  AppendEscaped(shown, line);
  Os().WriteStderrLine(shown);
}

}  // namespace

[[gnu::cold]] void ReportFailure(ErrorCode code) {
  NotedFailure& f = TheNotedFailure();
  if (f.reported) return;
  f.reported = true;
  if (f.code == 0) f.code = code;
  if (!Os().StderrTakesDiagnostics()) return;
  std::string line = "quell: ";
  if (!f.told.empty()) {
    Say(line + f.told + " (code " + std::to_string(f.code) + ")");
    return;
  }
  if (f.op == FileOp::None && f.code == kOutOfStringSpace) {  // no file to name: memory ran out between operations
    Say(line + OwnReason(f.code, {}) + " (code " + std::to_string(f.code) + ")");
    return;
  }
  line += Verb(f.op, f.opened);
  if (f.op == FileOp::Input) {
    line += " standard input";
  } else if (f.op != FileOp::None) {
    line += ' ';
    line += FileName(f.dos, f.host);
  }
  line += ": ";
  const std::string reason = f.has_host_error ? HostErrorText(f.host_error) : std::string();
  if (!reason.empty()) {
    line += reason;
  } else {
    std::string host = f.host;
    if (host.empty() && !f.dos.empty()) {
      ResolvedPath resolved;
      if (ResolvePath(f.dos, /*allow_wildcards=*/true, resolved) == 0) host = resolved.host;
    }
    line += f.op == FileOp::Input && f.code == kInputPastEnd ? "it ends before a key" : OwnReason(f.code, host);
  }
  line += " (code " + std::to_string(f.code) + ")";
  Say(line);
}

namespace {

// The directory of `name` as the editor was given it and where it is on the
// host, or one of them alone when they read the same; ends in a separator.
// `host_dir` gets the host's spelling alone, empty when the path is no path.
[[gnu::cold]] std::string WhereIs(const DropDirectory& drop, std::string_view name, bool* missing = nullptr,
                                  std::string* host_dir = nullptr) {
  const std::string& directory = drop.spelled;
  std::string host;
  if (drop.whole && !drop.missing) {
    host = drop.host;  // the directory as the run looked it up
    if (missing) *missing = false;
  } else {
    ResolvedPath resolved;
    if (ResolvePath(DropFilePath(drop, name), /*allow_wildcards=*/true, resolved) != 0) return directory;
    if (missing) *missing = resolved.directory_missing;
    // The directory as resolved (the host path minus its last name).
    host = std::move(resolved.host);
    const std::size_t slash = host.rfind('/');
    host = slash == std::string::npos ? "." : host.substr(0, slash == 0 ? 1 : slash);
  }
  std::string people = HostDirectoryForPeople(host);
  if (host_dir) *host_dir = people;
  return BothSpellings(directory, people);
}
[[gnu::cold]] std::string WhereIs(const std::string& directory, std::string_view name, bool* missing = nullptr,
                                  std::string* host_dir = nullptr) {
  return WhereIs(UnresolvedDropDirectory(directory), name, missing, host_dir);
}

[[gnu::cold]] void SayNothingIn(const DropDirectory& directory, std::string_view name, const char* what) {
  bool missing = false;
  const std::string where = WhereIs(directory, name, &missing);
  Say("quell: no " + std::string(name) + " in " + where + (missing ? " (no such directory)" : "") + ": " + what);
}

// Why the lookup of QUELL.CFG found no plain file: of the names on the way,
// the first that is no directory, or the last one itself.
[[gnu::cold]] const char* WhyNoConfig(const ResolvedPath& resolved) {
  if (!resolved.directory_missing) {
    if (resolved.info.kind == EntryKind::Directory) return "QUELL.CFG is a directory";
    if (resolved.info.kind == EntryKind::Other) return "QUELL.CFG is no plain file";
    return "no such file";
  }
  const std::string& host = resolved.host;
  for (std::size_t slash = host.find('/', 1); slash != std::string::npos; slash = host.find('/', slash + 1)) {
    EntryInfo info;
    if (Os().Probe(host.substr(0, slash), info) != 0) break;
    if (info.kind == EntryKind::Directory) continue;
    if (info.kind != EntryKind::Missing) return "not a directory";
    break;
  }
  return "no such directory";
}

[[gnu::cold]] void NoteRecordElsewhere(const std::string& found_in, const std::string& recorded) {
  std::string found_host, recorded_host;
  const std::string found = WhereIs(found_in, RecordFile().name, nullptr, &found_host);
  const std::string there = WhereIs(recorded, RecordFile().name, nullptr, &recorded_host);
  if (!found_host.empty() && found_host == recorded_host) return;  // two spellings of one directory
  Say("quell: QUELL.DAT in " + found + " sends the undo to " + there + ", the drop directory of its line 1");
}

// The look itself: the name all in capitals and all in small letters (a
// door kit on Linux reads "door.sys"), each one a look-up; only where one
// is there, a listing tells whether it is a name of its own, as it isn't
// where the file system ignores letter case.  As every search, it ends the
// run when the drive fails; any other refusal only finds nothing.
[[gnu::cold]] void NoteOtherSpellings(const std::string& directory, const ResolvedPath& found) {
  auto failed = [&](ErrorCode code) {
    if (code == 0) return false;
    if (IsDeviceFailure(code)) {
      const FileNote note(FileOp::LookUp, found.spelled, found.host);
      Fail(code).Stop();
    }
    return true;
  };
  std::string spellings[2] = {found.name, found.name};
  for (char& c : spellings[0]) c = AsciiUpper(c);
  for (char& c : spellings[1]) c = AsciiLower(c);
  std::vector<std::string> there;
  for (const std::string& name : spellings) {
    if (name == found.name || (!there.empty() && there.back() == name)) continue;
    EntryInfo info;
    if (failed(Os().Probe(JoinHost(found.directory, name), info))) return;
    if (info.kind == EntryKind::Regular) there.push_back(name);
  }
  if (there.empty()) return;
  std::vector<std::string> entries;
  if (failed(Os().ListDirectory(found.directory, entries))) return;
  std::string others;
  for (const std::string& name : there) {
    if (std::find(entries.begin(), entries.end(), name) == entries.end()) continue;
    others += others.empty() ? "" : " and ";
    others += name;
  }
  if (others.empty()) return;
  Say("quell: " + found.name + " in " + DirectoryForPeople(directory, found.directory) + " is edited, not " + others +
      " beside it: a door that reads " + others + " sees no change");
}

}  // namespace

[[gnu::cold]] void ReportNoDropFile(const DropDirectory& directory, std::string_view name) {
  if (Os().StderrTakesDiagnostics()) SayNothingIn(directory, name, "nothing to do");
}

[[gnu::cold]] void ReportNoRecord(const DropDirectory& directory) {
  if (Os().StderrTakesDiagnostics()) SayNothingIn(directory, RecordFile().name, "nothing to put back");
}

[[gnu::cold]] void ReportNoConfig(const std::string& config_path) {
  if (!Os().StderrTakesDiagnostics()) return;
  constexpr std::string_view kName = "QUELL.CFG";
  const std::string directory = config_path.substr(0, config_path.size() - kName.size());
  ResolvedPath resolved;
  if (ResolvePath(config_path, /*allow_wildcards=*/true, resolved) != 0) return;  // the lookup said so already
  Say("quell: no QUELL.CFG in " + WhereIs(directory, kName) + " (" + WhyNoConfig(resolved) + ")");
}

void ReportRecordElsewhere(const std::string& found_in, const std::string& recorded) {
  // Every undo comes here; the usual record names its own directory, as spelled.
  if (found_in == recorded) return;
  if (Os().StderrTakesDiagnostics()) NoteRecordElsewhere(found_in, recorded);
}

[[gnu::cold]] void ReportNotPutBack(const DropDirectory& directory, int kind, int line_count, int lost,
                                    int also_lost) {
  if (!Os().StderrTakesDiagnostics()) return;
  if (!lost) std::swap(lost, also_lost);
  NameRoom room;
  const std::string name(DropFileName(kind, room));
  std::string line = "quell: " + name + " in " + WhereIs(directory, name) + " has " + std::to_string(line_count) +
                     (line_count == 1 ? " line: " : " lines: ");
  line += also_lost ? "lines " + std::to_string(lost) + " and " + std::to_string(also_lost) : "line " + std::to_string(lost);
  Say(line + " not put back, QUELL.DAT kept");
}

[[gnu::cold]] std::string UnrecordableLineText(int line, std::size_t size) {
  const std::string number = std::to_string(line);
  return "line " + number + " is too long for QUELL.DAT (" + Thousands(static_cast<unsigned long>(size)) +
         " bytes; a record line holds " + Thousands(kMaxLineLength) + " with \"" + number + ":\" before the text)";
}

[[gnu::cold]] void ReportUnrecordableLine(const DropDirectory& directory, int kind, int line, std::size_t size) {
  NameRoom room;
  const std::string name(DropFileName(kind, room));
  ExplainNextFailure(name + " in " + WhereIs(directory, name) + ": " + UnrecordableLineText(line, size) +
                     ": nothing changed");
}

[[gnu::cold]] void ReportReplacedRecord(const DropDirectory& directory, const std::string& record) {
  if (!Os().StderrTakesDiagnostics()) return;
  const std::size_t slash = record.rfind('/');
  Say("quell: " + record.substr(slash == std::string::npos ? 0 : slash + 1) + " in " +
      WhereIs(directory, RecordFile().name) + " held a record of another caller: replaced by this caller's");
}

[[gnu::cold]] void ReportTimeNotKept(const std::string& host, ErrorCode code, unsigned long kept_before) {
  if (!Os().StderrTakesDiagnostics()) return;
  std::string reason = HostErrorReason(code, kept_before);
  if (reason.empty()) reason = OwnReason(code, host);
  Say("quell: cannot set back the modification time of " + FileName({}, host) + ": " + reason + " (code " +
      std::to_string(code) + "); its new content is in place");
}

void ReportOtherSpellings(const std::string& directory, const ResolvedPath& found) {
  if (found.wildcard || !Os().StderrTakesDiagnostics()) return;
  NoteOtherSpellings(directory, found);
}

}  // namespace quell
