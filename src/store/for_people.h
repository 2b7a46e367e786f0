// Paths as people read them in a message: the spelling the run was given
// and where it is on the host.
#pragma once

#include <string>
#include <string_view>

namespace quell {

// Two spellings of one path, '\' and '/' taken as the same.
bool SameSpelling(std::string_view a, std::string_view b);

// An absolute host path, as people of the host write it.
std::string ForPeople(std::string host);

// A host directory as people of the host write it, ending in its separator.
std::string HostDirectoryForPeople(const std::string& host_directory);

// The directory as the editor was given it and where it is on the host, or
// one of them alone when they read the same.
std::string BothSpellings(const std::string& dos_directory, const std::string& people);

// A path as the run was given it, then where it is on the host in
// parentheses: "C:\BBS\NODE3\DOOR.SYS (/srv/bbs/node3/DOOR.SYS)".  The
// host's spelling alone (`people`, from ForPeople) where the two read the
// same, separators and letter case aside, or where the host itself spells
// paths with drive letters: a path shows one separator, the host's.
std::string GivenThenHost(std::string_view given, std::string people);

// A directory as the run was given it and where it is on the host, ended
// by the host's separator: "/srv/bbs/node1/", or "C:\BBS\NODE1\ (/srv/bbs/node1/)".
std::string DirectoryForPeople(const std::string& dos_directory, const std::string& host_directory);

}  // namespace quell
