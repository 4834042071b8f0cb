/* Stand-ins for the windowed ROM, written as a windowed compiler emits
 * functions (ENTRY ... RETW.N), the thunks the trial calls them through,
 * and call0 probes that look at what a call did to registers and stack. */
#include "windowed.h"
#include "rom_thunk.h"

/* fake_rom_boot(depth): nests depth windowed frames with CALLX8, as the
 * ROM's download loop sits several frames deep, then calls the stub's entry
 * with CALLX8 and never comes back.  a4/a5 hold ROM locals that a spill of
 * this frame would write to the ROM stack. */
	.text
	.align	4
	.global	fake_rom_boot
fake_rom_boot:
	W_ENTRY(1, 64)
	beqz	a2, 1f
	addi	a10, a2, -1
	movi	a8, fake_rom_boot
	W_CALLX8(8)
	W_RETW_N
1:	movi	a8, trial_entry
	movi	a4, 0x600df00d
	mov	a5, a4
	W_CALLX8(8)
	W_RETW_N

/* u32 w_add2(a, b) = a + b */
	.align	4
w_add2:
	W_ENTRY(1, 32)
	add	a2, a2, a3
	W_RETW_N

/* u32 w_args6(a..f) = a | b<<4 | c<<8 | d<<12 | e<<16 | f<<20 */
	.align	4
w_args6:
	W_ENTRY(1, 32)
	slli	a3, a3, 4
	slli	a4, a4, 8
	slli	a5, a5, 12
	slli	a6, a6, 16
	slli	a7, a7, 20
	or	a2, a2, a3
	or	a2, a2, a4
	or	a2, a2, a5
	or	a2, a2, a6
	or	a2, a2, a7
	W_RETW_N

/* u32 w_nest(a, b) = 2 * w_add2(a, b) + 1, the inner call by CALLX8 */
	.align	4
w_nest:
	W_ENTRY(1, 32)
	mov	a10, a2
	mov	a11, a3
	movi	a8, w_add2
	W_CALLX8(8)
	slli	a2, a10, 1
	addi	a2, a2, 1
	W_RETW_N

/* u32 w_nest_rel(a, b): w_nest with a PC-relative CALL8 to a copy of w_add2 */
	.align	4
w_nest_rel:
	.begin	no-transform
	W_ENTRY(1, 32)
	or	a10, a2, a2
	or	a11, a3, a3
	nop
.Lcall:	W_CALLN(2, (.Ladd2 - .Lcall - 4) / 4)
	slli	a2, a10, 1
	addi	a2, a2, 1
	W_RETW_N
	.align	4		/* a call target; the padding is never executed */
.Ladd2:	W_ENTRY(1, 32)
	add	a2, a2, a3
	W_RETW_N
	.end	no-transform

/* u32 w_rec(n, acc) = n ? w_rec(n - 1, acc + n) : acc.  Keeps a4..a7 and a
 * stack word live across its own CALLX8 and returns 0xBAD0xxxx when one of
 * them comes back wrong: deep enough, every frame is spilled and reloaded. */
	.align	4
w_rec:
	W_ENTRY(1, 48)
	beqz	a2, 2f
	mov	a4, a2
	mov	a5, a3
	movi	a6, 0x5a5a5a5a
	xor	a6, a6, a2
	mov	a7, a1
	s32i	a2, a1, 0
	addi	a10, a2, -1
	add	a11, a3, a2
	movi	a8, w_rec
	W_CALLX8(8)
	bne	a4, a2, 3f
	bne	a5, a3, 3f
	movi	a9, 0x5a5a5a5a
	xor	a9, a9, a2
	bne	a6, a9, 3f
	bne	a7, a1, 3f
	l32i	a9, a1, 0
	bne	a9, a2, 3f
	mov	a2, a10
	W_RETW_N
2:	mov	a2, a3
	W_RETW_N
3:	movi	a9, 0xBAD00000
	or	a2, a2, a9
	W_RETW_N

/* u32 w_record(a..f): keeps its six arguments in rom_record[0..5], counts the call in
 * rom_record[6] and returns a ^ RECORD_MARK: every ROM routine of the stub's thunks is this
 * one in the trial (rom_record.ld). */
	.equ	RECORD_MARK, 0x5A5A0000
	.bss
	.align	4
	.global	rom_record
rom_record:
	.space	7 * 4
	.text
	.align	4
	.global	w_record
w_record:
	W_ENTRY(1, 32)
	movi	a8, rom_record
	s32i	a2, a8, 0
	s32i	a3, a8, 4
	s32i	a4, a8, 8
	s32i	a5, a8, 12
	s32i	a6, a8, 16
	s32i	a7, a8, 20
	l32i	a9, a8, 24
	addi	a9, a9, 1
	s32i	a9, a8, 24
	movi	a9, RECORD_MARK
	xor	a2, a2, a9
	W_RETW_N

	ROM_THUNK rom_add2, w_add2
	ROM_THUNK rom_args6, w_args6
	ROM_THUNK rom_nest, w_nest
	ROM_THUNK rom_nest_rel, w_nest_rel
	ROM_THUNK rom_rec, w_rec

/* u32 call_checking_regs(thunk, a, b): calls thunk(a, b) with a12..a15 set
 * to patterns and returns its result, or 0xDEAD00nn when a12..a15 (nn) or
 * a1 (nn = 01) did not survive. */
	.text
	.align	4
	.global	call_checking_regs
call_checking_regs:
	addi	a1, a1, -32
	s32i	a0, a1, 0
	s32i	a12, a1, 4
	s32i	a13, a1, 8
	s32i	a14, a1, 12
	s32i	a15, a1, 16
	s32i	a1, a1, 20
	mov	a8, a2
	mov	a2, a3
	mov	a3, a4
	movi	a12, 0x12c0ffee
	movi	a13, 0x13c0ffee
	movi	a14, 0x14c0ffee
	movi	a15, 0x15c0ffee
	callx0	a8
	movi	a9, 0x12c0ffee
	movi	a10, 0xDEAD0012
	bne	a12, a9, 1f
	movi	a9, 0x13c0ffee
	movi	a10, 0xDEAD0013
	bne	a13, a9, 1f
	movi	a9, 0x14c0ffee
	movi	a10, 0xDEAD0014
	bne	a14, a9, 1f
	movi	a9, 0x15c0ffee
	movi	a10, 0xDEAD0015
	bne	a15, a9, 1f
	l32i	a9, a1, 20
	movi	a10, 0xDEAD0001
	bne	a9, a1, 1f
	j	2f
1:	mov	a2, a10
2:	l32i	a0, a1, 0
	l32i	a12, a1, 4
	l32i	a13, a1, 8
	l32i	a14, a1, 12
	l32i	a15, a1, 16
	addi	a1, a1, 32
	ret

/* u32 spill_probe(n): calls rom_rec(n, 0), then looks below the stack for
 * the trampoline frame's a0/a1, which a window overflow of that frame stores
 * at [s - 96, s - 88) (s = our sp; 32 bytes of trampoline frame, 48 of
 * w_rec's, 16 of save area).  0 when both were found there: the trampoline's
 * own window was spilled and reloaded. */
	.align	4
	.global	spill_probe
spill_probe:
	addi	a1, a1, -16
	s32i	a0, a1, 0
	movi	a9, 0x77777777
	addi	a10, a1, -96
	s32i	a9, a10, 0
	s32i	a9, a10, 4
	movi	a3, 0
	call0	rom_rec
.Lprobe_return:
	addi	a10, a1, -96
	l32i	a3, a10, 0
	movi	a4, .Lprobe_return
	sub	a3, a3, a4
	l32i	a5, a10, 4
	addi	a6, a1, -32
	sub	a5, a5, a6
	or	a2, a3, a5
	l32i	a0, a1, 0
	addi	a1, a1, 16
	ret

/* u32 call_with_poisoned_word(p, n): rom_rec(n, 0) with the caller's-sp word
 * [a1-12] of the trampoline's frame set to p beforehand. */
	.align	4
	.global	call_with_poisoned_word
call_with_poisoned_word:
	addi	a10, a1, -48
	s32i	a2, a10, 4
	mov	a2, a3
	movi	a3, 0
	j	rom_rec
