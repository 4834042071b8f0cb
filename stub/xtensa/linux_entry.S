/* Process entry under qemu-xtensa: the kernel's stack pointer (argc, argv) goes on as
 * stub_main's argument; then a fresh stack and a zeroed bss, as on the chip. */
	.section .text.entry, "ax"
	.align	4
	.global	_start
	.type	_start, @function
_start:
	mov	a2, a1
	movi	a1, _stack_top
	movi	a8, _bss_start
	movi	a9, _bss_end
	movi	a10, 0
1:	bgeu	a8, a9, 2f
	s32i	a10, a8, 0
	addi	a8, a8, 4
	j	1b
2:	movi	a0, 0
	call0	stub_main
3:	j	3b
	.size	_start, . - _start
