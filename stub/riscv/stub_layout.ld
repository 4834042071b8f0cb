/* Layout of a RISC-V stub image, included by each chip's script after it has defined the
 * regions seg1 (segment 1), seg2 (segment 2) and ram (bss and stack, loaded by nobody), the
 * entry's offset into segment 1 and segment 1's data-bus alias.
 *
 * Segment 1 holds all code: the functions that stub_low.ld names (tools/build-stubs packs them
 * from a first link) before the entry, the entry at its fixed offset, the rest after it. No data may live in either segment: segment 1 is read through
 * the instruction bus, and segment 2 of some chips lies in RAM the ROM still uses while it
 * loads the stub. Segment 2 is only padding. */
ENTRY(stub_entry)

/* Platform operations that are ROM routines as they stand: same arguments, 0 = success. */
platform_line_write = uart_tx_one_char2;
platform_delay_us = ets_delay_us;
platform_flash_attach = esp_rom_spiflash_attach;
platform_flash_set_params = esp_rom_spiflash_config_param;
platform_flash_unlock = esp_rom_spiflash_unlock;
platform_flash_erase_chip = esp_rom_spiflash_erase_chip;
platform_flash_erase_sector = esp_rom_spiflash_erase_sector;
platform_flash_erase_block = esp_rom_spiflash_erase_block;
platform_flash_write = esp_rom_spiflash_write;
platform_flash_read = esp_rom_spiflash_read;
platform_inflate = tinfl_decompress;

SECTIONS
{
    /* Two output sections at fixed addresses, so that relaxation can shrink the code before
     * the entry point without moving it. tools/build-stubs pads segment 1 to its size. */
    .text_low ORIGIN(seg1) : {
        _stub_seg1_start = .;
        INCLUDE stub_low.ld
        _stub_low_end = .;
    }

    .text ORIGIN(seg1) + _stub_entry_offset : {
        KEEP(*(.text.entry))
        KEEP(*(.text.start))
        /* The register save and restore routines next to the entry point: code on both sides
         * of it reaches them with short jumps. */
        *libgcc.a:save-restore.o(.text .text.*)
        *(.text .text.*)
        _stub_code_end = .;
    }
    _stub_seg1_end = ORIGIN(seg1) + LENGTH(seg1);
    ASSERT(_stub_entry_offset == 0 || _stub_low_end > _stub_seg1_start,
           "nothing before the entry point: segment 1 would start late")
    ASSERT(_stub_low_end <= ADDR(.text), "the code before the entry point overruns it")
    ASSERT(_stub_code_end <= _stub_seg1_end, "the code overruns segment 1")

    .data : {
        _stub_seg2_start = .;
        *(.rodata .rodata.* .srodata .srodata.* .data .data.* .sdata .sdata.*)
        _stub_data_end = .;
        ASSERT(_stub_data_end == ORIGIN(seg2), "the stub must not hold data in its segments");
        BYTE(0)
        . = ORIGIN(seg2) + LENGTH(seg2);
        _stub_seg2_end = .;
    } > seg2

    .bss (NOLOAD) : {
        _bss_start = .;
        *(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(4);
        _bss_end = .;
        . = ALIGN(16);
        . += _stub_stack_size;
        _stack_top = .;
        _stub_ram_end = .;
    } > ram

    _stub_seg1_data_start = _stub_seg1_start - _stub_seg1_to_data;

    /DISCARD/ : { *(.comment) *(.eh_frame) *(.note .note.*) }
}
