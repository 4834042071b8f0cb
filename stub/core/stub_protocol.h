/* The stub's own limits of the serial bootloader protocol; the wire format itself is the one
 * the host library uses (wire_format.h). */
#pragma once

#include "wire_format.h"

enum {
    MAX_DATA_BLOCK = 0x1800,  /* largest FLASH_DATA / MEM_DATA payload: the RAM load block */
    MAX_READ_PACKET = 0x1000, /* largest READ_FLASH_STUB frame */
};
