/* Layout of an Xtensa stub image, included by each chip's script after it has defined the
 * regions seg1_low (segment 1 up to the entry point), seg1_high (segment 1 from the entry
 * point on), seg2 (segment 2) and ram (bss and stack, loaded by nobody), and the stack size.
 *
 * Segment 1 holds every literal pool first (L32R reaches only backwards), then the functions
 * that stub_low.ld names (stub/xtensa/build packs them from a first link), then, at the entry
 * point, the entry and the rest of the code. Both parts are padded, so segment 1 has exactly
 * its size and the entry sits at exactly its offset. Constants are read with byte loads, which
 * the instruction RAM does not serve: any read-only data goes to segment 2 (data-bus RAM). */
ENTRY(stub_entry)

SECTIONS
{
    .text_low : {
        _stub_seg1_start = .;
        *(.literal .literal.* .stub_entry.literal)
        INCLUDE stub_low.ld
        . = ORIGIN(seg1_low) + LENGTH(seg1_low);
    } > seg1_low

    .text : {
        KEEP(*(.stub_entry))
        *(.text .text.*)
        _stub_code_end = .;
        . = ORIGIN(seg1_high) + LENGTH(seg1_high);
        _stub_seg1_end = .;
    } > seg1_high

    .data : {
        _stub_seg2_start = .;
        LONG(0) /* keeps the section loadable when there is no data */
        *(.rodata .rodata.* .data .data.*)
        . = ORIGIN(seg2) + LENGTH(seg2);
        _stub_seg2_end = .;
    } > seg2

    .bss (NOLOAD) : {
        _stub_ram_start = .;
        _bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _bss_end = .;
        . = ALIGN(16);
        . += _stub_stack_size;
        _stack_top = .;
        . += 16; /* left free above the stack, as windowed code expects */
        _stub_ram_end = .;
    } > ram

    ASSERT(stub_entry == ORIGIN(seg1_high), "the entry point is not at its offset")
    ASSERT(_stub_seg1_start == ORIGIN(seg1_low), "segment 1 does not start at its address")

    /DISCARD/ : { *(.comment) *(.note .note.*) }
}
