/* What the command core needs from a platform layer: the line, the flash, a digest, registers
 * and RAM. One layer per chip family drives the hardware through the ROM; a Linux-user layer
 * runs the same core in tests. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

/** Prepares the line and the flash; `boot_arg` is whatever the entry code passes on. */
void platform_init(void *boot_arg);

/** Waits for and returns the next byte from the line. */
uint8_t platform_line_read(void);

/** Queues one byte for the line (the result carries no meaning). */
int platform_line_write(uint8_t byte);

/** Pushes out what was queued (called at the end of every frame). */
void platform_line_flush(void);

/** Current clock divider of the line in sixteenths, or 0 when the channel has none (USB). */
uint32_t platform_line_divider(void);

/** Waits until every queued byte has left the line (which runs at `old_rate` baud), then sets
 *  the divider (sixteenths). */
void platform_line_set_divider(uint32_t divider16, uint32_t old_rate);

/** Whether the line's divider register can hold `divider16`. */
bool platform_line_divider_fits(uint32_t divider16);

/* The flash and digest operations follow the ROM's convention (0 = success), so that a chip's
 * platform layer can map them straight onto its ROM routines. */
enum { PLATFORM_OK = 0 };

/** Attaches the SPI flash with a pin configuration word (0 = default pins). */
void platform_flash_attach(uint32_t config, bool legacy);

/** Hands the SPI_SET_PARAMS words over: id, size, block, sector and page size, status mask. */
int platform_flash_set_params(uint32_t id, uint32_t size, uint32_t block_size, uint32_t sector_size,
                              uint32_t page_size, uint32_t status_mask);

/** Clears the flash's write protection. */
int platform_flash_unlock(void);

int platform_flash_erase_chip(void);
int platform_flash_erase_sector(uint32_t sector);
int platform_flash_erase_block(uint32_t block);

/** Writes or reads `size` bytes; address, size and buffer are multiples of 4. */
int platform_flash_write(uint32_t address, const uint32_t *data, uint32_t size);
int platform_flash_read(uint32_t address, uint32_t *data, uint32_t size);

/** MD5 context storage, large enough for every platform's implementation. */
typedef struct {
    uint32_t words[24];
} platform_md5_t;

void platform_md5_start(platform_md5_t *md5);
void platform_md5_update(platform_md5_t *md5, const uint8_t *data, uint32_t size);
void platform_md5_finish(platform_md5_t *md5, uint8_t digest[16]);

uint32_t platform_reg_read(uint32_t address);
void platform_reg_write(uint32_t address, uint32_t value);
void platform_delay_us(uint32_t us);

/** Whether `size` bytes at `address` are RAM the stub may overwrite (not its own). */
bool platform_ram_allowed(uint32_t address, uint32_t size);

/** Copies into RAM that platform_ram_allowed() accepted. */
void platform_ram_write(uint32_t address, const uint8_t *data, uint32_t size);

/** Runs loaded code at `entry`; does not return. */
void platform_ram_run(uint32_t entry) __attribute__((noreturn));

/** Restarts the chip; does not return. */
void platform_reboot(void) __attribute__((noreturn));
