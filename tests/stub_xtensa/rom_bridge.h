/* FAKE_ROM name, handler: a windowed routine `name`, as the ROM's are, that runs the call0 C
 * function `handler` on its own arguments (a2..a7) and returns its result. The handler runs in
 * this routine's window and below its stack pointer; it makes no windowed calls. */
/* clang-format off */
#ifndef TESTS_STUB_XTENSA_ROM_BRIDGE_H
#define TESTS_STUB_XTENSA_ROM_BRIDGE_H

#include "windowed.h"

	.macro	FAKE_ROM name, handler
	.text
	.align	4
	.global	\name
\name:
	W_ENTRY(1, 32)
	s32i	a0, a1, 0
	movi	a8, \handler
	callx0	a8
	l32i	a0, a1, 0
	W_RETW_N
	.endm

#endif
