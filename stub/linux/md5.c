/* MD5 (RFC 1321) for the Linux build; on the chips the ROM computes it. */
#include "platform.h"

typedef struct {
    uint32_t state[4];
    uint32_t count; /* bytes so far; the stub never digests 4 GiB */
    uint32_t filled;
    uint8_t block[64];
} md5_t;

_Static_assert(sizeof(md5_t) <= sizeof(platform_md5_t), "platform_md5_t too small");

enum { BLOCK_SIZE = 64, LENGTH_OFFSET = 56 };

static const uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

static const uint8_t SHIFTS[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

static uint32_t rotate_left(uint32_t x, uint32_t n)
{
    return x << n | x >> (32 - n);
}

static void transform(md5_t *md5)
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        const uint8_t *p = md5->block + 4 * i;
        m[i] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    }
    uint32_t a = md5->state[0], b = md5->state[1], c = md5->state[2], d = md5->state[3];
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        uint32_t f;
        int g;
        if (round == 0) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (round == 1) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (round == 2) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t next = b + rotate_left(a + f + K[i] + m[g], SHIFTS[round * 4 + i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    md5->state[0] += a;
    md5->state[1] += b;
    md5->state[2] += c;
    md5->state[3] += d;
}

void platform_md5_start(platform_md5_t *context)
{
    md5_t *md5 = (md5_t *)context;
    md5->state[0] = 0x67452301;
    md5->state[1] = 0xefcdab89;
    md5->state[2] = 0x98badcfe;
    md5->state[3] = 0x10325476;
    md5->count = 0;
    md5->filled = 0;
}

void platform_md5_update(platform_md5_t *context, const uint8_t *data, uint32_t size)
{
    md5_t *md5 = (md5_t *)context;
    for (uint32_t i = 0; i < size; ++i) {
        md5->block[md5->filled++] = data[i];
        if (md5->filled == BLOCK_SIZE) {
            transform(md5);
            md5->filled = 0;
        }
    }
    md5->count += size;
}

void platform_md5_finish(platform_md5_t *context, uint8_t digest[16])
{
    md5_t *md5 = (md5_t *)context;
    uint32_t bits_low = md5->count << 3;
    uint32_t bits_high = md5->count >> 29;
    uint8_t pad = 0x80;
    do {
        platform_md5_update(context, &pad, 1);
        pad = 0;
    } while (md5->filled != LENGTH_OFFSET);
    uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = (uint8_t)(bits_low >> (8 * i));
        length[4 + i] = (uint8_t)(bits_high >> (8 * i));
    }
    platform_md5_update(context, length, sizeof length);
    for (int i = 0; i < 16; ++i) {
        digest[i] = (uint8_t)(md5->state[i / 4] >> (8 * (i % 4)));
    }
}
