/* The stub's entry, called by the windowed ROM code after MEM_END.
 *
 * It is call0 code and never returns. It masks every maskable interrupt (a ROM handler making
 * windowed calls could otherwise spill this call0 frame as if it were windowed) and disables
 * each one, so that a ROM routine that lowers the level cannot let the ROM's UART handler take
 * the received bytes. It then discards the ROM's register windows by leaving only the current
 * window live, so no ROM frame is ever spilled to the ROM's stack again, switches to the stub's
 * own stack, zeroes the bss and runs the command core. */
#include "windowed.h"

	.section .stub_entry, "ax"
	.align	4
	.global	stub_entry
	.type	stub_entry, @function
stub_entry:
	rsil	a2, 15
	movi	a8, 0
	wsr	a8, intenable
	W_RSR(8, SR_WINDOWBASE)
	ssl	a8
	movi	a9, 1
	sll	a9, a9
	W_WSR(9, SR_WINDOWSTART)
	rsync
	movi	a1, _stack_top
	movi	a8, _bss_start
	movi	a9, _bss_end
	movi	a10, 0
1:	bgeu	a8, a9, 2f
	s32i	a10, a8, 0
	addi	a8, a8, 4
	j	1b
2:	movi	a0, 0
	movi	a2, 0
	call0	stub_main
3:	j	3b
	.size	stub_entry, . - stub_entry
