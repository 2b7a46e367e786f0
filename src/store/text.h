// Byte-string helpers shared by every part of the editor.  A text is a
// std::string of raw bytes; only UpperCase gives meaning to bytes from 128 up.
#pragma once

#include <string>
#include <string_view>

namespace quell {

// Longest line of a file: one byte less than the longest text (32,767).
inline constexpr std::size_t kMaxLineLength = 32766;

// Only the blank (32) is trimmed; tabs, NUL and every other byte stay.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
// a..z onto A..Z, plus the fixed table of accented code page 850 letters.
std::string UpperCase(std::string_view text);
unsigned char UpperCaseByte(unsigned char byte);
// Byte-for-byte, case-sensitive; an empty text contains nothing.
bool Contains(std::string_view text, std::string_view pattern);

// Appends the text with bytes 0-31 and 127 written as \xHH in upper-case
// hex (ESC as \x1B), every other byte as it is: a line for a sysop's log or
// screen that quotes a file's values, paths or names can't ring, move the
// cursor or rewrite what a terminal shows.  The fixed texts of messages
// hold no such byte: they pass through unchanged.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace quell
