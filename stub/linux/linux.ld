/* The Linux-user build keeps the chip's addresses: code where segment 1 goes, data where
 * segment 2 goes (the addresses come from the command line), bss and a stack after the data. */
ENTRY(_start)

SECTIONS
{
    .text : {
        KEEP(*(.text.entry))
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .data : {
        *(.rodata .rodata.* .srodata .srodata.* .data .data.* .sdata .sdata.*)
    }
    .bss : {
        _bss_start = .;
        *(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(4);
        _bss_end = .;
        . = ALIGN(16);
        . += 0x4000;
        _stack_top = .;
    }
    /DISCARD/ : { *(.comment) *(.eh_frame) *(.note .note.*) }
}
