/*
 * Checks the byte-level helpers of store/text.h by comparing whole results with literal strings.
 * The tests share no state and can run in any order. Upper-casing and escaping are each run over
 * all 256 byte values, so a change to a single byte's result fails under that byte's number.
 */
#include <gtest/gtest.h>

#include <map>

#include "store/text.h"

namespace quell {
namespace {

TEST(Text, TrimOnlyBlanks) {
  EXPECT_EQ(TrimLeft("  \tab "), "\tab ");
  EXPECT_EQ(TrimRight(" ab\t  "), " ab\t");
  EXPECT_EQ(TrimLeft("    "), "");
  EXPECT_EQ(TrimRight("    "), "");
  // The length is given because the literal would otherwise end at its NUL. A NUL is no blank: the
  // trim takes the space and stops there.
  EXPECT_EQ(TrimRight(std::string("a\0 ", 3)), std::string("a\0", 2));
}

TEST(Text, UpperCaseCoversEveryByte) {
  // The bytes from 128 up that change. One not listed must come back as it is: 0xE1 expects 0xE1.
  const std::map<int, int> accented = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F}, {0x87, 0x80},
      {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7}, {0x8D, 0xDE}, {0x91, 0x92},
      {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA}, {0x97, 0xEB}, {0x98, 0x59}, {0x9B, 0x9D},
      {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
      {0xC6, 0xC7}, {0xE4, 0xE5}, {0xE7, 0xE8}, {0xEC, 0xED}};
  for (int b = 0; b < 256; ++b) {
    int expected = b;
    if (b >= 'a' && b <= 'z') expected = b - 32;
    if (auto it = accented.find(b); it != accented.end()) expected = it->second;
    EXPECT_EQ(UpperCaseByte(static_cast<unsigned char>(b)), expected) << "byte " << b;
  }
  EXPECT_EQ(UpperCase("rip /ur"), "RIP /UR");
}

TEST(Text, ContainsIsCaseSensitiveAndNeedsText) {
  EXPECT_TRUE(Contains("X/UAY", "/UA"));
  EXPECT_FALSE(Contains("/ua", "/UA"));
  EXPECT_FALSE(Contains("", "/U"));
  EXPECT_FALSE(Contains("/U", "/UR"));
}

// Bytes 0-31 and 127 become \xHH in upper-case hex; every other byte,
// the backslash and bytes from 128 up among them, stays as it is, and what
// the line held before is kept.
TEST(Text, AppendEscapedShowsControlBytes) {
  for (int b = 0; b < 256; ++b) {
    std::string out = "quell: ";
    AppendEscaped(out, std::string(1, static_cast<char>(b)));
    const char hex[] = "0123456789ABCDEF";
    // The high four bits pick the first digit, the low four the second: 27 gives 1 and 11, so
    // \x1B.
    const std::string shown = b < 32 || b == 127 ? std::string("\\x") + hex[b >> 4] + hex[b & 15]
                                                 : std::string(1, static_cast<char>(b));
    EXPECT_EQ(out, "quell: " + shown) << "byte " << b;
  }
  // The row with a NUL gives its length, 5, or the text would stop after the "a".
  const struct {
    std::string text, shown;
  } rows[] = {
      {"", ""},
      {"C:\\BBS\\NODE1\\", "C:\\BBS\\NODE1\\"},
      {"\x1b[2J\a", "\\x1B[2J\\x07"},
      {std::string("a\0b\r\n", 5), "a\\x00b\\x0D\\x0A"},
      {"\x7f\x80\xff\x1f ", "\\x7F\x80\xff\\x1F "},
  };
  for (const auto& row : rows) {
    std::string out;
    AppendEscaped(out, row.text);
    EXPECT_EQ(out, row.shown) << row.shown;
  }
}

}  // namespace
}  // namespace quell
