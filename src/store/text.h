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

}  // namespace quell
