#include "console/diagnostics.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "console/failure.h"
#include "platform/platform.h"
#include "store/extra_names.h"
#include "store/line_table.h"
#include "store/paths.h"

namespace quell {

namespace diagnostics_detail {
constinit Doing g_doing;
}  // namespace diagnostics_detail

namespace {

using diagnostics_detail::g_doing;

// A copy of a path that costs no allocation when it is short, as paths are.  Trivial to make and to destroy, so that the
// tables below cost the start and the end of a run nothing.
class PathCopy {
 public:
  void Assign(std::string_view text) {
    size_ = text.size();
    if (size_ <= sizeof short_) {
      if (size_) std::memcpy(short_, text.data(), size_);
      return;
    }
    if (!long_) long_ = new std::string;  // kept for the run
    long_->assign(text);
  }
  std::string_view View() const {
    return size_ <= sizeof short_ ? std::string_view(short_, size_) : std::string_view(*long_);
  }

 private:
  std::size_t size_ = 0;
  char short_[120] = {};
  std::string* long_ = nullptr;
};

// The file of each low channel, as noted when it was opened: the path as
// given, which a report maps onto the host again (every open costs a copy,
// every report may take a lookup).
struct ChannelFile {
  FileOp opened = FileOp::None;
  PathCopy dos;
};
constexpr int kNotedChannels = 8;
constinit std::array<ChannelFile, kNotedChannels> g_channel_files{};

// The failure noted last.
struct Failure {
  ErrorCode code = 0;
  FileOp op = FileOp::None;
  FileOp opened = FileOp::None;  // for an operation on a channel: how it was opened
  std::string dos;
  std::string host;
  std::string reason;  // the host's own words, when it gave the failure
  std::string told;       // the caller's own words for the whole failure
  std::string next_told;  // ... for the failure to come
  bool reported = false;
};
// Made by the first failure: a run without one never builds it.
Failure* g_failure_made = nullptr;
Failure& TheFailure() {
  if (!g_failure_made) g_failure_made = new Failure;  // kept for the run
  return *g_failure_made;
}

bool SameSpelling(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == '\\' ? '/' : a[i];
    const char y = b[i] == '\\' ? '/' : b[i];
    if (x != y) return false;
  }
  return true;
}

// An absolute host path, as people of the host write it.
[[gnu::cold]] std::string ForPeople(std::string host) {
  if (!host.empty() && host[0] != '/') {
    std::string cwd;
    if (Os().CurrentDirectory(cwd) == 0) host = host == "." ? cwd : JoinHost(cwd, host);
  }
  return HostPathForPeople(host);
}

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

// The reason when the host gave none: the editor refused on its own.
[[gnu::cold]] std::string OwnReason(ErrorCode code, const std::string& host) {
  switch (code) {
    case kIllegalFunctionCall:
      return "a line is longer than 32,766 bytes";
    case kTooManyLines:
      return "more than 60 lines";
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

[[gnu::cold]] void Say(const std::string& line) { Os().WriteStderrLine(line); }

}  // namespace

void diagnostics_detail::NoteChannelOpen(const FileNote& note) {
  if (note.channel() < 0 || note.channel() >= kNotedChannels) return;
  ChannelFile& file = g_channel_files[static_cast<std::size_t>(note.channel())];
  file.opened = note.op();
  file.dos.Assign(note.dos());
}

[[gnu::cold]] void FailPlacing(ErrorCode code, bool in_place, bool created, const std::string& host,
                               unsigned long kept_before) {
  const FileNote note(in_place ? FileOp::Rewrite : created ? FileOp::Create : FileOp::Replace, {}, host, 0,
                      kept_before);
  // A file put in place is past its open: a 53 here ends the run too.
  EndRunOnNotFound(true);
  Fail(code);
  EndRunOnNotFound(false);
}

[[gnu::cold]] void NoteFailure(ErrorCode code) {
  // A read or write on a channel whose open failed and was let pass: the
  // open is the cause worth naming.
  Failure& f = TheFailure();
  if (code == kBadFileNumber && f.code == kFileNotFound && !f.reported) return;
  f.code = code;
  f.reported = false;
  f.told = std::move(f.next_told);
  f.next_told.clear();
  f.reason = HostErrorReason(code, g_doing.path ? g_doing.path->kept_before() : 0);
  f.op = g_doing.op;
  f.opened = FileOp::None;
  f.dos.clear();
  f.host.clear();
  if (const FileNote* note = g_doing.path) {
    f.dos.assign(note->dos());
    f.host.assign(note->host());
  } else if (g_doing.channel > 0 && g_doing.channel < kNotedChannels) {
    const ChannelFile& file = g_channel_files[static_cast<std::size_t>(g_doing.channel)];
    f.opened = file.opened;
    f.dos.assign(file.dos.View());
  }
}

[[gnu::cold]] void ReportFailure(ErrorCode code) {
  Failure& f = TheFailure();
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
  if (!f.reason.empty()) {
    line += f.reason;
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

[[gnu::cold]] void ExplainNextFailure(std::string what) { TheFailure().next_told = std::move(what); }

namespace {

// A host directory as people of the host write it, ending in its separator.
[[gnu::cold]] std::string HostDirectoryForPeople(const std::string& host_directory) {
  std::string people = ForPeople(host_directory);
  const char separator = people.find('\\') != std::string::npos ? '\\' : '/';
  if (people.empty() || people.back() != separator) people += separator;
  return people;
}

// The directory as the editor was given it and where it is on the host, or
// one of them alone when they read the same.
[[gnu::cold]] std::string BothSpellings(const std::string& dos_directory, const std::string& people) {
  if (dos_directory.empty() || SameSpelling(dos_directory, people)) return people;
  return dos_directory + " (" + people + ")";
}

}  // namespace

[[gnu::cold]] std::string DirectoryForPeople(const std::string& dos_directory, const std::string& host_directory) {
  return BothSpellings(dos_directory, HostDirectoryForPeople(host_directory));
}

namespace {

// The directory of `name` as the editor was given it and where it is on the
// host, or one of them alone when they read the same; ends in a separator.
// `host_dir` gets the host's spelling alone, empty when the path is no path.
[[gnu::cold]] std::string WhereIs(const std::string& directory, std::string_view name, bool* missing = nullptr,
                                  std::string* host_dir = nullptr) {
  const std::string path = directory + std::string(name);
  ResolvedPath resolved;
  if (ResolvePath(path, /*allow_wildcards=*/true, resolved) != 0) return directory;
  if (missing) *missing = resolved.directory_missing;
  // The directory as resolved (the host path minus its last name).
  std::string host = resolved.host;
  const std::size_t slash = host.rfind('/');
  host = slash == std::string::npos ? "." : host.substr(0, slash == 0 ? 1 : slash);
  std::string people = HostDirectoryForPeople(host);
  if (host_dir) *host_dir = people;
  return BothSpellings(directory, people);
}

[[gnu::cold]] void SayNothingIn(const std::string& directory, std::string_view name, const char* what) {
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
  const std::string found = WhereIs(found_in, "QUELL.DAT", nullptr, &found_host);
  const std::string there = WhereIs(recorded, "QUELL.DAT", nullptr, &recorded_host);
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
      Fail(code);
    }
    return true;
  };
  std::string spellings[2] = {found.name, found.name};
  for (char& c : spellings[0])
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (char& c : spellings[1])
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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

[[gnu::cold]] void ReportNoDropFile(const std::string& directory, std::string_view name) {
  if (Os().StderrTakesDiagnostics()) SayNothingIn(directory, name, "nothing to do");
}

[[gnu::cold]] void ReportNoRecord(const std::string& directory) {
  if (Os().StderrTakesDiagnostics()) SayNothingIn(directory, "QUELL.DAT", "nothing to put back");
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

[[gnu::cold]] void ReportNotPutBack(const std::string& directory, int kind, int line_count, int lost,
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

[[gnu::cold]] void ReportReplacedRecord(const std::string& directory, const std::string& record) {
  if (!Os().StderrTakesDiagnostics()) return;
  const std::size_t slash = record.rfind('/');
  Say("quell: " + record.substr(slash == std::string::npos ? 0 : slash + 1) + " in " +
      WhereIs(directory, "QUELL.DAT") + " held a record of another caller: replaced by this caller's");
}

void ReportOtherSpellings(const std::string& directory, const ResolvedPath& found) {
  if (found.wildcard || !Os().StderrTakesDiagnostics()) return;
  NoteOtherSpellings(directory, found);
}

[[gnu::cold]] void ResetDiagnostics() {
  g_doing = {};
  if (g_failure_made) *g_failure_made = Failure{};
  for (ChannelFile& file : g_channel_files) file.opened = FileOp::None;
}

}  // namespace quell
