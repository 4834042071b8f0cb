/* The Linux layer's own inflater against the ROM inflater's contract, on zlib streams made by
 * the reference library: every result code, resumption after each input byte, a small circular
 * output buffer that wraps, and the parameter checks. */
#include "check.h"
#include "platform.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

enum {
    TEXT_SIZE = 90,
    ROOM = 0x8000,
    SMALL = 64,
    FLAGS = INFLATE_PARSE_ZLIB_HEADER | INFLATE_COMPUTE_ADLER32,
};

/* "hello hello hello hello world\n" three times, compressed at level 9 (fixed codes, matches
 * 6 and 30 bytes back). */
static const uint8_t TEXT_STREAM[] = {0x78, 0xda, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8,
                                      0xc0, 0x20, 0xcb, 0xf3, 0x8b, 0x72, 0x52, 0xb8, 0x32,
                                      0x28, 0x90, 0x05, 0x00, 0xea, 0xa6, 0x21, 0x07};
/* "stored!" at level 0: a stored block. */
static const uint8_t STORED_STREAM[] = {0x78, 0x01, 0x01, 0x07, 0x00, 0xf8, 0xff, 0x73, 0x74,
                                        0x6f, 0x72, 0x65, 0x64, 0x21, 0x0b, 0xef, 0x02, 0xb3};

static platform_inflater_t s_inflater;
static uint8_t s_buffer[ROOM];
static uint8_t s_stream[sizeof TEXT_STREAM];

static uint8_t text(uint32_t at)
{
    static const char line[] = "hello hello hello hello world\n";
    return (uint8_t)line[at % (sizeof line - 1)];
}

/* Inflates `stream` whole into a buffer of `room` bytes: returns the result and the bytes. */
static int inflate_whole(const uint8_t *stream, uint32_t size, uint32_t room, size_t *made)
{
    s_inflater.state = 0;
    size_t in_size = size;
    *made = room;
    return platform_inflate(&s_inflater, stream, &in_size, s_buffer, s_buffer, made, FLAGS);
}

static void whole_streams(void)
{
    size_t made;
    CHECK_EQ(inflate_whole(TEXT_STREAM, sizeof TEXT_STREAM, ROOM, &made), INFLATE_DONE);
    CHECK_EQ(made, TEXT_SIZE);
    for (uint32_t i = 0; i < TEXT_SIZE; ++i) {
        CHECK_EQ(s_buffer[i], text(i));
    }
    CHECK_EQ(inflate_whole(STORED_STREAM, sizeof STORED_STREAM, ROOM, &made), INFLATE_DONE);
    CHECK_EQ(made, 7);
    CHECK_EQ(s_buffer[0], 's');
    CHECK_EQ(s_buffer[6], '!');
}

/* One input byte per call: every call but the last needs more input and takes its byte. */
static void byte_by_byte(void)
{
    s_inflater.state = 0;
    uint32_t out = 0;
    int result = INFLATE_NEEDS_MORE_INPUT;
    for (uint32_t i = 0; i < sizeof TEXT_STREAM; ++i) {
        size_t in_size = 1, out_size = ROOM - out;
        uint32_t flags = i + 1 < sizeof TEXT_STREAM ? FLAGS | INFLATE_HAS_MORE_INPUT : FLAGS;
        result = platform_inflate(&s_inflater, TEXT_STREAM + i, &in_size, s_buffer, s_buffer + out,
                                  &out_size, flags);
        CHECK_EQ(in_size, 1);
        out += (uint32_t)out_size;
        if (i + 1 < sizeof TEXT_STREAM) {
            CHECK_EQ(result, INFLATE_NEEDS_MORE_INPUT);
        }
    }
    CHECK_EQ(result, INFLATE_DONE);
    CHECK_EQ(out, TEXT_SIZE);
}

/* A 64-byte circular buffer: the inflater stops when it is full and goes on at its start. */
static void small_dictionary(void)
{
    s_inflater.state = 0;
    const uint8_t *in = TEXT_STREAM;
    size_t left = sizeof TEXT_STREAM;
    uint32_t out = 0, total = 0, stops = 0;
    int result;
    do {
        size_t in_size = left, out_size = SMALL - out;
        result =
            platform_inflate(&s_inflater, in, &in_size, s_buffer, s_buffer + out, &out_size, FLAGS);
        for (uint32_t i = 0; i < out_size; ++i) {
            CHECK_EQ(s_buffer[out + i], text(total + i));
        }
        in += in_size;
        left -= in_size;
        total += (uint32_t)out_size;
        out = (out + (uint32_t)out_size) % SMALL;
        stops += result == INFLATE_HAS_MORE_OUTPUT;
    } while (result == INFLATE_HAS_MORE_OUTPUT);
    CHECK_EQ(result, INFLATE_DONE);
    CHECK_EQ(total, TEXT_SIZE);
    CHECK_EQ(stops, 1);
}

static void failures(void)
{
    static const struct {
        const char *name;
        uint32_t at;  /* byte changed */
        uint8_t flip; /* XORed into it */
        uint32_t size;
        uint32_t room;
        int result;
    } cases[] = {
        {"checksum of another stream", sizeof TEXT_STREAM - 1, 0x01, sizeof TEXT_STREAM, ROOM,
         INFLATE_ADLER32_MISMATCH},
        {"not a zlib header", 1, 0x01, sizeof TEXT_STREAM, ROOM, INFLATE_FAILED},
        {"block type 3", 2, 0x04, sizeof TEXT_STREAM, ROOM, INFLATE_FAILED},
        {"input ends inside the stream", 0, 0, 10, ROOM, INFLATE_FAILED},
        {"buffer not a power of two", 0, 0, sizeof TEXT_STREAM, 48, INFLATE_BAD_PARAM},
    };
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        check_print(cases[i].name);
        check_print("\n");
        for (uint32_t j = 0; j < sizeof TEXT_STREAM; ++j) {
            s_stream[j] = TEXT_STREAM[j];
        }
        s_stream[cases[i].at] ^= cases[i].flip;
        size_t made;
        CHECK_EQ(inflate_whole(s_stream, cases[i].size, cases[i].room, &made), cases[i].result);
        /* A failed stream stays failed; bad parameters leave the state alone. */
        size_t in_size = sizeof TEXT_STREAM, out_size = ROOM;
        int again = platform_inflate(&s_inflater, TEXT_STREAM, &in_size, s_buffer, s_buffer,
                                     &out_size, FLAGS);
        CHECK_EQ(again < INFLATE_DONE, cases[i].result != INFLATE_BAD_PARAM);
    }
}

int main(void)
{
    whole_streams();
    byte_by_byte();
    small_dictionary();
    failures();
    return CHECK_RESULT();
}
