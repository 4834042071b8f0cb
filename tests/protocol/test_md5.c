/* MD5 against the test suite of RFC 1321, whole and fed in uneven pieces. */
#include "check.h"
#include "wire_md5.h"

#include <stdio.h>
#include <string.h>

/* Feeds known messages to the MD5 code in pieces of a given size and compares the digests as
   lower-case hex text. For each vector rfc_vectors runs init, updates and final on a fresh
   context, and hex turns the result into a string for strcmp. */
static void hex(const uint8_t digest[MD5_DIGEST_SIZE], char out[2 * MD5_DIGEST_SIZE + 1]) {
    for (int i = 0; i < MD5_DIGEST_SIZE; ++i) {
        /* Size 3 leaves room for two digits and the terminator, which the next round overwrites. */
        snprintf(&out[2 * i], 3, "%02x", digest[i]);
    }
}

static const struct {
    const char *message;
    const char *digest;
} VECTORS[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

static void rfc_vectors(size_t piece) {
    for (size_t i = 0; i < sizeof(VECTORS) / sizeof(VECTORS[0]); ++i) {
        const uint8_t *message = (const uint8_t *)VECTORS[i].message;
        const size_t length = strlen(VECTORS[i].message);
        MD5Context context;
        MD5Init(&context);
        for (size_t done = 0; done < length; done += piece) {
            /* The last piece is cut to the rest: 80 bytes in sevens end with 3. The empty message
               gets no update at all. */
            MD5Update(&context, &message[done], length - done < piece ? length - done : piece);
        }
        uint8_t digest[MD5_DIGEST_SIZE];
        MD5Final(digest, &context);
        char text[2 * MD5_DIGEST_SIZE + 1];
        hex(digest, text);
        if (strcmp(text, VECTORS[i].digest) != 0) {
            fprintf(stderr, "MD5(\"%s\") in pieces of %zu: %s\n", VECTORS[i].message, piece, text);
        }
        CHECK(strcmp(text, VECTORS[i].digest) == 0);
    }
}

int main(void) {
    rfc_vectors(1000);
    /* Single bytes, then sevens, which do not divide the 64-byte block, so the tenth piece crosses
       its boundary. */
    rfc_vectors(1);
    rfc_vectors(7);
    return CHECK_RESULT();
}
