/* The line of the chip platform layers: the channel the ROM's downloader talked on, through the
 * ROM's download-channel byte routines. Only UART0 and UART1 have a divider; on any other
 * channel (USB) the speed stays as it is. */
#pragma once

#include <stdint.h>

enum {
    UART_DEVICE_CHANNEL_OFFSET = 24, /* the download channel's number inside the UART device */
    UART_CHANNELS = 2,               /* UART0 and UART1; any other channel is a USB one */
    USB_OTG_CHANNEL = 3,             /* on chips with USB-OTG (CHIP_HAS_USB_OTG) */
};

/** Finds the channel the ROM's downloader talked on. */
void line_init(void);
