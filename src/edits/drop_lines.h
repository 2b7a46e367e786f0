// The lines of the drop files and of the backup record that the editor reads
// or changes, by name.  Everything else in the files is passed through.
#pragma once

#include <string_view>

namespace quell {

// DOOR.SYS
inline constexpr int kDoorName = 10;        // the caller's name
inline constexpr int kDoorDataPhone = 13;   // WWIV writes the real name here too
inline constexpr int kDoorPassword = 14;    // the caller's, or a BBS's placeholder
inline constexpr int kDoorGraphics = 20;    // "GR", "RIP", ...
inline constexpr int kDoorConference = 24;  // the conference the caller is in
inline constexpr int kDoorAlias = 36;

// DOOR32.SYS, the source where a node gives its doors no DOOR.SYS
inline constexpr int kDoor32Name = 6;
inline constexpr int kDoor32Alias = 7;
inline constexpr int kDoor32Graphics = 10;  // 3 is RIP, 1 ANSI

// USERINFO.DAT
inline constexpr int kUserName = 1;
inline constexpr int kUserGraphics = 4;  // "Y", "R", ...
inline constexpr int kUserAlias = 15;

// QUELL.DAT: five lines, each one whole value.
inline constexpr int kRecordDirectory = 1;     // the drop directory of the run that wrote it
inline constexpr int kRecordAlias = 2;         // DOOR.SYS line 36
inline constexpr int kRecordName = 3;          // DOOR.SYS line 10
inline constexpr int kRecordGraphics = 4;      // DOOR.SYS line 20
inline constexpr int kRecordUserGraphics = 5;  // USERINFO.DAT line 4, empty without the file
inline constexpr int kRecordLines = 5;
// The line after the five of a record made from DOOR32.SYS says so: an
// older reader passes it over, as it does any line that names no file.
inline constexpr int kRecordMode = 6;
inline constexpr std::string_view kDoor32ModeLine = "MODE DOOR32.SYS\r\n";

// The lines the caller is read from, in DOOR.SYS or in DOOR32.SYS standing
// in for it (by RunValues::door32_source), and the graphics value that is RIP.
struct SourceLines {
  unsigned char name, alias, graphics;
  const char* rip;
};
inline constexpr SourceLines kSourceLines[2] = {{kDoorName, kDoorAlias, kDoorGraphics, "RIP"},
                                                {kDoor32Name, kDoor32Alias, kDoor32Graphics, "3"}};

}  // namespace quell
