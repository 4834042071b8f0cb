/* Calls from call0 code into windowed ROM functions.
 *
 * rom_call_windowed takes up to six arguments in a2..a7 and the target in a8
 * and calls it with CALLX4: the callee sees a6..a11 as its a2..a7 and returns
 * its result in our a6; only our a0..a3 survive.  a12..a15 are callee-saved
 * in the call0 ABI but live in the callee's window, so they are kept here.
 * A call4 frame is spilled by storing a0..a3 below the callee's stack pointer
 * and never reads the caller's-sp word at [a1-12], which a call0 frame has no
 * windowed caller to fill in. */
#include "windowed.h"

	.section .text.rom_call_windowed, "ax"
	.align	4
	.global	rom_call_windowed
	.type	rom_call_windowed, @function
rom_call_windowed:
	addi	a1, a1, -32
	s32i	a12, a1, 0
	s32i	a13, a1, 4
	s32i	a14, a1, 8
	s32i	a15, a1, 12
	mov	a12, a8
	mov	a11, a7
	mov	a10, a6
	mov	a9, a5
	mov	a8, a4
	mov	a7, a3
	mov	a6, a2
	W_CALLX4(12)
	mov	a2, a6
	l32i	a12, a1, 0
	l32i	a13, a1, 4
	l32i	a14, a1, 8
	l32i	a15, a1, 12
	addi	a1, a1, 32
	ret
	.size	rom_call_windowed, . - rom_call_windowed

/* rom_call_windowed_7: the same for a target of seven arguments. The seventh lies at the call0
 * caller's sp and goes to the callee's incoming sp (the windowed ABI's first stack argument),
 * so the saved registers move up. */
	.section .text.rom_call_windowed_7, "ax"
	.align	4
	.global	rom_call_windowed_7
	.type	rom_call_windowed_7, @function
rom_call_windowed_7:
	addi	a1, a1, -48
	l32i	a9, a1, 48
	s32i	a9, a1, 0
	s32i	a12, a1, 16
	s32i	a13, a1, 20
	s32i	a14, a1, 24
	s32i	a15, a1, 28
	mov	a12, a8
	mov	a11, a7
	mov	a10, a6
	mov	a9, a5
	mov	a8, a4
	mov	a7, a3
	mov	a6, a2
	W_CALLX4(12)
	mov	a2, a6
	l32i	a12, a1, 16
	l32i	a13, a1, 20
	l32i	a14, a1, 24
	l32i	a15, a1, 28
	addi	a1, a1, 48
	ret
	.size	rom_call_windowed_7, . - rom_call_windowed_7
