// The machine and DOS below the DOS platform: software interrupts with a
// register block, reads and writes of memory outside our data segment, and
// the interrupt handlers that the run puts in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quell::dos {

// The registers a software interrupt takes and gives back (16 bits each).
// ds and es start as our own data segment: pointers into our data are
// plain offsets in it.
struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  std::uint16_t ds = 0, es = 0;
  std::uint16_t flags = 0;
  bool Carry() const { return (flags & 1) != 0; }
  bool Zero() const { return (flags & 0x40) != 0; }
};

// The code is built to pass arguments in registers; the hand-written pieces
// take theirs from the stack.
#define QUELL_STACK_ARGS __attribute__((regparm(0)))

extern "C" {
QUELL_STACK_ARGS void quell_int10(Regs* r);
QUELL_STACK_ARGS void quell_int16(Regs* r);
QUELL_STACK_ARGS void quell_int21(Regs* r);

std::uint16_t quell_data_segment();
std::uint16_t quell_code_segment();
QUELL_STACK_ARGS std::uint8_t quell_peek(std::uint16_t segment, std::uint16_t offset);
QUELL_STACK_ARGS void quell_poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
void quell_halt();  // waits for the next interrupt

// Handlers in the code segment.
void quell_int1b_handler();
void quell_int23_handler();
void quell_int24_handler();

// Filled in by the handlers.  A critical error: its DI (the low byte is the
// hardware's error), the extended error read in the handler, and a flag.
extern volatile std::uint16_t quell_critical_error;
extern volatile std::uint16_t quell_critical_extended;
extern volatile std::uint8_t quell_critical_seen;
extern volatile std::uint8_t quell_break_seen;

extern std::uint16_t quell_psp_segment;
}

// A Regs with ds and es set to our data segment.
inline Regs NewRegs() {
  Regs r;
  r.ds = r.es = quell_data_segment();
  return r;
}

inline std::uint16_t Near(const void* p) { return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The runtime's near heap.
// The largest block the near heap can give now.
std::size_t LargestFreeBlock();

}  // namespace quell::dos
