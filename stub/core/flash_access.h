/* Flash access with the checks the ROM routines leave out: ranges, alignment, verification. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

/* The ROM's flash routines send 3-byte addresses: beyond this they would wrap to the start. */
enum { FLASH_ROM_ADDRESS_LIMIT = 0x1000000 };

/** Remembers the flash size from SPI_SET_PARAMS (0 until then: only the ROM's limit). */
void flash_set_size(uint32_t size);

/** Whether `size` bytes at `address` lie inside the flash and below FLASH_ROM_ADDRESS_LIMIT
 *  (and do not wrap). */
bool flash_range_ok(uint32_t address, uint32_t size);

/** Erases whole sectors from a sector-aligned address and checks that they read back erased;
 *  returns a status code (misaligned: BAD_BLOCKSIZE; outside the flash: FAILED_SPI_OP). */
uint8_t flash_erase_range(uint32_t address, uint32_t size);

/** Erases the whole flash and checks it where its size is known; returns a status code. */
uint8_t flash_erase_all(void);

/** Writes 4-byte aligned data and compares it with a read-back; returns a status code. */
uint8_t flash_write_verified(uint32_t address, const uint32_t *data, uint32_t size);

/** Reads `size` bytes at any address into a scratch buffer and returns a pointer to them, or 0
 *  on a read failure. `size` is at most MAX_READ_PACKET. */
const uint8_t *flash_read_any(uint32_t address, uint32_t size);
