// Letter case of the ASCII letters alone, for names the editor makes or
// compares byte by byte (the code page's own letters are UpperCaseByte's).
#pragma once

namespace quell {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace quell
