/* The command core's calls into the chip's ROM inflater, linked as the RISC-V layout links them
 * (platform_inflate is tinfl_decompress), against a recording fake that follows a script: the
 * state's first word 0 at a stream's start, the flags, the 32 KiB circular dictionary, and
 * every result handled; the flash (a RAM array) must hold exactly what the fake yielded, and
 * each of its pages is counted as it is programmed. */
#include "check.h"
#include "flash_access.h"
#include "inflate_write.h"
#include "platform.h"
#include "stub_protocol.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

enum {
    FLASH_BYTES = 0x10000,
    PAGE = 256,
    MAX_STEPS = 8,
    MAX_CALLS = 8,
    DICTIONARY = 0x8000,
    ADDRESS = 0x1000,
    MORE = INFLATE_PARSE_ZLIB_HEADER | INFLATE_COMPUTE_ADLER32 | INFLATE_HAS_MORE_INPUT,
    LAST = INFLATE_PARSE_ZLIB_HEADER | INFLATE_COMPUTE_ADLER32,
};

typedef struct {
    uint32_t take, make;
    int result;
} step_t;

typedef struct {
    uint32_t state, flags, in_size, out_offset, out_size, dictionary;
} call_t;

static uint8_t s_flash[FLASH_BYTES];
static uint8_t s_programs[FLASH_BYTES / PAGE]; /* page program operations per page */
static step_t s_script[MAX_STEPS];
static uint32_t s_steps, s_calls;
static call_t s_log[MAX_CALLS];
static uint32_t s_made; /* bytes yielded so far: the pattern's position */

static uint8_t pattern(uint32_t at)
{
    return (uint8_t)(at * 7 + (at >> 8));
}

int tinfl_decompress(platform_inflater_t *r, const uint8_t *in, size_t *in_size, uint8_t *out_start,
                     uint8_t *out_next, size_t *out_size, uint32_t flags)
{
    (void)in;
    static const step_t beyond_the_script = {0, 0, INFLATE_FAILED};
    if (s_calls < MAX_CALLS) { /* field by field: no library for struct copies here */
        call_t *call = &s_log[s_calls];
        call->state = r->state;
        call->flags = flags;
        call->in_size = (uint32_t)*in_size;
        call->out_offset = (uint32_t)(out_next - out_start);
        call->out_size = (uint32_t)*out_size;
        call->dictionary = call->out_offset + call->out_size;
    }
    const step_t *step = s_calls < s_steps ? &s_script[s_calls] : &beyond_the_script;
    ++s_calls;
    r->state = 0x55; /* the ROM keeps its own state there */
    for (uint32_t i = 0; i < step->make && i < *out_size; ++i) {
        out_next[i] = pattern(s_made++);
    }
    *in_size = step->take;
    *out_size = step->make;
    return step->result;
}

int platform_flash_unlock(void)
{
    return PLATFORM_OK;
}

int platform_flash_erase_chip(void)
{
    return PLATFORM_OK;
}

int platform_flash_erase_sector(uint32_t sector)
{
    (void)sector;
    return PLATFORM_OK;
}

int platform_flash_erase_block(uint32_t block)
{
    (void)block;
    return PLATFORM_OK;
}

int platform_flash_write(uint32_t address, const uint32_t *data, uint32_t size)
{
    const uint8_t *bytes = (const uint8_t *)data;
    for (uint32_t i = 0; i < size; ++i) {
        s_flash[address + i] &= bytes[i];
    }
    for (uint32_t page = address / PAGE; size != 0 && page <= (address + size - 1) / PAGE; ++page) {
        ++s_programs[page];
    }
    return PLATFORM_OK;
}

int platform_flash_read(uint32_t address, uint32_t *data, uint32_t size)
{
    uint8_t *bytes = (uint8_t *)data;
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = s_flash[address + i];
    }
    return PLATFORM_OK;
}

static void start(uint32_t address, uint32_t size, const step_t *steps, uint32_t count)
{
    for (uint32_t i = 0; i < FLASH_BYTES; ++i) {
        s_flash[i] = 0xFF;
    }
    for (uint32_t i = 0; i < FLASH_BYTES / PAGE; ++i) {
        s_programs[i] = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        s_script[i].take = steps[i].take;
        s_script[i].make = steps[i].make;
        s_script[i].result = steps[i].result;
    }
    s_steps = count;
    s_calls = 0;
    s_made = 0;
    inflate_write_start(address, size);
}

/* Bytes written at `address`: the pattern for `size`, erased flash elsewhere. */
static bool flash_holds_at(uint32_t address, uint32_t size)
{
    for (uint32_t at = 0; at < FLASH_BYTES; ++at) {
        uint8_t want = at >= address && at < address + size ? pattern(at - address) : 0xFF;
        if (s_flash[at] != want) {
            check_print("flash differs at ");
            check_print_hex(at);
            check_print("\n");
            return false;
        }
    }
    return true;
}

static bool flash_holds(uint32_t size)
{
    return flash_holds_at(ADDRESS, size);
}

/* Every page that `size` bytes at `address` touch was programmed once, no other page at all. */
static bool pages_programmed_once(uint32_t address, uint32_t size)
{
    for (uint32_t page = 0; page < FLASH_BYTES / PAGE; ++page) {
        bool touched = page >= address / PAGE && page <= (address + size - 1) / PAGE;
        if (s_programs[page] != (touched ? 1 : 0)) {
            check_print("page programmed a wrong number of times: ");
            check_print_hex(page * PAGE);
            check_print("\n");
            return false;
        }
    }
    return true;
}

/* Two packets; the first fills the dictionary (the ROM asks for more room), the output wraps
 * to its start; the stream ends in the second with a last partial word. */
static void stream_across_the_dictionary(void)
{
    static const uint8_t packet[100];
    static const step_t steps[] = {{60, DICTIONARY, INFLATE_HAS_MORE_OUTPUT},
                                   {40, 1000, INFLATE_NEEDS_MORE_INPUT},
                                   {50, 6235, INFLATE_DONE}};
    const uint32_t size = DICTIONARY + 1000 + 6235; /* not a multiple of 4 */
    start(ADDRESS, size, steps, 3);
    CHECK_EQ(inflate_write_packet(packet, 100, false), RESPONSE_OK);
    CHECK(!inflate_write_done());
    CHECK_EQ(inflate_write_packet(packet, 50, true), RESPONSE_OK);
    CHECK(inflate_write_done());
    CHECK_EQ(s_calls, 3);
    static const call_t want[] = {{0, MORE, 100, 0, DICTIONARY, DICTIONARY},
                                  {0x55, MORE, 40, 0, DICTIONARY, DICTIONARY},
                                  {0x55, LAST, 50, 1000, DICTIONARY - 1000, DICTIONARY}};
    for (uint32_t i = 0; i < 3; ++i) {
        CHECK_EQ(s_log[i].state, want[i].state);
        CHECK_EQ(s_log[i].flags, want[i].flags);
        CHECK_EQ(s_log[i].in_size, want[i].in_size);
        CHECK_EQ(s_log[i].out_offset, want[i].out_offset);
        CHECK_EQ(s_log[i].out_size, want[i].out_size);
        CHECK_EQ(s_log[i].dictionary, want[i].dictionary);
    }
    CHECK(flash_holds(size));
    CHECK(pages_programmed_once(ADDRESS, size));

    /* A new stream starts the ROM's state afresh. */
    static const step_t again[] = {{50, 8, INFLATE_DONE}};
    start(ADDRESS, 8, again, 1);
    CHECK_EQ(inflate_write_packet(packet, 50, true), RESPONSE_OK);
    CHECK_EQ(s_log[0].state, 0);
    CHECK(flash_holds(8));
}

/* A packet whose ROM call ends as `result` after `make` bytes of an announced `size`. */
static void results(void)
{
    static const struct {
        const char *name;
        uint32_t size, take, make;
        int result;
        uint8_t status;
        uint32_t written;
    } cases[] = {
        {"corrupt stream", 100, 20, 8, INFLATE_FAILED, STUB_INFLATE_ERROR, 0},
        {"checksum mismatch", 100, 20, 0, INFLATE_ADLER32_MISMATCH, STUB_INFLATE_ERROR, 0},
        {"bad parameter", 100, 0, 0, INFLATE_BAD_PARAM, STUB_INFLATE_ERROR, 0},
        {"a result the contract does not know", 100, 20, 0, 3, STUB_INFLATE_ERROR, 0},
        {"no progress with input left", 100, 0, 0, INFLATE_NEEDS_MORE_INPUT, STUB_INFLATE_ERROR, 0},
        {"more than announced", 100, 20, 101, INFLATE_DONE, STUB_TOO_MUCH_DATA, 0},
        {"ended short", 100, 20, 96, INFLATE_DONE, STUB_NOT_ENOUGH_DATA, 96},
        {"ended, then more than padding", 96, 19, 96, INFLATE_DONE, STUB_TOO_MUCH_DATA, 96},
        {"ended, then padding", 96, 10, 96, INFLATE_DONE, RESPONSE_OK, 96},
    };
    uint8_t packet[20];
    for (uint32_t i = 0; i < sizeof packet; ++i) {
        packet[i] = i < 10 ? 0x78 : 0xFF; /* 0xFF after the tenth byte: padding */
    }
    packet[19] = 0x00;
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        check_print(cases[i].name);
        check_print("\n");
        step_t step;
        step.take = cases[i].take;
        step.make = cases[i].make;
        step.result = cases[i].result;
        start(ADDRESS, cases[i].size, &step, 1);
        uint32_t size = cases[i].take == 10 ? 19 : sizeof packet;
        CHECK_EQ(inflate_write_packet(packet, size, false), cases[i].status);
        CHECK(flash_holds(cases[i].written));
        if (cases[i].status != RESPONSE_OK) {
            /* The stream cannot go on: a repeat fails alike, without the ROM. */
            CHECK_EQ(inflate_write_packet(packet, size, false), cases[i].status);
            CHECK_EQ(s_calls, 1);
        }
    }
}

/* Packets whose bytes end inside flash pages: the bytes of a page's start wait for its end, so
 * each page is programmed once, with all its bytes, also where the image starts on a word but
 * not a page boundary; the stream's end programs the rest. */
static void pages_split_between_packets(void)
{
    enum { PACKETS = 5 };
    static const uint8_t packet[64];
    static const struct {
        const char *name;
        uint32_t address;
        uint32_t make[PACKETS]; /* bytes each packet yields; the stream ends in the last */
    } cases[] = {
        {"image on a page boundary", ADDRESS, {300, 301, 1, 700, 203}},
        {"image on a word boundary only", ADDRESS + 0x84, {300, 301, 1, 700, 203}},
        {"packets inside one page", ADDRESS + 0x10, {8, 12, 0, 100, 3}},
        {"packets ending on page boundaries", ADDRESS, {256, 512, 0, 256, 256}},
        {"stream ending on a page boundary", ADDRESS + 0x80, {100, 28, 0, 0, 256}},
    };
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        check_print(cases[i].name);
        check_print("\n");
        step_t steps[PACKETS];
        uint32_t size = 0;
        for (uint32_t p = 0; p < PACKETS; ++p) {
            steps[p].take = sizeof packet;
            steps[p].make = cases[i].make[p];
            steps[p].result = p + 1 < PACKETS ? INFLATE_NEEDS_MORE_INPUT : INFLATE_DONE;
            size += cases[i].make[p];
        }
        start(cases[i].address, size, steps, PACKETS);
        for (uint32_t p = 0; p < PACKETS; ++p) {
            CHECK_EQ(inflate_write_packet(packet, sizeof packet, p + 1 == PACKETS), RESPONSE_OK);
        }
        CHECK(inflate_write_done());
        CHECK(flash_holds_at(cases[i].address, size));
        CHECK(pages_programmed_once(cases[i].address, size));
    }
}

int main(void)
{
    stream_across_the_dictionary();
    pages_split_between_packets();
    results();
    return CHECK_RESULT();
}
