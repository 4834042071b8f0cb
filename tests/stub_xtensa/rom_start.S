/* Process start for the trial: switch to a fake ROM stack and enter the
 * windowed fake ROM with CALLX4, as windowed code would.  The ROM then calls
 * trial_entry from ROM_DEPTH frames down. */
#include "windowed.h"

	.equ	ROM_DEPTH, 5
	.equ	STACK_BYTES, 8192

	.section .rom_stack, "aw", @nobits
	.align	16
	.global	fake_rom_stack, fake_rom_stack_end
fake_rom_stack:
	.space	STACK_BYTES
fake_rom_stack_end:

	.text
	.align	4
	.global	_start
_start:
	movi	a1, fake_rom_stack_end
	movi	a6, ROM_DEPTH
	movi	a8, fake_rom_boot
	W_CALLX4(8)
1:	j	1b
