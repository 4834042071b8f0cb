/* ESP32-C3 hardware constants of the platform layer. */
#pragma once

#define CHIP_UART_STRIDE 0x10000u
#define CHIP_UART_TXFIFO_CNT_MASK 0x3FFu /* STATUS bits 25:16 */
#define CHIP_UART_NEEDS_REG_UPDATE 0
#define CHIP_MD5_CONTEXT_FIRST 0
#define CHIP_IRAM_START 0x4037C000u /* instruction-bus view of the SRAM */
#define CHIP_IRAM_END 0x403E0000u
#define CHIP_IRAM_TO_DRAM 0x700000u /* data-bus address = instruction-bus address - this */
