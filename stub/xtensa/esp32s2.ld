/* ESP32-S2 stub: free RAM for bss and stack, and the ROM routines. The stub table's segments
 * (regions seg1_low, seg1_high and seg2) come from tools/build-stubs (stub_table.ld). Bss and
 * stack lie between segment 1's data-bus alias and segment 2. */
INCLUDE stub_table.ld

MEMORY
{
    ram (rw) : ORIGIN = 0x3FFBA000, LENGTH = 0x20000
}

_stub_stack_size = 0x2000;

rom_uart_tx_one_char2 = 0x40012b28; /* the download channel */
rom_uart_rx_one_char = 0x40012bf0;
rom_uart_tx_flush = 0x40012b40;
rom_GetUartDevice = 0x40012f60;
rom_usb_dc_check_poll_for_interrupts = 0x40014980;
rom_cdc_acm_fifo_fill = 0x4001318c;
rom_cdc_acm_irq_tx_ready = 0x40013270;
rom_cdc_acm_device = 0x3ffffcf8; /* the CDC device pointer the ROM stores */
rom_ets_delay_us = 0x4000d888;
rom_software_reset = 0x40010068;
rom_ets_efuse_get_spiconfig = 0x4000e4a0;
rom_spiflash_attach = 0x40017004;
rom_spiflash_unlock = 0x40016e88; /* the ROM's SPIUnlock */
rom_spiflash_erase_chip = 0x400170ec; /* SPIEraseChip */
rom_spiflash_erase_block = 0x4001710c; /* SPIEraseBlock */
rom_spiflash_erase_sector = 0x4001716c; /* SPIEraseSector */
rom_spiflash_write = 0x400171cc; /* SPIWrite */
rom_spiflash_read = 0x4001728c; /* SPIRead */
rom_spiflash_config_param = 0x40017500; /* SPIParamCfg */
rom_MD5Init = 0x4000526c;
rom_MD5Update = 0x4000528c;
rom_MD5Final = 0x4000530c;
rom_tinfl_decompress = 0x40003000; /* the ROM's inflater */

_stub_seg1_data_start = _stub_seg1_start - 0x70000; /* its data-bus alias */
_stub_seg1_data_end = _stub_seg1_end - 0x70000;

INCLUDE stub_layout.ld
