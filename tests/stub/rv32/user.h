/* What the freestanding test program gets from its process beyond the checks. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

/** Maps one zeroed page of RAM at the page holding `address`; false when it cannot. */
bool user_map_page(uint32_t address);
