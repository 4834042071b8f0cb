/* Shared between the files of the RISC-V platform layer. */
#pragma once

#include "uart_line.h"

#include <stdint.h>

enum { USB_SERIAL_JTAG_CHANNEL = 3 };

/* Bounds of the stub's own memory, from the linker script: segment 1 (as the data bus sees it)
 * runs on into bss and stack, segment 2 lies apart. */
extern uint8_t _stub_seg1_data_start[], _stub_ram_end[];
extern uint8_t _stub_seg2_start[], _stub_seg2_end[];
