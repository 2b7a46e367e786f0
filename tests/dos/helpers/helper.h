// What the DOS helpers of the tests share: the command tail and a few DOS
// and BIOS calls.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"

namespace helper {

using quell::dos::NewRegs;
using quell::dos::Near;
using quell::dos::Regs;

// The command tail, without its leading blanks, NUL-terminated.
inline const char* Tail() {
  // Static, so the returned pointer outlives the call; a second call overwrites the same buffer.
  static char tail[128];
  const std::uint16_t psp = quell::dos::quell_psp_segment;
  const unsigned length = quell::dos::quell_peek(psp, 0x80);
  unsigned n = 0;
  // The text starts at 81h, after its length byte. Stopping at 127 characters leaves the last of
  // the 128 bytes for the NUL.
  for (unsigned i = 0; i < length && i < 127; ++i) {
    const char c = static_cast<char>(quell::dos::quell_peek(psp, static_cast<std::uint16_t>(0x81 + i)));
    if (c == '\r') break;
    // n stays 0 until the first non-blank is stored, so later blanks are kept: "  A B" becomes "A
    // B".
    if (n == 0 && c == ' ') continue;
    tail[n++] = c;
  }
  tail[n] = '\0';
  return tail;
}

// Low byte first: 34h at off and 12h at off + 1 give 1234h. The cast wraps offset FFFFh to 0 in
// the same segment.
inline std::uint16_t PeekWord(std::uint16_t seg, std::uint16_t off) {
  return static_cast<std::uint16_t>(quell::dos::quell_peek(seg, off) |
                                    (quell::dos::quell_peek(seg, static_cast<std::uint16_t>(off + 1)) << 8));
}

inline void PokeWord(std::uint16_t seg, std::uint16_t off, std::uint16_t value) {
  quell::dos::quell_poke(seg, off, static_cast<std::uint8_t>(value));
  quell::dos::quell_poke(seg, static_cast<std::uint16_t>(off + 1), static_cast<std::uint8_t>(value >> 8));
}

inline std::uint32_t Ticks() { return PeekWord(0x40, 0x6C) | (std::uint32_t{PeekWord(0x40, 0x6E)} << 16); }

inline void Say(const char* text) {
  Regs r = NewRegs();
  unsigned n = 0;
  while (text[n]) ++n;
  // DOS function 40h writes CX bytes to the handle in BX. Handle 2 is standard error, so
  // redirecting standard output does not catch the message.
  r.ax = 0x4000;
  r.bx = 2;
  r.cx = static_cast<std::uint16_t>(n);
  r.dx = Near(text);
  quell::dos::quell_int21(&r);
}

}  // namespace helper
