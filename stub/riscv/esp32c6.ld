/* ESP32-C6 stub: free RAM for bss and stack, and the ROM routines. The stub table's segments
 * (regions seg1 and seg2) and entry offset come from tools/build-stubs (stub_table.ld). */
INCLUDE stub_table.ld

MEMORY
{
    ram (rw) : ORIGIN = 0x40802000, LENGTH = 0x50BB0 /* between the segments */
}

_stub_seg1_to_data = 0; /* one address space for code and data */
_stub_stack_size = 0x2000;

ets_delay_us = 0x40000040;
uart_tx_one_char2 = 0x4000005c;
uart_rx_one_char = 0x40000060;
uart_tx_flush = 0x40000074;
software_reset = 0x40000090;
GetUartDevice = 0x400000b4;
esp_rom_spiflash_erase_chip = 0x40000124;
esp_rom_spiflash_erase_sector = 0x40000144;
esp_rom_spiflash_erase_block = 0x40000148;
esp_rom_spiflash_write = 0x4000014c;
esp_rom_spiflash_read = 0x40000150;
esp_rom_spiflash_unlock = 0x40000154;
esp_rom_spiflash_config_param = 0x40000160;
esp_rom_spiflash_attach = 0x400001dc; /* the ROM's spi_flash_attach */
MD5Init = 0x4000074c;
MD5Update = 0x40000750;
MD5Final = 0x40000754;
tinfl_decompress = 0x400000f8; /* the ROM's inflater */

/* The ROM's MD5 as the platform's digest operations (Final is turned round in md5.c). */
platform_md5_start = MD5Init;
platform_md5_update = MD5Update;

INCLUDE stub_layout.ld
