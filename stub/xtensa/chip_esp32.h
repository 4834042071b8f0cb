/* ESP32 hardware constants of the platform layer. */
#pragma once

#define CHIP_UART0_BASE 0x3FF40000u
#define CHIP_UART_STRIDE 0x10000u
#define CHIP_UART_CLKDIV_INT_MASK 0xFFFFFu /* CLKDIV bits 19:0 */
#define CHIP_UART_TXFIFO_CNT_MASK 0xFFu    /* STATUS bits 23:16 */
#define CHIP_UART_NEEDS_REG_UPDATE 0
#define CHIP_HAS_ROM_UNLOCK 0 /* the ROM has no unlock routine */
#define CHIP_HAS_USB_OTG 0
#define CHIP_RTC_WDT_CONFIG0 0x3FF4808Cu
#define CHIP_RTC_WDT_PROTECT 0x3FF480A4u
#define CHIP_RTC_WDT_FLASHBOOT (1u << 10) /* CONFIG0: the flash-boot watchdog mode */
#define CHIP_HAS_SUPER_WDT 0
/* SPI1, the flash's controller: user-command and control registers */
#define CHIP_SPI1_CMD 0x3FF42000u
#define CHIP_SPI1_CTRL 0x3FF42008u
#define CHIP_SPI1_USER 0x3FF4201Cu
#define CHIP_SPI1_USER2 0x3FF42024u
#define CHIP_SPI1_MISO_DLEN 0x3FF4202Cu
#define CHIP_SPI1_W0 0x3FF42080u
