/* The user-mode stand-in for the stub's entry: a fresh stack and CALL0, in
 * the ROM caller's window, without the privileged part of the sequence. */
	.text
	.align	4
	.global	trial_entry
trial_entry:
	movi	a1, _stack_top
	movi	a0, 0
	call0	stub_main
1:	j	1b
