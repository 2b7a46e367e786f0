// Numbered channels (1..255) through which every file is read and written.
//
// Reading rules (ReadTextLine): a line ends at a CR, and an LF right after it
// belongs to the line end, or at an LF that follows no CR; so no line holds
// a CR or an LF.  NUL bytes are dropped.  Byte 26 (Ctrl-Z) or the physical
// end ends the file.  A line holds at most 32,766 bytes (code 5 beyond).
// Reading past the end is code 62.  The line comes back without its end.
//
// Writing rules (WriteTextLine): the bytes as they are, then CR LF, or the
// line end it is given.
//
// Each channel has a 512-byte buffer.  Rewriting an existing file goes to a
// new file beside it that replaces the original only once it is whole on the
// disk; a failure leaves the original as it was.  Where no such file can be
// made (several hard links, an owner that can't be kept, a directory that
// takes no new file), the content is held in memory and written over the
// original in one go when it is put in place.  A file that was missing at
// the open never replaces one that appeared since.
//
// Every operation either completes or hands its failure code to Fail; when
// the handler lets the run go on, the operation has had no effect.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quell {

inline constexpr int kDropChannel = 1;
inline constexpr int kConfigChannel = 2;

// How a line goes back to its file: a line read up to a lone LF is written
// with an LF, every other line (CR LF, a lone CR, the end of the file) with
// CR LF.
enum class LineEnd : unsigned char { kCrLf, kLf };
inline constexpr std::string_view LineEndBytes(LineEnd end) {
  return end == LineEnd::kLf ? std::string_view("\n", 1) : std::string_view("\r\n", 2);
}

void OpenForReading(const std::string& path, int channel);
struct ResolvedPath;
// The same for a path that has just been resolved (without wildcards).
void OpenForReading(const ResolvedPath& resolved, int channel);
void OpenForWriting(const std::string& path, int channel);
// The same for a path resolved earlier (without wildcards): its entry as
// seen then decides how the file is replaced.
void OpenForWriting(const ResolvedPath& resolved, int channel);
// False when the read failed and the run went on: no line was delivered.
bool ReadTextLine(int channel, std::string& line);
// True when nothing is left to read; consumes nothing.
bool AtEndOfFile(int channel);
void WriteTextLine(int channel, std::string_view text, LineEnd end = LineEnd::kCrLf);

// A whole file at a time.  ReadTextLines has the effect of the loop
//   do { read a line } while (!AtEndOfFile(channel))
// for at most max lines (max >= 1), but puts each line's bytes, followed by
// the bytes of its end (LineEndBytes: an LF, or CR LF), at the end of
// `bytes`; spans[i] tells where line i is in it (size kLineNotRead: the read
// failed and the run went on).  It returns the count of lines, or max + 1,
// without reading another line, when the file holds more than max.
struct LineSpan {
  std::size_t offset;
  std::size_t size;
};
// The end of a line that ReadTextLines put into bytes.
inline LineEnd EndOfLine(std::string_view bytes, const LineSpan& span) {
  return bytes[span.offset + span.size] == '\n' ? LineEnd::kLf : LineEnd::kCrLf;
}
inline constexpr std::size_t kLineNotRead = static_cast<std::size_t>(-1);
int ReadTextLines(int channel, std::string& bytes, LineSpan* spans, int max);
// Writes bytes as they are (lines that already carry their ends).
void WriteTextBytes(int channel, std::string_view bytes);
void CloseFile(int channel);
// Closes a channel open for writing without putting the file in place yet:
// the new content is whole on the disk under its temporary name (or in
// memory, with the original open, for an in-place rewrite), and the
// channel is free.  Returns the number of the held file for PlaceFile, 0
// when the file failed (reported) or the channel wasn't open for writing.
int HoldFile(int channel);
// Puts a held file in place (0 does nothing).  False when it is not there
// under its name afterwards: 0, a failure the run went on after, or a file
// that was missing at the open and found one of its name there by now (the
// first one stays, the new one goes).
bool PlaceFile(int held);
// Marks every channel open for writing as failed: closing it then drops
// its new file, and the original stays as it was.
void BreakWritingChannels();
// The end of a run: closes every channel, removes the files still held
// (their originals stay as they were) and lets go of the directory locks.
void CloseAllFiles();

// The temporary name of the file `name` in a host directory that the run
// holds locked, the same for every run: ".quell-" and the name up to its
// first dot, upper-cased (".quell-DOOR" for DOOR.SYS).
// Built in temp, whose room is kept from one call to the next.
void LockedTempName(const std::string& directory, std::string_view name, std::string& temp);

// Where a rename can't replace a file (Platform::ReplacesInOneStep), a new
// file is written under a first temporary name beside its file, takes a
// second one once it is whole and committed, and takes the file's name only
// after the original is gone.  Both names come from the file's name up to its
// first dot, upper-cased: "DOOR.~QA" and "DOOR.~QB" for DOOR.SYS (8.3 names,
// the same for every run: such a host runs one program at a time).  Each
// one not wanted is left null.
void TwoStepNames(const std::string& directory, std::string_view name, std::string* unfinished,
                  std::string* complete);

// What a run cut short left in a host directory (DOOR.SYS's, USERINFO.DAT's
// and QUELL.DAT's names there): a new file under its first name was never
// finished and goes; one under its second name is whole, and takes the
// place of its file when the original is gone already (the cut came between
// the two), else goes.  Only for a host that runs one program at a time,
// before a run looks at a file there.  A failing drive fails the run.
void SettleTwoStepSaves(const std::string& host_directory);

// The same for one more file that the run writes into a host directory
// (a drop file that QUELL.CFG lists), for the run that first looks for it;
// on a host that replaces in one step, its temporary name (LockedTempName)
// goes where the run holds the directory's lock.  True when a file may
// have taken its name.  A failing drive fails the run.
bool ClearLeftovers(const std::string& host_directory, std::string_view name);

// True when a plain file with this host name is open on any channel.
bool HostFileOpen(const std::string& host_path);

// Deletes every plain file that matches the path ("*" and "?" in the last
// name).  53 when nothing matches, 55 when a match is open on a channel, 75
// for a read-only file or a refusal.
void DeleteFile(const std::string& path);
}  // namespace quell
