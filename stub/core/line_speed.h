/* Changing the line speed by scaling the divider the ROM set up. */
#pragma once

#include <stdint.h>

/** The divider (sixteenths) for `new_rate` when `divider16` gives `old_rate`, rounded to
 *  nearest; 0 when a rate is 0 or the arithmetic would overflow. */
uint32_t line_speed_divider(uint32_t divider16, uint32_t old_rate, uint32_t new_rate);
