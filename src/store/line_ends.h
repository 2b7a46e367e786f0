// How lines end, for the reader, the writer and the line table alike.
//
// A line ends at a CR, and an LF right after it belongs to the line end, or
// at an LF that follows no CR; so no line holds a CR or an LF.  Byte 26
// (Ctrl-Z) or the physical end ends the file.  A line read up to a lone LF
// is written back with an LF, every other line (CR LF, a lone CR, the end of
// the file) with CR LF.  The reader (line_reader.cpp) applies the reading
// half; each line it hands on is followed by the bytes of the end it is
// written back with, which EndAfter tells again.
#pragma once

#include <string_view>

namespace quell {

inline constexpr unsigned char kEndOfFileByte = 26;  // Ctrl-Z

// How a line goes back to its file.
enum class LineEnd : unsigned char { kCrLf, kLf };
inline constexpr std::string_view LineEndBytes(LineEnd end) {
  return end == LineEnd::kLf ? std::string_view("\n", 1) : std::string_view("\r\n", 2);
}

// Puts the bytes of LineEndBytes(end) at out; past them.  Byte by byte, as
// the writer's usual line is cheapest.
inline char* PutLineEnd(char* out, LineEnd end) {
  if (end == LineEnd::kCrLf) *out++ = '\r';
  *out++ = '\n';
  return out;
}

// The end of a line whose bytes, as the reader put them, are followed by
// the bytes of its end: `after` points right past the line.
inline LineEnd EndAfter(const char* after) { return *after == '\n' ? LineEnd::kLf : LineEnd::kCrLf; }

}  // namespace quell
