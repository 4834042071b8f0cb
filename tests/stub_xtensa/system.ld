/* The de212 core's local memories: IRAM at 0x40000000, DRAM at 0x3FFE0000. */
ENTRY(_reset)
MEMORY {
  iram (rx) : ORIGIN = 0x40000000, LENGTH = 128K
  dram (rw) : ORIGIN = 0x3FFE0000, LENGTH = 128K
}
SECTIONS {
  .vectors : { KEEP(*(.vectors)) } > iram
  .text : { *(.literal .literal.*) *(.text .text.*) } > iram
  .data : { *(.rodata .rodata.*) *(.data .data.*) } > dram
  .bss (NOLOAD) : {
    . = ALIGN(16); _bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); _bss_end = .;
    . = ALIGN(16); . += 8192; _stack_top = .; . += 16;
  } > dram
  .rom_stack (NOLOAD) : { *(.rom_stack) } > dram
}
