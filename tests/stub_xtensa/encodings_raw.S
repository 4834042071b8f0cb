/* Every raw-byte macro of windowed.h, with operands that exercise each field.
 * encodings_ref.S holds the same instructions as mnemonics, in the same order. */
#include "windowed.h"

	.text
.Lback:
	W_CALLN(3, (.Lfwd - .Lc0 - 4) / 4)
.Lc0 = .Lback
	.byte	0
.Lc1:	W_CALLN(1, (.Lback - .Lc1 - 4) / 4)
	.byte	0
.Lc2:	W_CALLN(2, (.Lfwd - .Lc2 - 4) / 4)
	.byte	0
	.byte	0, 0, 0, 0
.Lfwd:
	W_ENTRY(1, 32)
	W_ENTRY(1, 48)
	W_ENTRY(1, 256)
	W_ENTRY(7, 4096)
	W_ENTRY(1, 32760)
	W_CALLX4(12)
	W_CALLX4(8)
	W_CALLX8(8)
	W_CALLX8(15)
	W_CALLX12(12)
	W_RETW
	W_RETW_N
	W_RSR(8, SR_WINDOWBASE)
	W_RSR(3, SR_WINDOWSTART)
	W_WSR(9, SR_WINDOWSTART)
	W_WSR(2, SR_WINDOWBASE)
	W_RSR(2, SR_PS)
	W_WSR(15, SR_PS)
	W_L32E(0, 5, -16)
	W_L32E(7, 1, -12)
	W_L32E(11, 13, -64)
	W_S32E(4, 0, -32)
	W_S32E(1, 9, -4)
	W_S32E(15, 13, -48)
	W_RFWO
	W_RFWU
