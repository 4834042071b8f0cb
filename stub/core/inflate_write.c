#include "inflate_write.h"

#include "flash_access.h"
#include "platform.h"
#include "stub_protocol.h"

enum {
    WORD_SIZE = 4,
    PAGE_SIZE = 256, /* the flash's program unit */
    ERASED_BYTE = 0xFF,
    FLAGS = INFLATE_PARSE_ZLIB_HEADER | INFLATE_COMPUTE_ADLER32,
};

/* Both in bss: 43 KiB that no segment has to carry. */
static platform_inflater_t s_inflater;
static uint32_t s_dictionary[INFLATE_DICTIONARY_SIZE / WORD_SIZE];

/* The bytes from `flushed` to `out` wait for the rest of their flash page: the inflater does not
 * overwrite them before the dictionary wraps. */
static struct {
    uint32_t address; /* where the dictionary's byte `flushed` goes */
    uint32_t left;    /* bytes the stream has still to yield */
    uint32_t out;     /* where the inflater's next byte goes in the dictionary */
    uint32_t flushed; /* the dictionary's bytes before it are in the flash (a word boundary) */
    bool done;
    uint8_t failure; /* once the stream failed, every further packet fails the same way */
} s_stream;

void inflate_write_start(uint32_t address, uint32_t size)
{
    s_inflater.state = 0;
    s_stream.address = address;
    s_stream.left = size;
    s_stream.out = 0;
    s_stream.flushed = 0;
    s_stream.done = false;
    s_stream.failure = RESPONSE_OK;
}

bool inflate_write_done(void)
{
    return s_stream.done;
}

/* Writes the dictionary's bytes up to `end`: whole words, and at the end of the stream a last
 * partial word filled up with erased bytes (inside the erased sectors). */
static uint8_t flush(uint32_t end)
{
    uint8_t *dictionary = (uint8_t *)s_dictionary;
    for (; end % WORD_SIZE != 0; ++end) {
        dictionary[end] = ERASED_BYTE;
    }
    uint32_t size = end - s_stream.flushed;
    if (size == 0) {
        return RESPONSE_OK;
    }
    uint8_t status =
        flash_write_verified(s_stream.address, s_dictionary + s_stream.flushed / WORD_SIZE, size);
    s_stream.address += size;
    s_stream.flushed = end;
    return status;
}

/* Where in the dictionary the last flash page boundary lies that the inflated bytes reach
 * (`flushed` if they reach none): a page split between two packets is programmed once. */
static uint32_t page_end(void)
{
    uint32_t reach = s_stream.address + (s_stream.out - s_stream.flushed);
    uint32_t boundary = reach & ~(uint32_t)(PAGE_SIZE - 1);
    return boundary > s_stream.address ? s_stream.flushed + (boundary - s_stream.address)
                                       : s_stream.flushed;
}

static bool erased(const uint8_t *data, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i) {
        if (data[i] != ERASED_BYTE) {
            return false;
        }
    }
    return true;
}

static uint8_t inflate(const uint8_t *data, uint32_t size, bool last)
{
    uint8_t *dictionary = (uint8_t *)s_dictionary;
    uint32_t flags = last ? FLAGS : FLAGS | INFLATE_HAS_MORE_INPUT;
    while (!s_stream.done) {
        size_t in_size = size;
        size_t out_size = INFLATE_DICTIONARY_SIZE - s_stream.out;
        int result = platform_inflate(&s_inflater, data, &in_size, dictionary,
                                      dictionary + s_stream.out, &out_size, flags);
        if (result < INFLATE_DONE || result > INFLATE_HAS_MORE_OUTPUT ||
            (in_size == 0 && out_size == 0 && result != INFLATE_DONE && size != 0)) {
            return STUB_INFLATE_ERROR;
        }
        if (out_size > s_stream.left) {
            return STUB_TOO_MUCH_DATA;
        }
        data += in_size;
        size -= (uint32_t)in_size;
        s_stream.left -= (uint32_t)out_size;
        s_stream.out += (uint32_t)out_size;
        s_stream.done = result == INFLATE_DONE;
        bool all = s_stream.done || s_stream.out == INFLATE_DICTIONARY_SIZE; /* before it wraps */
        uint8_t status = flush(all ? s_stream.out : page_end());
        if (status != RESPONSE_OK) {
            return status;
        }
        if (s_stream.out == INFLATE_DICTIONARY_SIZE) {
            s_stream.out = 0;
            s_stream.flushed = 0;
        }
        if (result == INFLATE_NEEDS_MORE_INPUT && size == 0) {
            return RESPONSE_OK;
        }
    }
    if (s_stream.left != 0) {
        return STUB_NOT_ENOUGH_DATA; /* the stream ended short of the announced size */
    }
    return erased(data, size) ? RESPONSE_OK : STUB_TOO_MUCH_DATA;
}

uint8_t inflate_write_packet(const uint8_t *data, uint32_t size, bool last)
{
    if (s_stream.failure == RESPONSE_OK) {
        s_stream.failure = inflate(data, size, last);
    }
    return s_stream.failure;
}
