/*
 * Computes an MD5 digest in one call: the input is copied, padded to whole 64-byte blocks and
 * folded block by block into four state words, which are then written out as 16 bytes. Words are
 * read and written byte by byte in little-endian order, so the result does not depend on the
 * host's byte order.
 */
#include "md5.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace vchip {

namespace {

constexpr std::uint32_t s_shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must be 1 to 31, as a shift by 32 would be undefined; the shift table holds 4 to 23.
std::uint32_t rotl(std::uint32_t x, std::uint32_t n) { return (x << n) | (x >> (32 - n)); }

// Derives the step's constant as the integer part of 2^32 times |sin(i + 1)|, with i + 1 in
// radians. Step 0 gives 0xD76AA478.
std::uint32_t sine_constant(int i) {
    return static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
}

void process_block(std::uint32_t state[4], const std::uint8_t *block) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16 |
               static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        // Each group of 16 steps has its own mixing function and its own order of the message
        // words. Step 16 takes word (5 * 16 + 1) % 16 = 1, step 17 word 6.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        std::uint32_t next = b + rotl(a + f + sine_constant(i) + m[g], s_shift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the state before it, so each block depends on all earlier
    // ones and the blocks must be processed in order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

Md5Digest md5(const std::uint8_t *data, std::size_t size) {
    std::uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    std::vector<std::uint8_t> message(data, data + size);
    message.push_back(0x80);
    // Stopping at 56 leaves 8 bytes for the length. A 56-byte message already holds 57 bytes with
    // the 0x80, so it is padded to 120 and takes two blocks.
    while (message.size() % 64 != 56)
        message.push_back(0);
    // The length counts the input's bits without the padding, lowest byte first.
    std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i)
        message.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    for (std::size_t off = 0; off < message.size(); off += 64)
        process_block(state, &message[off]);
    Md5Digest digest;
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (8 * (i % 4)));
    return digest;
}

} // namespace vchip
