/*
 * Derives the new divider from the fact that divider times rate stays constant for a fixed source
 * clock.
 */
#include "line_speed.h"

uint32_t line_speed_divider(uint32_t divider16, uint32_t old_rate, uint32_t new_rate)
{
    /* `divider16` must not be 0, because it divides here. */
    if (old_rate == 0 || new_rate == 0 || old_rate > UINT32_MAX / divider16) {
        return 0;
    }
    uint32_t product = divider16 * old_rate; /* the source clock times 16 */
    if (product > UINT32_MAX - new_rate / 2) {
        return 0;
    }
    return (product + new_rate / 2) / new_rate;
}
