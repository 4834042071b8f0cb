/*
 * Computes an MD5 digest over a message that may arrive in pieces: MD5Init sets the start state,
 * MD5Update takes the pieces in order, and MD5Final pads the message and writes the digest. Update
 * gathers bytes in the context and runs transform on each full block, so only a partial block
 * waits between calls. The bit count also gives the fill level of that block, so no separate index
 * has to be kept in step.
 */
#include "wire_md5.h"

enum { LENGTH_FIELD_SIZE = 8, PADDING_START = 0x80 };

/* T[i] = floor(2^32 * |sin(i + 1)|). */
static const uint32_t T[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

/* Left-rotation amounts, four per round. */
static const unsigned SHIFTS[4][4] = {
    {7, 12, 17, 22},
    {5, 9, 14, 20},
    {4, 11, 16, 23},
    {6, 10, 15, 21},
};

/* Needs n from 1 to 31, as a shift by 32 is undefined; SHIFTS holds 4 to 23. */
static uint32_t rotate_left(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

static uint32_t get_le32(const uint8_t* p)
{
    /* Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put_le32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = (uint8_t)(value >> (8 * i));
    }
}

/* One 64-byte block: four rounds of sixteen steps. */
static void transform(uint32_t state[4], const uint8_t block[MD5_BLOCK_SIZE])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = get_le32(&block[4 * i]);
    }

    /* The working words a, b, c, d; each step turns them one place. */
    uint32_t v[4];
    for (int j = 0; j < 4; ++j) {
        v[j] = state[j];
    }
    for (unsigned i = 0; i < 64; ++i) {
        const uint32_t b = v[1], c = v[2], d = v[3];
        const unsigned round = i / 16;
        uint32_t f;
        unsigned k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            /* Each round reads all sixteen words in its own order: here step 16 takes word 1, step
               17 word 6, step 18 word 11. */
            k = (1 + 5 * i) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (5 + 3 * i) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        const uint32_t sum = v[0] + f + x[k] + T[i];
        v[0] = d;
        v[3] = c;
        v[2] = b;
        v[1] = b + rotate_left(sum, SHIFTS[round][i % 4]);
    }
    for (int j = 0; j < 4; ++j) {
        state[j] += v[j];
    }
}

void MD5Init(MD5Context* context)
{
    context->buf[0] = 0x67452301;
    context->buf[1] = 0xEFCDAB89;
    context->buf[2] = 0x98BADCFE;
    context->buf[3] = 0x10325476;
    context->bits[0] = 0;
    context->bits[1] = 0;
}

void MD5Update(MD5Context* context, const uint8_t* data, size_t size)
{
    /* Taken before the count grows: after 70 bytes the count is 560 bits, so 6 bytes are pending. */
    size_t pending = (context->bits[0] >> 3) % MD5_BLOCK_SIZE;
    const uint32_t low = context->bits[0] + (uint32_t)(size << 3);
    /* size >> 29 is the part of size * 8 above 32 bits; a low word that came out smaller than
       before has wrapped and carries one. */
    context->bits[1] += (uint32_t)(size >> 29) + (low < context->bits[0] ? 1u : 0u);
    context->bits[0] = low;

    for (size_t i = 0; i < size; ++i) {
        context->in[pending++] = data[i];
        if (pending == MD5_BLOCK_SIZE) {
            transform(context->buf, context->in);
            pending = 0;
        }
    }
}

void MD5Final(uint8_t digest[MD5_DIGEST_SIZE], MD5Context* context)
{
    uint8_t length[LENGTH_FIELD_SIZE];
    /* Saved before padding, because the MD5Update calls below count the padding bytes too. */
    put_le32(&length[0], context->bits[0]);
    put_le32(&length[4], context->bits[1]);

    /* Pad with 0x80 and zeros to 56 bytes modulo 64, then append the bit length. */
    uint8_t pad = PADDING_START;
    /* At least one byte is always added: a 3-byte message gets 53, a 56-byte message a full 64.
       The eight length bytes then complete the last block, so nothing stays pending. */
    do {
        MD5Update(context, &pad, 1);
        pad = 0;
    } while ((context->bits[0] >> 3) % MD5_BLOCK_SIZE != MD5_BLOCK_SIZE - LENGTH_FIELD_SIZE);
    MD5Update(context, length, sizeof(length));

    for (int i = 0; i < 4; ++i) {
        put_le32(&digest[4 * i], context->buf[i]);
    }
}
