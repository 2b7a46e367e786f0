// Numbered channels (1..255) through which every file is read and written.
//
// Reading rules (ReadTextLine): a line ends as store/line_ends.h says; NUL
// bytes are dropped.  A line holds at most 32,766 bytes (code 5 beyond).
// Reading past the end is code 62.  The line comes back without its end.
//
// Writing rules (WriteTextLine): the bytes as they are, then CR LF, or the
// line end it is given.
//
// The channel table, the reader, the writer and the saves each have a file
// of their own: channel_table.cpp, line_reader.cpp, buffered_writer.cpp,
// saves.cpp with save_in_place.cpp, save_one_step.cpp (with temp_names.cpp)
// and save_two_steps.cpp.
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

#include "base/failure_codes.h"

#include "store/line_ends.h"

namespace quell {

inline constexpr int kDropChannel = 1;
inline constexpr int kConfigChannel = 2;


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
  return EndAfter(bytes.data() + span.offset + span.size);
}
inline constexpr std::size_t kLineNotRead = static_cast<std::size_t>(-1);
int ReadTextLines(int channel, std::string& bytes, LineSpan* spans, int max);
// Whether the lines read so far on the channel, each with the end it is
// written back with, are the bytes they were read from: no NUL dropped, no
// lone CR, no line end made up at the end.  (Not whether the file went on
// after them, past a Ctrl-Z.)
bool ReadAsFound(int channel);
// Writes bytes as they are (lines that already carry their ends).
void WriteTextBytes(int channel, std::string_view bytes);
void CloseFile(int channel);
// The host's handle of the file open for reading on the channel (to ask
// the open file itself, as for its size); -1 when it isn't open for reading.
int ReadingHandle(int channel);
// Closes a channel open for writing without putting the file in place yet:
// the new content is whole on the disk under its temporary name (or in
// memory, with the original open, for an in-place rewrite), and the
// channel is free.  Returns the number of the held file for PlaceFile, 0
// when the file failed (reported) or the channel wasn't open for writing.
int HoldFile(int channel);
// Told when a file put in place (host name `host`) couldn't get back its
// modification time: the host's code and HostErrorsKept() from before the
// call; once a run, for the first such file.  The run goes on, with the
// file's content in place.  Not built for DOS, which writes no log.
using TimeNotKept = void (*)(const std::string& host, ErrorCode code, unsigned long kept_before);
void OnTimeNotKept(TimeNotKept hook);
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

// True when a plain file with this host name is open on any channel.
bool HostFileOpen(const std::string& host_path);

// Deletes every plain file that matches the path ("*" and "?" in the last
// name).  53 when nothing matches, 55 when a match is open on a channel, 75
// for a read-only file or a refusal.
void DeleteFile(const std::string& path);
}  // namespace quell
