/* ROM_THUNK name, target: a call0 function `name` with the target's C
 * prototype that calls the windowed function at `target` (a ROM address
 * symbol of the chip's linker script) through rom_call_windowed.  ROM code
 * is out of CALL0 range of the stub's RAM, so every call goes this way. */
/* clang-format off */
#ifndef STUB_XTENSA_ROM_THUNK_H
#define STUB_XTENSA_ROM_THUNK_H

	.macro	ROM_THUNK name, target
	.section .text.\name, "ax"
	.align	4
	.global	\name
	.type	\name, @function
\name:
	movi	a8, \target
	j	rom_call_windowed
	.size	\name, . - \name
	.endm

#endif
