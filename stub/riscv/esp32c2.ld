/* ESP32-C2 stub: free RAM for bss and stack, and the ROM routines. The stub table's segments
 * (regions seg1 and seg2) and entry offset come from tools/build-stubs (stub_table.ld). */
INCLUDE stub_table.ld

MEMORY
{
    ram (rw) : ORIGIN = 0x3FCA2000, LENGTH = 0x14BA8 /* between the segments */
}

_stub_seg1_to_data = 0x6E0000; /* segment 1's data-bus alias lies this much lower */
_stub_stack_size = 0x2000;

ets_delay_us = 0x40000044;
uart_tx_one_char2 = 0x4000005c;
uart_rx_one_char = 0x40000060;
uart_tx_flush = 0x40000070;
software_reset = 0x40000088;
GetUartDevice = 0x400000a8;
esp_rom_spiflash_erase_chip = 0x40000110;
esp_rom_spiflash_erase_sector = 0x40000130;
esp_rom_spiflash_erase_block = 0x40000134;
esp_rom_spiflash_write = 0x40000138;
esp_rom_spiflash_read = 0x4000013c;
esp_rom_spiflash_unlock = 0x40000140;
esp_rom_spiflash_config_param = 0x4000014c;
esp_rom_spiflash_attach = 0x40000178; /* the ROM's spi_flash_attach */
esp_rom_mbedtls_md5_starts_ret = 0x40002be4; /* the ROM's mbedtls_md5_starts_ret */
esp_rom_mbedtls_md5_update_ret = 0x40002be8; /* the ROM's mbedtls_md5_update_ret */
esp_rom_mbedtls_md5_finish_ret = 0x40002bec; /* the ROM's mbedtls_md5_finish_ret */
tinfl_decompress = 0x400000ec; /* the ROM's inflater */

/* The ROM's MD5 as the platform's digest operations. */
platform_md5_start = esp_rom_mbedtls_md5_starts_ret;
platform_md5_update = esp_rom_mbedtls_md5_update_ret;
platform_md5_finish = esp_rom_mbedtls_md5_finish_ret;

INCLUDE stub_layout.ld
