/* The command core's calls into the chip's ROM inflater, linked as the RISC-V layout links them
 * (platform_inflate is tinfl_decompress), against a recording fake that follows a script: the
 * state's first word 0 at a stream's start, the flags, the 32 KiB circular dictionary, and
 * every result handled; the flash (a RAM array) must hold exactly what the fake yielded. */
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
    MAX_STEPS = 4,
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

static void start(uint32_t size, const step_t *steps, uint32_t count)
{
    for (uint32_t i = 0; i < FLASH_BYTES; ++i) {
        s_flash[i] = 0xFF;
    }
    for (uint32_t i = 0; i < count; ++i) {
        s_script[i].take = steps[i].take;
        s_script[i].make = steps[i].make;
        s_script[i].result = steps[i].result;
    }
    s_steps = count;
    s_calls = 0;
    s_made = 0;
    inflate_write_start(ADDRESS, size);
}

/* Bytes written at ADDRESS: the pattern for `size`, then erased flash to the end. */
static bool flash_holds(uint32_t size)
{
    for (uint32_t at = 0; at < FLASH_BYTES; ++at) {
        uint8_t want = at >= ADDRESS && at < ADDRESS + size ? pattern(at - ADDRESS) : 0xFF;
        if (s_flash[at] != want) {
            check_print("flash differs at ");
            check_print_hex(at);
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
    start(size, steps, 3);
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

    /* A new stream starts the ROM's state afresh. */
    static const step_t again[] = {{50, 8, INFLATE_DONE}};
    start(8, again, 1);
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
        start(cases[i].size, &step, 1);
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

int main(void)
{
    stream_across_the_dictionary();
    results();
    return CHECK_RESULT();
}
