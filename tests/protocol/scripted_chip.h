/* A small chip behind the fake port for tests that need several exchanges: it answers every
 * request at once with success, READ_REG from a register table, GET_SECURITY_INFO with a
 * chosen chip id, flash reads from a fixed pattern, and MEM_END with an entry point with the
 * stub greeting. Tests stage deviations per opcode. */
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { SCRIPTED_NO_SECURITY_INFO = 0xFFFFFFFF };

/** Resets the fake port and installs the chip. With SCRIPTED_NO_SECURITY_INFO the chip
 *  answers GET_SECURITY_INFO with INVALID_COMMAND, as older ROMs do. */
void scripted_chip_start(uint32_t chip_id);

/** READ_REG of `address` answers `value` (every other register reads 0). */
void scripted_chip_set_register(uint32_t address, uint32_t value);

/** The next `count` requests with opcode `command` get no answer. */
void scripted_chip_drop(uint8_t command, int count);

/** The flash byte at `address`: what READ_FLASH_ROM and READ_FLASH_STUB deliver. */
uint8_t scripted_chip_flash_byte(uint32_t address);

/** After MEM_END with an entry point: wait `pause_ms`, answer, wait `pause_ms` again, then
 *  send `greeting` (`size` bytes) as one frame. The default is "OHAI" without pauses. */
void scripted_chip_set_greeting(const char *greeting, size_t size, uint32_t pause_ms);

/** Makes the digest after a stub read wrong. */
void scripted_chip_corrupt_digest(void);
