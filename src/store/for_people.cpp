#include "store/for_people.h"

#include "base/ascii.h"
#include "platform/platform.h"
#include "store/paths.h"

namespace quell {

bool SameSpelling(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == '\\' ? '/' : a[i];
    const char y = b[i] == '\\' ? '/' : b[i];
    if (x != y) return false;
  }
  return true;
}

[[gnu::cold]] std::string ForPeople(std::string host) {
  if (kHost.maps_dos_paths && !host.empty() && host[0] != '/') {
    std::string cwd;
    if (Os().CurrentDirectory(cwd) == 0) host = host == "." ? cwd : JoinHost(cwd, host);
  }
  return HostPathForPeople(host);
}

[[gnu::cold]] std::string HostDirectoryForPeople(const std::string& host_directory) {
  // Where DOS paths don't map, the host path is absolute already.
  std::string people = kHost.maps_dos_paths ? ForPeople(host_directory) : HostPathForPeople(host_directory);
  // POSIX names may hold a backslash: only a host of drive letters ends with one.
  const char separator = kHost.maps_dos_paths ? '/' : '\\';
  if (people.empty() || people.back() != separator) people += separator;
  return people;
}

[[gnu::cold]] std::string BothSpellings(const std::string& dos_directory, const std::string& people) {
  if (dos_directory.empty() || SameSpelling(dos_directory, people)) return people;
  return dos_directory + " (" + people + ")";
}

[[gnu::cold]] std::string GivenThenHost(std::string_view given, std::string people) {
  if (!kHost.maps_dos_paths) return people;
  bool same = given.size() == people.size();
  for (std::size_t i = 0; same && i < given.size(); ++i) {
    const char a = given[i] == '\\' ? '/' : AsciiUpper(given[i]);
    const char b = people[i] == '\\' ? '/' : AsciiUpper(people[i]);
    same = a == b;
  }
  // A bare name, or a path without a drive or a backslash, reads as the
  // host's own: its host form alone says where it is.
  if (same || people.empty() || given.find_first_of(":\\") == std::string_view::npos ||
      (people.size() > 1 && people[1] == ':'))
    return people.empty() ? std::string(given) : people;
  std::string both(given);
  both += " (";
  both += people;
  both += ')';
  return both;
}

[[gnu::cold]] std::string DirectoryForPeople(const std::string& dos_directory, const std::string& host_directory) {
  return BothSpellings(dos_directory, HostDirectoryForPeople(host_directory));
}

}  // namespace quell
