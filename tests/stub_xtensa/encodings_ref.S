/* The instructions of encodings_raw.S as mnemonics, for the assembler with
 * the windowed core configuration loaded. */
	.text
	.begin	no-transform
.Lback:
	call12	.Lfwd
	.byte	0
	call4	.Lback
	.byte	0
	call8	.Lfwd
	.byte	0
	.byte	0, 0, 0, 0
.Lfwd:
	entry	a1, 32
	entry	a1, 48
	entry	a1, 256
	entry	a7, 4096
	entry	a1, 32760
	callx4	a12
	callx4	a8
	callx8	a8
	callx8	a15
	callx12	a12
	retw
	retw.n
	rsr	a8, windowbase
	rsr	a3, windowstart
	wsr	a9, windowstart
	wsr	a2, windowbase
	rsr	a2, ps
	wsr	a15, ps
	l32e	a0, a5, -16
	l32e	a7, a1, -12
	l32e	a11, a13, -64
	s32e	a4, a0, -32
	s32e	a1, a9, -4
	s32e	a15, a13, -48
	rfwo
	rfwu
	.end	no-transform
