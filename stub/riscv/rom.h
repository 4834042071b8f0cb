/* ROM routines the RISC-V platform layer calls by name. Their addresses are absolute symbols in
 * each chip's linker script, which also maps most platform operations straight onto ROM
 * routines (see stub_layout.ld). */
#pragma once

#include <stdint.h>

enum { ROM_OK = 0 };

int uart_rx_one_char(uint8_t *c);    /* 0 with a byte, 1 without; never blocks */
void uart_tx_flush(uint8_t uart_no); /* channel 3: pushes the USB packet */
uint8_t *GetUartDevice(void);        /* the download channel's number is at offset 24 */
void ets_delay_us(uint32_t us);
void software_reset(void);
uint32_t ets_efuse_get_spiconfig(void); /* the flash pins from eFuse (C3) */

/* MD5 whose Final takes the digest first (C3, C6, H2). */
void MD5Final(uint8_t digest[16], void *context);
