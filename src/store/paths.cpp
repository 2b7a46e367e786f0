#include "store/paths.h"

#include "store/dir_handles.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/file_notes.h"
#include "platform/host_paths.h"

namespace quell {
namespace {

// Longer names are refused before a host makes its own form of them.
constexpr std::size_t kMaxName = 255;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

unsigned char FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// What a byte is to a name: a separator ends it, a control character or the
// punctuation that a name may not hold makes it malformed, a wildcard makes
// it a pattern.
enum : unsigned char { kSeparatorByte = 1, kBadByte = 2, kWildcardByte = 4 };
constexpr std::array<unsigned char, 256> MakeNameBytes() {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 32; ++c) kinds[static_cast<std::size_t>(c)] = kBadByte;
  for (unsigned char c : std::string_view("\"+,:;<=>[]|")) kinds[c] = kBadByte;
  kinds['\\'] = kinds['/'] = kSeparatorByte;
  kinds['*'] = kinds['?'] = kWildcardByte;
  return kinds;
}
constexpr auto kNameBytes = MakeNameBytes();

// The character rules for a single name, given the kinds of its bytes.
bool NameIsWellFormed(std::string_view name, unsigned char kinds) {
  if (name.empty() || name.size() > kMaxName || (kinds & kBadByte)) return false;
  if (name[0] == ' ') return false;
  if (name[0] == '.' && name != "." && name != "..") return false;
  return true;
}

// Byte order for the few names of a listing: a shell sort, one small copy
// where the library's sort would put one large one per use.
void SortNames(std::vector<std::string>& names) {
  for (std::size_t gap = names.size() / 2; gap; gap /= 2)
    for (std::size_t i = gap; i < names.size(); ++i)
      for (std::size_t j = i; j >= gap && names[j] < names[j - gap]; j -= gap) names[j].swap(names[j - gap]);
}

// The entry of dir's listing that matches name ignoring case and is of the
// wanted kind, the first such in byte order; without one, the first match of
// any kind.  match is "" when nothing matches; info is the match's entry.  A
// plain file is never hidden by a directory that differs from it in case only.
ErrorCode PickMatch(const std::string& dir, std::vector<std::string>& entries, const std::string& name,
                    EntryKind wanted, std::string& match, EntryInfo& info) {
  match.clear();
  info = EntryInfo{};
  std::vector<std::string> matches;
  for (std::string& e : entries)
    if (SameIgnoringCase(e, name)) matches.push_back(std::move(e));
  SortNames(matches);
  for (const std::string& m : matches) {
    EntryInfo seen;
    if (ErrorCode code = Os().Probe(JoinHost(dir, m), seen)) return code;
    if (match.empty() || seen.kind == wanted) {
      const bool done = seen.kind == wanted;
      match = m;
      info = seen;
      if (done) break;
    }
  }
  return 0;
}

ErrorCode MatchInDirectory(const std::string& dir, const std::string& name, EntryKind wanted, std::string& match,
                           EntryInfo& info) {
  match.clear();
  std::vector<std::string> entries;
  if (const ErrorCode listed = Os().ListDirectory(dir, entries)) return IsDeviceFailure(listed) ? listed : 0;
  return PickMatch(dir, entries, name, wanted, match, info);
}

}  // namespace

std::string JoinHost(const std::string& directory, std::string_view name) {
  std::string out;
  if (directory == ".") {
    out.assign(name);
    return out;
  }
  out.reserve(directory.size() + name.size() + 1);
  if (directory != "/") out = directory;
  out += '/';
  out.append(name);
  return out;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(static_cast<unsigned char>(pattern[p])) ==
                                         FoldCase(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// The drive of a path ("X:"): its letter upper-cased, or 0 without one, and
// where the names after it begin.  A drive that is no letter is no drive.
ErrorCode TakeDrive(std::string_view path, char& drive, std::size_t& rest) {
  drive = 0;
  rest = 0;
  if (path.size() < 2 || path[1] != ':') return 0;
  const unsigned char letter = FoldCase(static_cast<unsigned char>(path[0]));
  if (letter < 'a' || letter > 'z') return kDeviceUnavailable;
  drive = static_cast<char>(letter - 'a' + 'A');
  rest = 2;
  return 0;
}

// Where the names begin is the host's to say: a drive, the root or the
// current directory.
ErrorCode StartDirectory(const HostPaths& host, std::string_view path, char drive, std::size_t rest,
                         PathStart& start) {
  return host.Start(drive, rest < path.size() && IsSeparator(path[rest]), start);
}

// The path's names added to the host path one by one, as a lookup reads
// them; "." stays, ".." takes one away.  What a wildcard makes of a name
// goes to out.wildcard (the last name) or wildcard_directory.
ErrorCode AddNames(const HostPaths& host, std::string_view path, std::size_t rest, bool allow_wildcards,
                   PathStart& start, bool& wildcard_directory, ResolvedPath& out) {
  // The host path built so far: "" is the root, or the current directory
  // while the path is relative.
  std::string& full = start.full;
  const std::size_t floor = start.floor;  // the part of full that ".." may not remove
  bool& relative = start.relative;
  std::string stored;  // room for a name the host keeps in a form of its own

  for (std::size_t i = rest; i < path.size();) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    std::size_t j = i;
    unsigned char kinds = 0;  // of the name's bytes, together
    for (; j < path.size(); ++j) {
      const unsigned char kind = kNameBytes[static_cast<unsigned char>(path[j])];
      if (kind & kSeparatorByte) break;
      kinds |= kind;
    }
    if (j == i) break;
    std::string_view name = path.substr(i, j - i);
    while (j < path.size() && IsSeparator(path[j])) ++j;
    const bool is_last = j == path.size();
    i = j;
    if (!NameIsWellFormed(name, kinds)) return kBadFileName;
    if (host.stores_own_forms && name != "." && name != "..")
      if (ErrorCode code = host.StoredName(name, stored)) return code;
    if (kinds & kWildcardByte) {
      if (!allow_wildcards) return kBadFileName;
      // A search matches wildcards in the last name only; in a directory's
      // name they find no directory.
      if (is_last) out.wildcard = true;
      else wildcard_directory = true;
    }
    if (name == ".") continue;
    if (name == "..") {
      if (relative && full.empty()) {
        // Above the current directory: from here on the path is absolute.
        if (ErrorCode code = Os().CurrentDirectory(full)) return code;
        if (full == "/") full.clear();
        relative = false;
      }
      if (!relative && full.size() <= floor) return kBadFileName;  // above the root
      const std::size_t slash = full.rfind('/');
      full.resize(slash == std::string::npos ? 0 : slash);
      continue;
    }
    if (!relative || !full.empty()) full += '/';
    full.append(name);
  }
  return 0;
}

// The walk of the final form: name by name from the start, each one matched
// against its directory, the last one a file's and the ones before it
// directories'.
ErrorCode WalkNames(std::string& full, bool relative, ResolvedPath& out) {
  std::string current;  // "" for the start: the root or the current directory
  for (std::size_t i = relative ? 0 : 1; i <= full.size();) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    const bool is_last = j == full.size();
    const std::string dir = current.empty() ? (relative ? "." : "/") : current;
    std::string part = full.substr(i, j - i);
    if (is_last && out.wildcard) {
      out.directory = dir;
      out.name = part;
      out.host = JoinHost(dir, part);
      return 0;
    }
    std::string candidate = JoinHost(dir, part);
    EntryInfo info;
    if (ErrorCode code = Os().Probe(candidate, info)) return code;
    const EntryKind wanted = is_last ? EntryKind::Regular : EntryKind::Directory;
    if (info.kind != wanted) {
      std::string match;
      EntryInfo match_info;
      if (ErrorCode code = MatchInDirectory(dir, part, wanted, match, match_info)) return code;
      if (!match.empty() && (match_info.kind == wanted || info.kind == EntryKind::Missing)) {
        candidate = JoinHost(dir, match);
        info = match_info;
        full.replace(i, j - i, match);
        j = i + match.size();
        part = std::move(match);
      }
    }
    if (is_last) {
      out.directory = dir;
      out.name = part;
      out.host = candidate;
      out.info = info;
      return 0;
    }
    if (info.kind != EntryKind::Directory) {
      out.directory_missing = true;
      out.directory = dir;
      out.name = full.substr(full.rfind('/') + 1);
      out.host = full;
      return 0;
    }
    current = candidate;
    i = j + 1;
  }
  return 0;  // not reached: the last name returns
}

// The final form of the host path built from the names: the names as they
// stand on the disk, the entry there, and the directory that holds the last.
ErrorCode FinalForm(const HostPaths& host, PathStart& start, bool wildcard_directory, ResolvedPath& out) {
  std::string& full = start.full;
  const bool relative = start.relative;
  if (full.size() > host.LongestPath()) return kBadFileName;
  if (wildcard_directory) {
    out.directory_missing = true;
    out.host = full.empty() ? (relative ? "." : "/") : full;
    out.directory = out.host;
    return 0;
  }
  if (full.empty()) {  // the root itself, or the current directory
    out.host = relative ? "." : "/";
    out.directory = out.host;
    return Os().Probe(out.host, out.info);
  }
  const std::size_t slash = full.rfind('/');
  const std::size_t last_start = slash == std::string::npos ? 0 : slash + 1;
  out.name.assign(full, last_start);
  // The directory that holds the last name: "/" for one at the root, "."
  // for one in the current directory.
  if (last_start == 0) out.directory.assign(1, '.');
  else if (last_start == 1) out.directory.assign(1, '/');
  else out.directory.assign(full, 0, last_start - 1);

  // Common case: every name is spelled as it stands on the disk.
  if (!out.wildcard) {
    if (ErrorCode code = Os().Probe(full, out.info)) return code;
    if (out.info.kind == EntryKind::Regular) {
      out.host = std::move(full);
      return 0;
    }
  }

  // Mostly only the last name is in doubt: its directory is spelled as it
  // stands, so that name alone is matched against a listing of it.  Should
  // the directory not list, or list nothing (a host may list a missing
  // directory as empty), the walk finds out why.
  if (!out.wildcard) {
    std::vector<std::string> entries;
    const ErrorCode listed = Os().ListDirectory(out.directory, entries);
    if (listed == 0 && !entries.empty()) {
      std::string match;
      EntryInfo info;
      if (ErrorCode code = PickMatch(out.directory, entries, out.name, EntryKind::Regular, match, info)) return code;
      // An exact spelling that is no plain file stands unless a plain file matches.
      if (!match.empty() && (info.kind == EntryKind::Regular || out.info.kind == EntryKind::Missing)) {
        full.replace(last_start, std::string::npos, match);
        out.info = info;
        out.name = std::move(match);
      }
      out.host = std::move(full);
      return 0;
    }
    if (IsDeviceFailure(listed)) return listed;
  } else {
    EntryInfo dir_info;
    if (ErrorCode code = Os().Probe(out.directory, dir_info)) return code;
    if (dir_info.kind == EntryKind::Directory) {
      out.host = std::move(full);
      return 0;
    }
  }
  return WalkNames(full, relative, out);
}

}  // namespace

ErrorCode ResolvePath(const std::string& path_text, bool allow_wildcards, ResolvedPath& out) {
  out.spelled = path_text;
  out.host.clear();
  out.directory.clear();
  out.name.clear();
  out.directory_missing = out.wildcard = false;
  out.info = EntryInfo{};
  std::size_t end = path_text.size();
  while (end > 0 && path_text[end - 1] == ' ') --end;
  const std::string_view path(path_text.data(), end);

  const HostPaths& host = Os().Paths();
  char drive;
  std::size_t rest;  // where the names of the path begin
  if (ErrorCode code = TakeDrive(path, drive, rest)) return code;
  PathStart start;
  if (ErrorCode code = StartDirectory(host, path, drive, rest, start)) return code;
  bool wildcard_directory = false;  // a directory name holds "*" or "?"
  if (ErrorCode code = AddNames(host, path, rest, allow_wildcards, start, wildcard_directory, out)) return code;
  return FinalForm(host, start, wildcard_directory, out);
}

#ifndef QUELL_DOS
bool ResolveInDirectory(const std::string& directory, std::string_view name, std::string_view path,
                        ResolvedPath& out, ErrorCode& code) {
  code = 0;
  unsigned char kinds = 0;
  for (char c : name) kinds |= kNameBytes[static_cast<unsigned char>(c)];
  // A pattern, or a name that is more than one, takes the whole lookup.
  if ((kinds & (kWildcardByte | kSeparatorByte)) || name.empty() || name.back() == ' ') return false;
  out.spelled = path;
  out.host.clear();
  out.name.clear();
  out.directory_missing = out.wildcard = false;
  out.info = EntryInfo{};
  out.directory = directory;
  if (!NameIsWellFormed(name, kinds) || name == "." || name == "..") return false;
  const HostPaths& host = Os().Paths();
  std::string stored;
  if (host.stores_own_forms)
    if ((code = host.StoredName(name, stored))) return true;
  std::string full = JoinHost(directory, name);
  if (full.size() > host.LongestPath()) {
    code = kBadFileName;
    return true;
  }
  out.name.assign(name);
  if ((code = ProbeFile(full, out.info))) return true;
  if (out.info.kind != EntryKind::Regular) {
    // Only the name is in doubt: it is matched against the directory's listing.
    std::vector<std::string> entries;
    const ErrorCode listed = Os().ListDirectory(directory, entries);
    if (listed != 0 || entries.empty()) {
      if (IsDeviceFailure(listed)) code = listed;
      return IsDeviceFailure(listed);
    }
    std::string match;
    EntryInfo info;
    if ((code = PickMatch(directory, entries, out.name, EntryKind::Regular, match, info))) return true;
    if (!match.empty() && (info.kind == EntryKind::Regular || out.info.kind == EntryKind::Missing)) {
      full = JoinHost(directory, match);
      out.info = info;
      out.name = std::move(match);
    }
  }
  out.host = std::move(full);
  return true;
}
#endif

ErrorCode ResolvePath(std::string&& path_text, bool allow_wildcards, ResolvedPath& out) {
  const ErrorCode code = ResolvePath(std::as_const(path_text), allow_wildcards, out);
  out.spelled.Keep(std::move(path_text));
  return code;
}

ErrorCode MatchingPlainFiles(const ResolvedPath& path, std::string* first_match,
                             std::vector<std::string>* all_matches) {
  if (path.directory_missing) return 0;
  if (!path.wildcard) {
    if (path.info.kind == EntryKind::Regular) {
      if (first_match) *first_match = path.host;
      if (all_matches) all_matches->push_back(path.host);
    }
    return 0;
  }
  std::vector<std::string> entries;
  if (const ErrorCode listed = Os().ListDirectory(path.directory, entries))
    return IsDeviceFailure(listed) ? listed : 0;
  SortNames(entries);
  for (const std::string& e : entries) {
    if (!WildcardMatch(path.name, e)) continue;
    EntryInfo info;
    const std::string host = JoinHost(path.directory, e);
    if (ErrorCode code = Os().Probe(host, info)) return code;
    if (info.kind != EntryKind::Regular) continue;
    if (first_match) {
      *first_match = host;
      if (!all_matches) return 0;
    }
    if (all_matches) all_matches->push_back(host);
  }
  return 0;
}

bool FileExists(const std::string& path) {
  ResolvedPath resolved;
  return FileExists(path, resolved);
}

bool FileExists(const std::string& path, ResolvedPath& resolved) {
  const FileNote note(FileOp::LookUp, path);
  ErrorCode code = ResolvePath(path, /*allow_wildcards=*/true, resolved);
  if (code == 0 && !resolved.wildcard)  // the lookup itself has the answer
    return !resolved.directory_missing && resolved.info.kind == EntryKind::Regular;
  std::string first;
  if (code == 0) code = MatchingPlainFiles(resolved, &first, nullptr);
  if (code != 0) {
    Fail(code).Stop();
    return false;
  }
  return !first.empty();
}

}  // namespace quell
