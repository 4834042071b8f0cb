/* ROM routines the Xtensa platform layer calls by name; rom_thunks.S makes each a call0
 * function that calls the windowed routine. */
#pragma once

#include <stdint.h>

/* 0 = success for every routine returning a status. */
enum { ROM_OK = 0 };

int uart_rx_one_char(uint8_t *c); /* 0 with a byte, non-zero without; never blocks */
void uart_tx_flush(uint8_t uart_no);
uint8_t *GetUartDevice(void); /* the download channel number is at offset 24 */
uint32_t ets_efuse_get_spiconfig(void);
void usb_dc_check_poll_for_interrupts(void); /* serves the USB-OTG stack (S2, S3) */

/* The ROM's flash status routines (ESP32); `chip` is the ROM's flash description. */
int spiflash_read_status(void *chip, uint32_t *status);
int spiflash_read_statushigh(void *chip, uint32_t *status);
int spiflash_write_status(void *chip, uint32_t status);
extern uint8_t rom_g_rom_flashchip[];

/** Calls the code at `entry` the way the ROM calls a loaded program. */
void run_windowed(uint32_t entry);
