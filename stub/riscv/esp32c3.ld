/* ESP32-C3 stub: free RAM for bss and stack, and the ROM routines. The stub table's segments
 * (regions seg1 and seg2) and entry offset come from tools/build-stubs (stub_table.ld). */
INCLUDE stub_table.ld

MEMORY
{
    ram (rw) : ORIGIN = 0x3FC82000, LENGTH = 0x14BB4 /* between the segments */
}

_stub_seg1_to_data = 0x700000; /* segment 1's data-bus alias lies this much lower */
_stub_stack_size = 0x2000;

ets_delay_us = 0x40000050;
uart_tx_one_char2 = 0x4000006c;
uart_rx_one_char = 0x40000070;
uart_tx_flush = 0x40000080;
software_reset = 0x40000090;
ets_efuse_get_spiconfig = 0x4000071c;
GetUartDevice = 0x400000b0;
esp_rom_spiflash_erase_chip = 0x40000120;
esp_rom_spiflash_erase_block = 0x40000124;
esp_rom_spiflash_erase_sector = 0x40000128;
esp_rom_spiflash_write = 0x4000012c;
esp_rom_spiflash_read = 0x40000130;
esp_rom_spiflash_config_param = 0x40000134;
esp_rom_spiflash_unlock = 0x40000140;
esp_rom_spiflash_attach = 0x40000164;
MD5Init = 0x40000614;
MD5Update = 0x40000618;
MD5Final = 0x4000061c;
tinfl_decompress = 0x400000f4; /* the ROM's inflater */

/* The ROM's MD5 as the platform's digest operations (Final is turned round in md5.c). */
platform_md5_start = MD5Init;
platform_md5_update = MD5Update;

INCLUDE stub_layout.ld
