/* ESP32-H2 hardware constants of the platform layer. */
#pragma once

#define CHIP_UART0_BASE 0x60000000u
#define CHIP_UART_STRIDE 0x1000u
#define CHIP_UART_CLKDIV_INT_MASK 0xFFFu /* CLKDIV bits 11:0 */
#define CHIP_UART_TXFIFO_CNT_MASK 0xFFu  /* STATUS bits 23:16 */
#define CHIP_HAS_USB_OTG 0
#define CHIP_UART_NEEDS_REG_UPDATE 1
#define CHIP_MD5_CONTEXT_FIRST 0
#define CHIP_IRAM_TO_DRAM 0 /* one address space: no separate instruction-bus view */
#define CHIP_HAS_PIN_EFUSE 0
#define CHIP_RTC_WDT_CONFIG0 0x600B1C00u /* the LP watchdog */
#define CHIP_RTC_WDT_PROTECT 0x600B1C1Cu
#define CHIP_RTC_WDT_FLASHBOOT (1u << 12) /* CONFIG0: the flash-boot watchdog mode */
#define CHIP_HAS_SUPER_WDT 1
#define CHIP_SWD_CONFIG 0x600B1C20u
#define CHIP_SWD_PROTECT 0x600B1C24u
#define CHIP_SWD_KEY 0x50D83AA1u
#define CHIP_SWD_AUTO_FEED (1u << 18)
