/* ESP32-S3 stub: free RAM for bss and stack, and the ROM routines. The stub table's segments
 * (regions seg1_low, seg1_high and seg2) come from tools/build-stubs (stub_table.ld). Bss and
 * stack lie between segment 1's data-bus alias and segment 2. */
INCLUDE stub_table.ld

MEMORY
{
    ram (rw) : ORIGIN = 0x3FC8A000, LENGTH = 0x20000
}

_stub_stack_size = 0x2000;

rom_uart_tx_one_char2 = 0x40000654; /* the download channel */
rom_uart_rx_one_char = 0x40000660;
rom_uart_tx_flush = 0x40000690;
rom_GetUartDevice = 0x4000075c;
rom_usb_dc_check_poll_for_interrupts = 0x4000291c;
rom_cdc_acm_fifo_fill = 0x40002628;
rom_cdc_acm_irq_tx_ready = 0x4000267c;
rom_cdc_acm_device = 0x3fceffbc; /* the CDC device pointer the ROM stores */
rom_ets_delay_us = 0x40000600;
rom_software_reset = 0x400006d8;
rom_ets_efuse_get_spiconfig = 0x40001f74;
rom_spiflash_attach = 0x40000aec; /* the ROM's spi_flash_attach */
rom_spiflash_unlock = 0x40000a2c;
rom_spiflash_erase_chip = 0x4000099c;
rom_spiflash_erase_sector = 0x400009fc;
rom_spiflash_erase_block = 0x40000a08;
rom_spiflash_write = 0x40000a14;
rom_spiflash_read = 0x40000a20;
rom_spiflash_config_param = 0x40000a50;
rom_MD5Init = 0x40001c5c;
rom_MD5Update = 0x40001c68;
rom_MD5Final = 0x40001c74;
rom_tinfl_decompress = 0x40000828; /* the ROM's inflater */

_stub_seg1_data_start = _stub_seg1_start - 0x6F0000; /* its data-bus alias */
_stub_seg1_data_end = _stub_seg1_end - 0x6F0000;

INCLUDE stub_layout.ld
