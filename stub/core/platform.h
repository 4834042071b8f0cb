/* What the command core needs from a platform layer: the line, the flash, a digest, registers
 * and RAM. One layer per chip family drives the hardware through the ROM; a Linux-user layer
 * runs the same core in tests. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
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

/* Streaming inflation with the contract of the chips' ROM inflater: the state below, in the
 * layout the ROM was built with (32-bit types), started by setting `state` to 0. */
enum {
    INFLATE_HUFF_TABLES = 3,
    INFLATE_LITLEN_SYMBOLS = 288,
    INFLATE_FAST_LOOKUP = 1024,
    INFLATE_LEN_CODES = 288 + 32 + 137,
    INFLATE_DICTIONARY_SIZE = 0x8000, /* the circular output buffer: a power of two */
};

typedef struct {
    uint8_t code_size[INFLATE_LITLEN_SYMBOLS];
    int16_t look_up[INFLATE_FAST_LOOKUP];
    int16_t tree[INFLATE_LITLEN_SYMBOLS * 2];
} platform_huff_table_t;

typedef struct {
    uint32_t state; /* 0 starts a new stream */
    uint32_t num_bits, zhdr0, zhdr1, z_adler32, final, type, check_adler32, dist, counter;
    uint32_t num_extra, table_sizes[INFLATE_HUFF_TABLES];
    uint32_t bit_buf;
    size_t dist_from_out_buf_start;
    platform_huff_table_t tables[INFLATE_HUFF_TABLES];
    uint8_t raw_header[4], len_codes[INFLATE_LEN_CODES];
} platform_inflater_t;

_Static_assert(sizeof(platform_inflater_t) == 10992, "the ROM inflater's state is 10992 bytes");

/* Flags and results of platform_inflate(). */
enum {
    INFLATE_PARSE_ZLIB_HEADER = 1,
    INFLATE_HAS_MORE_INPUT = 2,
    INFLATE_NON_WRAPPING_OUTPUT = 4,
    INFLATE_COMPUTE_ADLER32 = 8,
};
enum {
    INFLATE_BAD_PARAM = -3,
    INFLATE_ADLER32_MISMATCH = -2,
    INFLATE_FAILED = -1,
    INFLATE_DONE = 0,
    INFLATE_NEEDS_MORE_INPUT = 1,
    INFLATE_HAS_MORE_OUTPUT = 2,
};

/** Inflates from `in` (`*in_size` bytes; set to the bytes taken) into the output buffer that
 *  starts at `out_start`, from `out_next` on (`*out_size` bytes of room; set to the bytes
 *  produced). Without INFLATE_NON_WRAPPING_OUTPUT the buffer is the circular dictionary of
 *  INFLATE_DICTIONARY_SIZE bytes. Returns one of the INFLATE_ results; negative is a failure. */
int platform_inflate(platform_inflater_t *inflater, const uint8_t *in, size_t *in_size,
                     uint8_t *out_start, uint8_t *out_next, size_t *out_size, uint32_t flags);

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
