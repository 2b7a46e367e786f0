// KEYSTUFF: types keys into the BIOS keyboard buffer, for the tests.
//
//   KEYSTUFF TICKS,KEY [TICKS,KEY ...]
//
// Each KEY (four hex digits: scan code and character, or BRK for Ctrl-Break)
// comes TICKS timer ticks (18.2 a second) after the one before it.  Keys
// with no ticks before them are typed at once; for the rest the program
// stays resident on the timer tick (INT 1Ch) and types each when its time
// comes.  Ctrl-Break is what the BIOS makes of it: a word of zero in the
// buffer and INT 1Bh.
#include <cstdint>

#include "helper.h"

extern "C" {
extern char ks_table[];  // in the code segment: {ticks, key} words
extern char ks_count[];
extern char ks_index[];
extern char ks_left[];
extern char ks_old[];
void ks_tick();
extern char __data_paragraph[];
}

// The resident part: it runs on whatever stack the tick finds, so it keeps
// everything it needs in the code segment.
asm(R"(
  .pushsection .text.keystuff,"ax",@progbits
  .code16
  .globl ks_table, ks_count, ks_index, ks_left, ks_old, ks_tick
ks_old:   .long 0
ks_count: .word 0
ks_index: .word 0
ks_left:  .word 0
ks_table: .fill 64, 4, 0

ks_tick:
  pushfw
  lcallw *%cs:ks_old
  pushw %ax
  pushw %bx
  pushw %cx
  pushw %si
  pushw %ds
  movw %cs:ks_index, %si
  cmpw %cs:ks_count, %si
  jae 9f
  decw %cs:ks_left
  jnz 9f
1:
  movw %cs:ks_index, %si
  shlw $2, %si
  movw %cs:ks_table+2(%si), %cx
  movw $0x40, %ax
  movw %ax, %ds
  cmpw $0xFFFF, %cx
  jne 3f
  xorw %cx, %cx
  call ks_put
  int $0x1b
  jmp 4f
3:
  call ks_put
4:
  incw %cs:ks_index
  movw %cs:ks_index, %si
  cmpw %cs:ks_count, %si
  jae 9f
  shlw $2, %si
  movw %cs:ks_table(%si), %ax
  movw %ax, %cs:ks_left
  testw %ax, %ax
  jz 1b
9:
  popw %ds
  popw %si
  popw %cx
  popw %bx
  popw %ax
  iret

  # The word in CX at the buffer's tail (DS = 40h), unless the buffer is full.
ks_put:
  movw 0x1C, %bx
  movw %bx, %ax
  addw $2, %ax
  cmpw 0x82, %ax
  jb 5f
  movw 0x80, %ax
5:
  cmpw 0x1A, %ax
  je 6f
  movw %cx, (%bx)
  movw %ax, 0x1C
6:
  ret
  .code16gcc
  .popsection
)");

namespace {

using namespace helper;

std::uint16_t Offset(const void* code) { return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(code)); }

void PutKey(std::uint16_t key) {
  const std::uint16_t tail = PeekWord(0x40, 0x1C);
  std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
  if (next >= PeekWord(0x40, 0x82)) next = PeekWord(0x40, 0x80);
  if (next == PeekWord(0x40, 0x1A)) return;  // full
  PokeWord(0x40, tail, key);
  PokeWord(0x40, 0x1C, next);
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int main() {
  const std::uint16_t cs = quell::dos::quell_code_segment();
  const char* p = Tail();
  unsigned count = 0;
  while (*p) {
    unsigned ticks = 0;
    while (*p >= '0' && *p <= '9') ticks = ticks * 10 + static_cast<unsigned>(*p++ - '0');
    if (*p++ != ',') {
      Say("usage: KEYSTUFF TICKS,KEY ...\r\n");
      return 1;
    }
    unsigned key = 0;
    if ((p[0] == 'B' || p[0] == 'b') && (p[1] == 'R' || p[1] == 'r')) {
      key = 0xFFFF;
      p += 3;
    } else {
      for (int i = 0; i < 4 && Hex(*p) >= 0; ++i) key = key * 16 + static_cast<unsigned>(Hex(*p++));
    }
    while (*p == ' ') ++p;
    if (count == 64) break;
    const auto at = static_cast<std::uint16_t>(Offset(ks_table) + 4 * count);
    PokeWord(cs, at, static_cast<std::uint16_t>(ticks));
    PokeWord(cs, static_cast<std::uint16_t>(at + 2), static_cast<std::uint16_t>(key));
    ++count;
  }
  // Keys typed ahead go in now; Ctrl-Break always waits for the first tick.
  unsigned first = 0;
  for (; first < count && PeekWord(cs, static_cast<std::uint16_t>(Offset(ks_table) + 4 * first)) == 0; ++first) {
    const std::uint16_t key = PeekWord(cs, static_cast<std::uint16_t>(Offset(ks_table) + 4 * first + 2));
    if (key == 0xFFFF) break;
    PutKey(key);
  }
  if (first == count) return 0;
  const std::uint16_t ticks = PeekWord(cs, static_cast<std::uint16_t>(Offset(ks_table) + 4 * first));
  PokeWord(cs, Offset(ks_count), static_cast<std::uint16_t>(count));
  PokeWord(cs, Offset(ks_index), static_cast<std::uint16_t>(first));
  PokeWord(cs, Offset(ks_left), ticks ? ticks : 1);
  Regs old = NewRegs();
  old.ax = 0x351C;
  quell::dos::quell_int21(&old);
  PokeWord(cs, Offset(ks_old), old.bx);
  PokeWord(cs, static_cast<std::uint16_t>(Offset(ks_old) + 2), old.es);
  Regs set = NewRegs();
  set.ax = 0x251C;
  set.ds = cs;
  set.dx = Offset(reinterpret_cast<const void*>(&ks_tick));
  quell::dos::quell_int21(&set);
  // Resident: the program segment prefix and the code.
  Regs keep = NewRegs();
  keep.ax = 0x3100;
  keep.dx = static_cast<std::uint16_t>(0x10 + reinterpret_cast<std::uintptr_t>(__data_paragraph));
  quell::dos::quell_int21(&keep);
  return 0;
}
