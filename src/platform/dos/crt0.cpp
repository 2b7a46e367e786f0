// The start of QUELL.EXE and the few pieces that need hand-written real-mode
// code: software interrupts with a register block, far memory, and the
// interrupt handlers.  The header puts CS on the code and SS on the data
// segment; the start makes DS and ES equal SS, so that every pointer of the
// compiled code is an offset in that one data segment.
#include <cstdint>

#include "platform/dos/dos.h"

extern "C" {
volatile std::uint16_t quell_critical_error = 0;
volatile std::uint16_t quell_critical_extended = 0;
volatile std::uint8_t quell_critical_seen = 0;
volatile std::uint8_t quell_break_seen = 0;
std::uint16_t quell_psp_segment = 0;

// From the linker script: the constructors of global objects.
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

void quell_dos_init() {
  for (void (**f)() = __init_array_start; f != __init_array_end; ++f) (*f)();
}
}

// The code is 16-bit code that uses 32-bit registers and 32-bit near calls,
// as the compiler's own code does (its return addresses take four bytes).
// The compiled code passes its first three arguments in EAX, EDX and ECX;
// every routine here that takes arguments reads them from the stack and is
// declared so (QUELL_STACK_ARGS in dos.h).
asm(R"(
  .pushsection .text.start,"ax",@progbits
  .code16
  .globl _start
_start:
  # A 386 or later: an 8086 keeps flags 12 to 15 set, a 286 in real mode
  # keeps them clear.  Before it, no 32-bit register is touched.
  pushfw
  popw %ax
  movw %ax, %cx
  andw $0x0FFF, %ax
  pushw %ax
  popfw
  pushfw
  popw %ax
  andw $0xF000, %ax
  cmpw $0xF000, %ax
  je .Lnot386
  movw %cx, %ax
  orw $0x7000, %ax
  pushw %ax
  popfw
  pushfw
  popw %ax
  pushw %cx
  popfw
  testw $0x7000, %ax
  jz .Lnot386

  movw %ds, %bx
  movw %ss, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %cs:quell_saved_ds
  cli
  movl $__stack_top, %esp
  sti
  cld
  movw $__bss_start, %di
  movw $__bss_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  movw %bx, quell_psp_segment
  xorl %ebp, %ebp
  calll quell_dos_init
  # main(0, nullptr) whether it takes its arguments on the stack or, as
  # the compiled code does, in EAX and EDX.
  xorl %eax, %eax
  xorl %edx, %edx
  pushl %eax
  pushl %eax
  calll main
  # main ends the process itself; should it return, the end goes through
  # the platform, which restores the vectors (its status is in EAX, the
  # compiled code's first argument).  A program without the platform (the
  # DOS helpers of the tests) takes no vectors and ends here.
  calll quell_main_returned
  .weak quell_main_returned
quell_main_returned:
  movb $0x4c, %ah
  int $0x21

.Lnot386:
  pushw %cs
  popw %ds
  movw $.Lnot386_text, %dx
  movb $0x09, %ah
  int $0x21
  movw $0x4CFF, %ax
  int $0x21
.Lnot386_text:
  .ascii "QUELL needs a 386 or later.\r\n$"

  # The handlers find our data segment here.
quell_saved_ds:
  .word 0

  .macro QUELL_INT name, vector
  .globl \name
  .type \name, @function
\name:
  pushl %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  pushw %ds
  pushw %es
  movl 24(%esp), %ebp
  pushl %ebp
  movw 2(%ebp), %bx
  movw 4(%ebp), %cx
  movw 6(%ebp), %dx
  movw 8(%ebp), %si
  movw 10(%ebp), %di
  movw 14(%ebp), %es
  pushw 12(%ebp)
  movw 0(%ebp), %ax
  popw %ds
  int $\vector
  pushfw
  pushw %ds
  pushw %ax
  movw %ss, %ax
  movw %ax, %ds
  movl 6(%esp), %ebp
  popw 0(%ebp)
  popw 12(%ebp)
  popw 16(%ebp)
  addl $4, %esp
  movw %bx, 2(%ebp)
  movw %cx, 4(%ebp)
  movw %dx, 6(%ebp)
  movw %si, 8(%ebp)
  movw %di, 10(%ebp)
  movw %es, 14(%ebp)
  popw %es
  popw %ds
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  cld
  retl
  .endm

  QUELL_INT quell_int10, 0x10
  QUELL_INT quell_int16, 0x16
  QUELL_INT quell_int21, 0x21

  .globl quell_peek
quell_peek:
  pushw %fs
  movw 6(%esp), %fs
  movzwl 10(%esp), %ecx
  movzbl %fs:(%ecx), %eax
  popw %fs
  retl

  .globl quell_poke
quell_poke:
  pushw %fs
  movw 6(%esp), %fs
  movzwl 10(%esp), %ecx
  movb 14(%esp), %al
  movb %al, %fs:(%ecx)
  popw %fs
  retl

  .globl quell_halt
quell_halt:
  sti
  hlt
  retl

  .globl quell_data_segment
quell_data_segment:
  xorl %eax, %eax
  movw %ds, %ax
  retl

  .globl quell_code_segment
quell_code_segment:
  xorl %eax, %eax
  movw %cs, %ax
  retl

  # Ctrl-Break: noted, and nothing else happens (it is a key of its own).
  .globl quell_int1b_handler
quell_int1b_handler:
  pushw %ds
  movw %cs:quell_saved_ds, %ds
  movb $1, quell_break_seen
  popw %ds
  iret

  # Ctrl-C seen by DOS: ignored, DOS goes on with the call.
  .globl quell_int23_handler
quell_int23_handler:
  iret

  # A critical error: note what the hardware said and what DOS's extended
  # error is, then fail the call at once (ignore it where failing isn't
  # allowed), so that nobody is asked to abort, retry or fail.
  .globl quell_int24_handler
quell_int24_handler:
  pushw %ds
  pushw %ax
  movw %cs:quell_saved_ds, %ds
  movw %di, quell_critical_error
  movb $1, quell_critical_seen
  pushw %bx
  pushw %cx
  pushw %dx
  pushw %si
  pushw %di
  pushw %bp
  pushw %es
  pushw %ds
  movb $0x59, %ah
  xorw %bx, %bx
  int $0x21
  popw %ds
  movw %ax, quell_critical_extended
  popw %es
  popw %bp
  popw %di
  popw %si
  popw %dx
  popw %cx
  popw %bx
  popw %ax
  movb $3, %al
  testb $0x08, %ah
  jnz 1f
  movb $0, %al
1:
  popw %ds
  iret

  .code16gcc
  .popsection
)");
