/* Code and literals in an instruction-RAM-like window, data apart, below the
 * address limit of qemu's user mode. */
ENTRY(_start)
MEMORY {
  iram (rx) : ORIGIN = 0x20080000, LENGTH = 128K
  dram (rw) : ORIGIN = 0x2FFB0000, LENGTH = 128K
}
PHDRS { text PT_LOAD FLAGS(5); data PT_LOAD FLAGS(6); }
SECTIONS {
  .text : { *(.literal .literal.*) *(.text .text.*) } > iram :text
  .data : { *(.rodata .rodata.*) *(.data .data.*) } > dram :data
  .bss (NOLOAD) : {
    . = ALIGN(16); _bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); _bss_end = .;
    . = ALIGN(16); . += 8192; _stack_top = .; . += 16;
  } > dram
  .rom_stack (NOLOAD) : { *(.rom_stack) } > dram :data
}
