/* Shared between the files of the Xtensa platform layer. */
#pragma once

#include "uart_line.h"

#include <stdint.h>

/** Attaches the flash with the pins the eFuses name: the host sends no SPI_ATTACH to a stub. */
void flash_init(void);

/* Bounds of the stub's own memory, from the linker script. */
extern uint8_t _stub_seg1_data_start[], _stub_seg1_data_end[]; /* segment 1's data-bus view */
extern uint8_t _stub_seg2_start[], _stub_seg2_end[];
extern uint8_t _stub_ram_start[], _stub_ram_end[];
