/* Unsigned 32-bit division, which the compiler calls by this name. The lx106 runtime library
 * leaves it to that chip's ROM; the ESP32 family's ROMs are not relied on for it. */
#include <stdint.h>

uint32_t __udivsi3(uint32_t dividend, uint32_t divisor);

static const uint32_t TOP_BIT = 0x80000000u;

uint32_t __udivsi3(uint32_t dividend, uint32_t divisor)
{
    uint32_t quotient = 0;
    uint32_t bit = 1;
    while (divisor < dividend && (divisor & TOP_BIT) == 0) {
        divisor <<= 1;
        bit <<= 1;
    }
    while (bit != 0) {
        if (dividend >= divisor) {
            dividend -= divisor;
            quotient |= bit;
        }
        divisor >>= 1;
        bit >>= 1;
    }
    return quotient;
}
