#include "store/paths.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "console/failure.h"

namespace quell {
namespace {

// The host's limits take the place of the 8.3 form and the 129-character path.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxPath = 4095;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

unsigned char FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A listing that fails for a reason of the device ends the search; any
// other refusal only means that nothing is found there.
bool DeviceFailure(ErrorCode code) { return code == 57 || code == 68 || code == 71 || code == 72 || code == 25; }

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The character rules for a single name.
bool NameIsWellFormed(const std::string& name) {
  if (name.empty() || name.size() > kMaxName) return false;
  if (name[0] == ' ') return false;
  if (name[0] == '.' && name != "." && name != "..") return false;
  for (unsigned char c : name) {
    if (c < 32) return false;
    if (std::strchr("\"+,:;<=>[]|", c) && c != 0) return false;
  }
  return true;
}

void SplitNames(const std::string& text, std::vector<std::string>& names) {
  std::string current;
  for (char c : text) {
    if (IsSeparator(c)) {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) names.push_back(current);
}

std::string Join(const std::vector<std::string>& names, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += '/';
    out += names[i];
  }
  return out.empty() ? "/" : out;
}

}  // namespace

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

ErrorCode ResolvePath(const std::string& path_text, bool allow_wildcards, ResolvedPath& out) {
  out = ResolvedPath{};
  std::string path = path_text;
  while (!path.empty() && path.back() == ' ') path.pop_back();

  std::vector<std::string> names;   // the host path, name by name from the root
  std::size_t floor = 0;            // names that ".." may not remove (a drive's root)
  std::string rest = path;

  if (path.size() >= 2 && path[1] == ':') {
    const unsigned char letter = static_cast<unsigned char>(path[0]);
    const char upper = static_cast<char>(FoldCase(letter) - 'a' + 'A');
    if (FoldCase(letter) < 'a' || FoldCase(letter) > 'z') return 68;
    std::string root;
    if (!Os().GetEnv(std::string("QUELL_DRIVE_") + upper, root) || root.empty()) return 68;
    // A drive's current directory is its root; ".." stops there.
    std::vector<std::string> root_names;
    SplitNames(root, root_names);
    if (root[0] != '/') {
      std::string cwd;
      if (ErrorCode code = Os().CurrentDirectory(cwd)) return code;
      std::vector<std::string> cwd_names;
      SplitNames(cwd, cwd_names);
      root_names.insert(root_names.begin(), cwd_names.begin(), cwd_names.end());
    }
    names = root_names;
    floor = names.size();
    rest = path.substr(2);
  } else if (path.empty() || !IsSeparator(path[0])) {
    std::string cwd;
    if (ErrorCode code = Os().CurrentDirectory(cwd)) return code;
    SplitNames(cwd, names);
  }

  std::vector<std::string> given;
  SplitNames(rest, given);
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& name = given[i];
    if (!NameIsWellFormed(name)) return 64;
    if (HasWildcard(name)) {
      if (!allow_wildcards || i + 1 != given.size()) return 64;
      out.wildcard = true;
    }
    if (name == ".") continue;
    if (name == "..") {
      if (names.size() <= floor) return 64;  // above the root
      names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::string full = Join(names, names.size());
  if (full.size() > kMaxPath) return 64;

  // Common case: every name is spelled as it stands on the disk.
  if (!out.wildcard) {
    if (ErrorCode code = Os().Probe(full, out.info)) return code;
    if (out.info.kind != EntryKind::Missing) {
      out.host = full;
      out.directory = names.empty() ? "/" : Join(names, names.size() - 1);
      out.name = names.empty() ? "" : names.back();
      return 0;
    }
  }

  // Walk name by name, matching each one against its directory.  Mostly
  // only the last name is in doubt: start at its directory when that exists.
  std::string current;
  const std::size_t last = names.empty() ? 0 : names.size() - 1;
  std::size_t start = 0;
  if (last > 0) {
    EntryInfo parent;
    const std::string parent_path = Join(names, last);
    if (ErrorCode code = Os().Probe(parent_path, parent)) return code;
    if (parent.kind == EntryKind::Directory) {
      current = parent_path;
      start = last;
    }
  }
  for (std::size_t i = start; i < names.size(); ++i) {
    const std::string dir = current.empty() ? "/" : current;
    if (i == last && out.wildcard) {
      out.directory = dir;
      out.name = names[i];
      out.host = current + "/" + names[i];
      return 0;
    }
    std::string candidate = current + "/" + names[i];
    EntryInfo info;
    // With its directory as spelled, the whole path was probed already.
    if (i != last || start != last)
      if (ErrorCode code = Os().Probe(candidate, info)) return code;
    if (info.kind == EntryKind::Missing) {
      std::vector<std::string> entries;
      std::string match;
      const ErrorCode listed = Os().ListDirectory(dir, entries);
      if (DeviceFailure(listed)) return listed;
      if (listed == 0) {
        std::sort(entries.begin(), entries.end());
        for (const std::string& e : entries)
          if (SameIgnoringCase(e, names[i])) {
            match = e;
            break;
          }
      }
      if (!match.empty()) {
        candidate = current + "/" + match;
        if (ErrorCode code = Os().Probe(candidate, info)) return code;
        names[i] = match;
      }
    }
    if (i == last) {
      out.directory = dir;
      out.name = names[i];
      out.host = candidate;
      out.info = info;
      return 0;
    }
    if (info.kind != EntryKind::Directory) {
      out.directory_missing = true;
      out.directory = dir;
      out.name = names.back();
      out.host = Join(names, names.size());
      return 0;
    }
    current = candidate;
  }
  out.host = "/";
  out.directory = "/";
  out.info.kind = EntryKind::Directory;
  return 0;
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
    return DeviceFailure(listed) ? listed : 0;
  std::sort(entries.begin(), entries.end());
  const std::string prefix = path.directory == "/" ? "" : path.directory;
  for (const std::string& e : entries) {
    if (!WildcardMatch(path.name, e)) continue;
    EntryInfo info;
    const std::string host = prefix + "/" + e;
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
  ErrorCode code = ResolvePath(path, /*allow_wildcards=*/true, resolved);
  std::string first;
  if (code == 0) code = MatchingPlainFiles(resolved, &first, nullptr);
  if (code != 0) {
    Fail(code);
    return false;
  }
  return !first.empty();
}

}  // namespace quell
