/* A checked request: opcode and body. */
#pragma once

#include <stdint.h>

_Static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "request_word() reads words as they lie");

typedef struct {
    uint8_t opcode;
    uint32_t checksum; /* header's checksum field */
    uint32_t size;     /* body length, equal to the header's size field */
    uint8_t *body;     /* 4-byte aligned */
} request_t;

/** The body's 32-bit word number `index`; the caller has checked the body's size. The body is
 *  word-aligned and every stub target is little-endian, so this is one load. */
static inline uint32_t request_word(const request_t *request, uint32_t index)
{
    return ((const uint32_t *)request->body)[index];
}
