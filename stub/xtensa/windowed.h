/* Windowed-register instructions as raw bytes, for an assembler whose core
 * lacks the windowed option.  Little-endian cores: byte 0 holds bits 7..0.
 * 24-bit fields: op0[3:0] t[7:4] s[11:8] r[15:12] op1[19:16] op2[23:20].
 * tests/stub_xtensa checks every macro against the binutils opcode table. */
/* clang-format off */
#ifndef STUB_XTENSA_WINDOWED_H
#define STUB_XTENSA_WINDOWED_H

#define SR_WINDOWBASE 72
#define SR_WINDOWSTART 73
#define SR_PS 230

/* ENTRY as, fs: fs a multiple of 8 up to 32760 */
#define W_ENTRY(as, fs) .byte 0x36, ((((fs) >> 3) & 0xF) << 4) | (as), ((fs) >> 7) & 0xFF
#define W_CALLX4(as) .byte 0xD0, (as), 0x00
#define W_CALLX8(as) .byte 0xE0, (as), 0x00
#define W_CALLX12(as) .byte 0xF0, (as), 0x00
/* CALLn with an 18-bit word offset: target = ((pc >> 2) + off + 1) << 2 */
#define W_CALLN(n, off) \
    .byte 0x05 | ((n) << 4) | (((off) & 3) << 6), ((off) >> 2) & 0xFF, ((off) >> 10) & 0xFF
#define W_RETW .byte 0x90, 0x00, 0x00
#define W_RETW_N .byte 0x1D, 0xF0
#define W_RSR(at, sr) .byte (at) << 4, (sr), 0x03
#define W_WSR(at, sr) .byte (at) << 4, (sr), 0x13
/* L32E / S32E at, as, off: off a multiple of 4 in -64..-4 */
#define W_L32E(at, as, off) .byte (at) << 4, (((((off) + 64) >> 2) & 0xF) << 4) | (as), 0x09
#define W_S32E(at, as, off) .byte (at) << 4, (((((off) + 64) >> 2) & 0xF) << 4) | (as), 0x49
#define W_RFWO .byte 0x00, 0x34, 0x00
#define W_RFWU .byte 0x00, 0x35, 0x00

#endif
