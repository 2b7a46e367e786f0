/*
 * Byte-wise text helpers: trimming spaces, upper-casing in code page 850, a substring test and
 * escaping of control bytes. Both upper-casing functions read one table built at compile time, so
 * they agree on each byte and no locale plays a part. The inputs are views that are left
 * unchanged; results are new strings, except that the escaping appends to its caller's.
 */
#include "store/text.h"

#include <array>

namespace quell {
namespace {

constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> table{};
  // Each byte starts as itself, so one without a capital below passes through unchanged.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 'A');
  // Code page 850's accented lower-case letters and their capitals.  0x98,
  // 0xA6 and 0xA7 become the plain letters Y, A and O.
  constexpr unsigned char pairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
      {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
      {0x97, 0xEB}, {0x98, 0x59}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0},
      {0xA3, 0xE9}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F}, {0xC6, 0xC7}, {0xE4, 0xE5},
      {0xE7, 0xE8}, {0xEC, 0xED}};
  for (const auto& p : pairs) table[p[0]] = p[1];
  return table;
}

constexpr auto kUpper = MakeUpperTable();

}  // namespace

std::string TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

unsigned char UpperCaseByte(unsigned char byte) { return kUpper[byte]; }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  // Where char is signed, 0x81 would be a negative index without the inner cast.
  for (char& c : out) c = static_cast<char>(kUpper[static_cast<unsigned char>(c)]);
  return out;
}

bool Contains(std::string_view text, std::string_view pattern) {
  // An empty pattern is never found, unlike with find(); the size test also keeps the subtraction
  // below from wrapping.
  if (pattern.empty() || pattern.size() > text.size()) return false;
  // Switches and texts are short: a plain scan beats the general search.
  const std::size_t last = text.size() - pattern.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (text[i] != pattern[0]) continue;
    std::size_t k = 1;
    while (k < pattern.size() && text[i + k] == pattern[k]) ++k;
    if (k == pattern.size()) return true;
  }
  return false;
}

[[gnu::cold]] void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      out += c;
      continue;
    }
    const char hex[] = {'\\', 'x', "0123456789ABCDEF"[byte >> 4], "0123456789ABCDEF"[byte & 15]};
    // The array has no terminating zero, so its size is the four characters to add: byte 10 gives
    // \x0A.
    out.append(hex, sizeof hex);
  }
}

}  // namespace quell
