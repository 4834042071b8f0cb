/* Compressed writes: a zlib stream inflated into a circular dictionary and written to the flash
 * as it comes, page by page, every piece read back and compared. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

/** Starts a stream that must inflate to exactly `size` bytes at the erased, 4-byte aligned
 *  flash `address`. */
void inflate_write_start(uint32_t address, uint32_t size);

/** Inflates `size` bytes of the stream; `last` when no more input follows. Writes the flash
 *  pages their bytes complete, so that each page is programmed once; at the stream's end and
 *  before the dictionary wraps, all it yielded. After the end of the stream only 0xFF padding
 *  may come. Returns a status code; after a failure every further packet fails with it. */
uint8_t inflate_write_packet(const uint8_t *data, uint32_t size, bool last);

/** Whether the stream has ended, with exactly the announced bytes written. */
bool inflate_write_done(void);
