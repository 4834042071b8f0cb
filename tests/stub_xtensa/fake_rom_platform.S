/* The ROM routines of the Xtensa platform layer for its trial: each a windowed routine over a
 * call0 handler of platform_trial.c that records the call. */
#include "rom_bridge.h"

	FAKE_ROM rom_uart_tx_one_char2, fake_tx_download
	FAKE_ROM rom_uart_tx_one_char, fake_tx_printf
	FAKE_ROM rom_uart_rx_one_char, fake_rx
	FAKE_ROM rom_uart_tx_flush, fake_flush
	FAKE_ROM rom_GetUartDevice, fake_uart_device
	FAKE_ROM rom_usb_dc_check_poll_for_interrupts, fake_usb_poll
	FAKE_ROM rom_ets_efuse_get_spiconfig, fake_efuse_pins
	FAKE_ROM rom_spiflash_attach, fake_attach
	FAKE_ROM rom_spiflash_read_status, fake_read_status
	FAKE_ROM rom_spiflash_read_statushigh, fake_read_statushigh
	FAKE_ROM rom_spiflash_write_status, fake_write_status
	FAKE_ROM rom_spiflash_enable_write, fake_enable_write
	FAKE_ROM rom_cdc_acm_fifo_fill, fake_cdc_fill
	FAKE_ROM rom_cdc_acm_irq_tx_ready, fake_cdc_tx_ready
	FAKE_ROM rom_ets_delay_us, fake_delay_us

/* The rest of the stub's ROM routines, which the trial does not call. */
	FAKE_ROM rom_software_reset, fake_unused
	FAKE_ROM rom_spiflash_unlock, fake_unused
	FAKE_ROM rom_spiflash_erase_chip, fake_unused
	FAKE_ROM rom_spiflash_erase_sector, fake_unused
	FAKE_ROM rom_spiflash_erase_block, fake_unused
	FAKE_ROM rom_spiflash_write, fake_unused
	FAKE_ROM rom_spiflash_read, fake_unused
	FAKE_ROM rom_spiflash_config_param, fake_unused
	FAKE_ROM rom_MD5Init, fake_unused
	FAKE_ROM rom_MD5Update, fake_unused
	FAKE_ROM rom_MD5Final, fake_unused

/* The ROM inflater's stand-in takes seven arguments, the seventh on the stack at its caller's
 * stack pointer (this routine's before ENTRY): it keeps all seven in inflate_args[] and returns
 * what fake_inflate() gives. */
	.text
	.align	4
	.global	rom_tinfl_decompress
rom_tinfl_decompress:
	W_ENTRY(1, 48)
	movi	a8, inflate_args
	s32i	a2, a8, 0
	s32i	a3, a8, 4
	s32i	a4, a8, 8
	s32i	a5, a8, 12
	s32i	a6, a8, 16
	s32i	a7, a8, 20
	l32i	a9, a1, 48
	s32i	a9, a8, 24
	s32i	a0, a1, 0
	movi	a8, fake_inflate
	callx0	a8
	l32i	a0, a1, 0
	W_RETW_N
