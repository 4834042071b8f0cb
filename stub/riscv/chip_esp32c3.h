/* ESP32-C3 hardware constants of the platform layer. */
#pragma once

#define CHIP_UART0_BASE 0x60000000u
#define CHIP_UART_STRIDE 0x10000u
#define CHIP_UART_CLKDIV_INT_MASK 0xFFFu /* CLKDIV bits 11:0 */
#define CHIP_UART_TXFIFO_CNT_MASK 0x3FFu /* STATUS bits 25:16 */
#define CHIP_HAS_USB_OTG 0
#define CHIP_UART_NEEDS_REG_UPDATE 0
#define CHIP_MD5_CONTEXT_FIRST 0
#define CHIP_IRAM_START 0x4037C000u /* instruction-bus view of the SRAM */
#define CHIP_IRAM_END 0x403E0000u
#define CHIP_IRAM_TO_DRAM 0x700000u      /* data-bus address = instruction-bus address - this */
#define CHIP_IRAM_DATA_START 0x40380000u /* below it the instruction bus reaches only cache */
#define CHIP_HAS_PIN_EFUSE 1
#define CHIP_RTC_WDT_CONFIG0 0x60008090u
#define CHIP_RTC_WDT_PROTECT 0x600080A8u
#define CHIP_RTC_WDT_FLASHBOOT (1u << 12) /* CONFIG0: the flash-boot watchdog mode */
#define CHIP_HAS_SUPER_WDT 1
#define CHIP_SWD_CONFIG 0x600080ACu
#define CHIP_SWD_PROTECT 0x600080B0u
#define CHIP_SWD_KEY 0x8F1D312Au
#define CHIP_SWD_AUTO_FEED (1u << 31)
