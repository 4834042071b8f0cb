/* ROM routines behind call0 names. The platform operations that are ROM routines as they
 * stand (same arguments, 0 = success) are thunks of that name; the rest are declared in rom.h.
 * The chip's linker script places each rom_ symbol at the routine's ROM address. */
#include "rom_thunk.h"
#include CHIP_HEADER

#if CHIP_HAS_USB_OTG
	ROM_THUNK uart_tx_one_char2, rom_uart_tx_one_char2
#else
	ROM_THUNK platform_line_write, rom_uart_tx_one_char2
#endif
	ROM_THUNK platform_delay_us, rom_ets_delay_us
	ROM_THUNK platform_flash_attach, rom_spiflash_attach
	ROM_THUNK platform_flash_set_params, rom_spiflash_config_param
#if CHIP_HAS_ROM_UNLOCK
	ROM_THUNK platform_flash_unlock, rom_spiflash_unlock
#endif
	ROM_THUNK platform_flash_erase_chip, rom_spiflash_erase_chip
	ROM_THUNK platform_flash_erase_sector, rom_spiflash_erase_sector
	ROM_THUNK platform_flash_erase_block, rom_spiflash_erase_block
	ROM_THUNK platform_flash_write, rom_spiflash_write
	ROM_THUNK platform_flash_read, rom_spiflash_read
	ROM_THUNK platform_md5_start, rom_MD5Init
	ROM_THUNK platform_md5_update, rom_MD5Update

	ROM_THUNK uart_rx_one_char, rom_uart_rx_one_char
	ROM_THUNK uart_tx_flush, rom_uart_tx_flush
	ROM_THUNK GetUartDevice, rom_GetUartDevice
	ROM_THUNK ets_efuse_get_spiconfig, rom_ets_efuse_get_spiconfig
#if CHIP_HAS_USB_OTG
	ROM_THUNK usb_dc_check_poll_for_interrupts, rom_usb_dc_check_poll_for_interrupts
	ROM_THUNK cdc_acm_fifo_fill, rom_cdc_acm_fifo_fill
	ROM_THUNK cdc_acm_irq_tx_ready, rom_cdc_acm_irq_tx_ready
#endif
#if !CHIP_HAS_ROM_UNLOCK
	ROM_THUNK spiflash_read_status, rom_spiflash_read_status
	ROM_THUNK spiflash_read_statushigh, rom_spiflash_read_statushigh
	ROM_THUNK spiflash_write_status, rom_spiflash_write_status
	ROM_THUNK spiflash_enable_write, rom_spiflash_enable_write
#endif

/* platform_md5_finish(md5, digest): the ROM's Final takes the digest first. */
	.section .text.platform_md5_finish, "ax"
	.align	4
	.global	platform_md5_finish
	.type	platform_md5_finish, @function
platform_md5_finish:
	mov	a4, a2
	mov	a2, a3
	mov	a3, a4
	movi	a8, rom_MD5Final
	j	rom_call_windowed
	.size	platform_md5_finish, . - platform_md5_finish

/* platform_inflate(...): the ROM's inflater takes seven arguments. */
	.section .text.platform_inflate, "ax"
	.align	4
	.global	platform_inflate
	.type	platform_inflate, @function
platform_inflate:
	movi	a8, rom_tinfl_decompress
	j	rom_call_windowed_7
	.size	platform_inflate, . - platform_inflate

/* platform_reboot(): the ROM's software reset, which does not come back. */
	.section .text.platform_reboot, "ax"
	.align	4
	.global	platform_reboot
	.type	platform_reboot, @function
platform_reboot:
	movi	a8, rom_software_reset
	call0	rom_call_windowed
1:	j	1b
	.size	platform_reboot, . - platform_reboot

/* run_windowed(entry): calls loaded code the way the ROM calls a loaded program. */
	.section .text.run_windowed, "ax"
	.align	4
	.global	run_windowed
	.type	run_windowed, @function
run_windowed:
	mov	a8, a2
	j	rom_call_windowed
	.size	run_windowed, . - run_windowed
