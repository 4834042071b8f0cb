/* Ring-0 set-up for the system-mode trial, standing in for the ROM's reset
 * and its window-exception vectors (the standard overflow and underflow
 * handlers of the windowed option).  Any other exception ends the run with
 * status 100 + EXCCAUSE. */
#include "windowed.h"

	.equ	SEMIHOST_EXIT, 1
	.equ	FATAL_STATUS_BASE, 100
	.equ	PS_RESET, 0x4000F	/* WOE, INTLEVEL 15, ring 0, EXCM clear */

	.section .vectors, "ax"
	.global	_vectors
_vectors:
	.org	0x000		/* WindowOverflow4 */
	W_S32E(0, 5, -16)
	W_S32E(1, 5, -12)
	W_S32E(2, 5, -8)
	W_S32E(3, 5, -4)
	W_RFWO
	.org	0x040		/* WindowUnderflow4 */
	W_L32E(0, 5, -16)
	W_L32E(1, 5, -12)
	W_L32E(2, 5, -8)
	W_L32E(3, 5, -4)
	W_RFWU
	.org	0x080		/* WindowOverflow8 */
	W_S32E(0, 9, -16)
	W_L32E(0, 1, -12)
	W_S32E(1, 9, -12)
	W_S32E(2, 9, -8)
	W_S32E(3, 9, -4)
	W_S32E(4, 0, -32)
	W_S32E(5, 0, -28)
	W_S32E(6, 0, -24)
	W_S32E(7, 0, -20)
	W_RFWO
	.org	0x0C0		/* WindowUnderflow8 */
	W_L32E(0, 9, -16)
	W_L32E(1, 9, -12)
	W_L32E(2, 9, -8)
	W_L32E(7, 1, -12)
	W_L32E(3, 9, -4)
	W_L32E(4, 7, -32)
	W_L32E(5, 7, -28)
	W_L32E(6, 7, -24)
	W_L32E(7, 7, -20)
	W_RFWU
	.org	0x100		/* WindowOverflow12 */
	W_S32E(0, 13, -16)
	W_L32E(0, 1, -12)
	W_S32E(1, 13, -12)
	W_S32E(2, 13, -8)
	W_S32E(3, 13, -4)
	W_S32E(4, 0, -48)
	W_S32E(5, 0, -44)
	W_S32E(6, 0, -40)
	W_S32E(7, 0, -36)
	W_S32E(8, 0, -32)
	W_S32E(9, 0, -28)
	W_S32E(10, 0, -24)
	W_S32E(11, 0, -20)
	W_RFWO
	.org	0x140		/* WindowUnderflow12 */
	W_L32E(0, 13, -16)
	W_L32E(1, 13, -12)
	W_L32E(2, 13, -8)
	W_L32E(11, 1, -12)
	W_L32E(3, 13, -4)
	W_L32E(4, 11, -48)
	W_L32E(5, 11, -44)
	W_L32E(6, 11, -40)
	W_L32E(7, 11, -36)
	W_L32E(8, 11, -32)
	W_L32E(9, 11, -28)
	W_L32E(10, 11, -24)
	W_L32E(11, 11, -20)
	W_RFWU
	.org	0x300		/* kernel exception */
	j	fatal
	.org	0x340		/* user exception */
	j	fatal
	.org	0x3C0		/* double exception */
	j	fatal
	.org	0x400
fatal:
	rsr	a3, exccause
	addi	a3, a3, FATAL_STATUS_BASE
	movi	a2, SEMIHOST_EXIT
	.byte	0x00, 0x51, 0x00	/* simcall */
1:	j	1b

/* ELF entry.  qemu's reset leaves WINDOWSTART 0; a ROM's reset makes window
 * 0 the live root frame, and so does this.  The bss is filled with a pattern
 * that the stub's entry has to clear. */
	.text
	.align	4
	.global	_reset
_reset:
	movi	a2, 1
	W_WSR(2, SR_WINDOWSTART)
	movi	a2, 0
	W_WSR(2, SR_WINDOWBASE)
	rsync
	movi	a2, _vectors
	wsr	a2, vecbase
	movi	a2, PS_RESET
	wsr	a2, ps
	rsync
	movi	a2, -1			/* the ROM leaves interrupts enabled: the entry must clear them */
	wsr	a2, intenable
	movi	a2, _bss_start
	movi	a3, _bss_end
	movi	a4, 0xA5A5A5A5
1:	bgeu	a2, a3, 2f
	s32i	a4, a2, 0
	addi	a2, a2, 4
	j	1b
2:	j	_start
