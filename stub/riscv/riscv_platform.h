/* Shared between the files of the RISC-V platform layer. */
#pragma once

#include <stdint.h>

enum {
    UART_DEVICE_CHANNEL_OFFSET = 24, /* the download channel's number inside the UART device */
    USB_SERIAL_JTAG_CHANNEL = 3,
};

/** Finds the channel the ROM's downloader talked on. */
void line_init(void);

/* Bounds of the stub's own memory, from the linker script: segment 1 (as the data bus sees it)
 * runs on into bss and stack, segment 2 lies apart. */
extern uint8_t _stub_seg1_data_start[], _stub_ram_end[];
extern uint8_t _stub_seg2_start[], _stub_seg2_end[];
