/* ESP32-S2 hardware constants of the platform layer. */
#pragma once

#define CHIP_UART0_BASE 0x3F400000u
#define CHIP_UART_STRIDE 0x10000u
#define CHIP_UART_CLKDIV_INT_MASK 0xFFFFFu /* CLKDIV bits 19:0 */
#define CHIP_UART_TXFIFO_CNT_MASK 0x3FFu   /* STATUS bits 25:16 */
#define CHIP_UART_NEEDS_REG_UPDATE 0
#define CHIP_HAS_ROM_UNLOCK 1
#define CHIP_HAS_USB_OTG 1 /* download channel 3, served by the ROM's USB stack */
#define CHIP_RTC_WDT_CONFIG0 0x3F408094u
#define CHIP_RTC_WDT_PROTECT 0x3F4080ACu
#define CHIP_RTC_WDT_FLASHBOOT (1u << 12) /* CONFIG0: the flash-boot watchdog mode */
#define CHIP_HAS_SUPER_WDT 0
