/* QUELL.EXE: an MZ executable whose code segment is its own.  The image is
   the 32-byte header, the code (offset 0 in CS), then the data (offset 0 in
   DS = SS = ES), rounded to a paragraph.  The header asks DOS for the rest of
   the data segment's 64 KiB: bss, the near heap and the stack on top.
   No relocations: CS is the load segment, SS the data's paragraph above it. */
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Measured: at most 1.8 KiB in apply, undo, usage and failure runs; the rest
   is room for the interrupts that arrive on this stack. */
STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x1000;
__stack_top = 0xFFF0;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                /* "MZ" */
    SHORT(__file_size % 512)                     /* bytes in the last page */
    SHORT((__file_size + 511) / 512)             /* pages */
    SHORT(0)                                     /* relocations */
    SHORT(2)                                     /* header paragraphs */
    SHORT(__min_paragraphs)                      /* memory beyond the image */
    SHORT(__min_paragraphs)                      /* and no more */
    SHORT(__data_paragraph)                      /* SS */
    SHORT(__stack_top)                           /* SP */
    SHORT(0)                                     /* checksum */
    SHORT(_start)                                /* IP */
    SHORT(0)                                     /* CS */
    SHORT(0x1C)                                  /* relocation table */
    SHORT(0)                                     /* overlay */
    LONG(0)
    LONG(0)
  }

  .text 0 : AT(32)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  __text_size = SIZEOF(.text);
  __data_paragraph = (__text_size + 15) / 16;

  .data 0 : AT(32 + __data_paragraph * 16)
  {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_size = SIZEOF(.data);

  .bss (NOLOAD) : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __heap_start = __bss_end;
  __heap_end = __stack_top - STACK_SIZE;
  ASSERT(__heap_end > __heap_start, "the data segment is full")
  ASSERT(__text_size <= 0x10000, "the code is larger than one segment")

  __file_size = 32 + __data_paragraph * 16 + __data_size;
  __min_paragraphs = (0x10000 - __data_size + 15) / 16;

  /DISCARD/ :
  {
    *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) *(.fini_array*) *(.dtors*)
  }
}
