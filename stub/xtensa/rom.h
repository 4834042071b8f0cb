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

/* The download channel's byte writer, and the ROM's CDC layer under it on USB-OTG (S2, S3):
 * the fill routine returns how many bytes it took; the transfer-ready query is non-zero once
 * the last BULK IN transfer is done. `rom_cdc_acm_device` is the ROM's stored device pointer. */
int uart_tx_one_char2(uint8_t c);
int cdc_acm_fifo_fill(void *dev, const uint8_t *buf, uint32_t len);
int cdc_acm_irq_tx_ready(void *dev);
extern void *rom_cdc_acm_device;

/* The ROM's flash status routines (ESP32); `chip` is the ROM's flash description. */
int spiflash_read_status(void *chip, uint32_t *status);
int spiflash_read_statushigh(void *chip, uint32_t *status);
int spiflash_write_status(void *chip, uint32_t status);
int spiflash_enable_write(void *chip);
extern uint8_t rom_g_rom_flashchip[];

/** Calls the code at `entry` the way the ROM calls a loaded program. */
void run_windowed(uint32_t entry);
