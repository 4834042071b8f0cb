/* The Linux-user build under qemu-xtensa: code and literal pools in one segment, data, bss and
 * stack in another, below the address limit of qemu's user mode (the chips' own addresses lie
 * above it). */
ENTRY(_start)

MEMORY
{
    code (rx) : ORIGIN = 0x20080000, LENGTH = 256K
    data (rw) : ORIGIN = 0x2FFB0000, LENGTH = 256K
}

PHDRS
{
    text PT_LOAD FLAGS(5);
    data PT_LOAD FLAGS(6);
}

SECTIONS
{
    .text : {
        *(.literal .literal.*)
        KEEP(*(.text.entry))
        *(.text .text.*)
    } > code :text
    .data : {
        *(.rodata .rodata.* .data .data.*)
    } > data :data
    .bss : {
        _bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _bss_end = .;
        . = ALIGN(16);
        . += 0x4000;
        _stack_top = .;
        . += 16;
    } > data :data
    /DISCARD/ : { *(.comment) *(.note .note.*) }
}
