/* MD5 message digest (RFC 1321): the host library checks flash reads with it, and the flasher
 * stub's Linux platform layer answers SPI_FLASH_MD5 with it. No library calls, so freestanding
 * builds take it as it is. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { MD5_DIGEST_SIZE = 16, MD5_BLOCK_SIZE = 64 };

/** Running digest: state words, message length in bits (low word first), pending block. */
typedef struct {
    uint32_t buf[4];
    uint32_t bits[2];
    uint8_t in[MD5_BLOCK_SIZE];
} MD5Context;

/** Starts a new digest. */
void MD5Init(MD5Context* context);

/** Adds `size` bytes of `data`. */
void MD5Update(MD5Context* context, const uint8_t* data, size_t size);

/** Finishes the digest into `digest`; the context must be initialised again before reuse. */
void MD5Final(uint8_t digest[MD5_DIGEST_SIZE], MD5Context* context);

#ifdef __cplusplus
}
#endif
