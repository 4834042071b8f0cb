/* ESP32 stub: free RAM for bss and stack, and the ROM routines. The stub table's segments
 * (regions seg1_low, seg1_high and seg2) come from tools/build-stubs (stub_table.ld).
 *
 * Segment 1 is SRAM1, whose data-bus alias lies inside the ROM's nominal stack range: the stub
 * never uses the ROM's stack after its entry. Its bss (with the inflater's 43 KiB) and stack
 * lie in SRAM2 above the Bluetooth ROM's data (0x3FFB8000-0x3FFBFF70) and below 0x3FFDC200,
 * which assumes that the ROM keeps nothing there in download mode. */
INCLUDE stub_table.ld

MEMORY
{
    ram (rw) : ORIGIN = 0x3FFC0000, LENGTH = 0x1C200
}

_stub_stack_size = 0x2000;

rom_uart_tx_one_char2 = 0x4000922c; /* the download channel */
rom_uart_rx_one_char = 0x400092d0;
rom_uart_tx_flush = 0x40009258;
rom_GetUartDevice = 0x40009598;
rom_ets_delay_us = 0x40008534;
rom_software_reset = 0x4000824c;
rom_ets_efuse_get_spiconfig = 0x40008658;
rom_spiflash_attach = 0x40062a6c;
rom_spiflash_erase_chip = 0x40062c14;
rom_spiflash_erase_block = 0x40062c4c;
rom_spiflash_erase_sector = 0x40062ccc;
rom_spiflash_write = 0x40062d50;
rom_spiflash_read = 0x40062ed8;
rom_spiflash_config_param = 0x40063238;
rom_spiflash_read_status = 0x4006226c;
rom_spiflash_read_statushigh = 0x40062448;
rom_spiflash_write_status = 0x400622f0;
rom_spiflash_enable_write = 0x40062320;
rom_g_rom_flashchip = 0x3ffae270; /* the ROM's flash description (data) */
rom_MD5Init = 0x4005da7c;
rom_MD5Update = 0x4005da9c;
rom_MD5Final = 0x4005db1c;
rom_tinfl_decompress = 0x4005ef30; /* the ROM's inflater */

/* SRAM1's data-bus alias runs backwards: D = 0x3FFE0000 + (0x400C0000 - I) - 4 per word. */
_stub_seg1_data_start = 0x3FFE0000 + (0x400C0000 - _stub_seg1_end);
_stub_seg1_data_end = 0x3FFE0000 + (0x400C0000 - _stub_seg1_start);

INCLUDE stub_layout.ld
