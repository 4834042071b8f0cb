/* A small streaming inflater (RFC 1950 zlib wrapper, RFC 1951 deflate) for the Linux build, with
 * the contract of the ROM inflater the chips' layers call: resumable at any input or output
 * boundary, its state in the ROM's state layout (no other memory), output into a circular
 * dictionary. Codes are decoded bit by bit from canonical counts: slow, small and plain. */
#include "platform.h"

/* Values of the inflater's `state`. STEP_START must stay 0, because callers start a stream by
   clearing that field. The steps are cut where input or output can run out, so that a later call
   can re-enter the same step. */
enum {
    STEP_START,
    STEP_HEADER,
    STEP_BLOCK,
    STEP_STORED_LEN,
    STEP_STORED_NLEN,
    STEP_STORED_COPY,
    STEP_DYNAMIC,
    STEP_CODE_LENGTHS,
    STEP_LENGTHS,
    STEP_REPEAT,
    STEP_SYMBOL,
    STEP_LITERAL,
    STEP_LENGTH_EXTRA,
    STEP_DISTANCE,
    STEP_DISTANCE_EXTRA,
    STEP_COPY,
    STEP_ADLER,
    STEP_DONE,
    STEP_FAILED,
};

/* The first three index `tables` and `table_sizes`. The two negative values cannot be confused
   with a decoded symbol. */
enum {
    LITLEN = 0,
    DISTANCE = 1,
    CODE_LENGTH = 2,
    MAX_BITS = 15,
    END_OF_BLOCK = 256,
    CODE_LENGTH_CODES = 19,
    FIXED_LITLEN = 288,
    FIXED_DISTANCE = 30,
    MAX_DISTANCE = 32768,
    ADLER_MOD = 65521,
    NO_SYMBOL = -1,
    BAD_SYMBOL = -2,
};

static const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                         15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                         67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint16_t DISTANCE_BASE[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
/* The order in which a dynamic block sends the lengths of its code-length code. Lengths left off
   at the end stay 0. */
static const uint8_t CODE_LENGTH_ORDER[CODE_LENGTH_CODES] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};

/* One call's input and output. */
typedef struct {
    platform_inflater_t *r;
    const uint8_t *in;
    size_t in_left;
    uint8_t *out;
    size_t position; /* next output byte in the buffer */
    size_t out_left;
    size_t mask; /* circular buffer: its size - 1 */
    /* Not used while decoding; platform_inflate() needs it afterwards to tell a pause from a
       truncated stream. */
    bool more_input;
} call_t;

/* Fills the bit buffer to `n` bits (n <= 16); false when the input has run out. */
static bool need(call_t *c, uint32_t n)
{
    /* Loads only as many bytes as `n` requires, so input after the end of the stream stays with
       the caller. When input runs out, the bits loaded so far remain in the state for the next
       call. */
    while (c->r->num_bits < n) {
        if (c->in_left == 0) {
            return false;
        }
        c->r->bit_buf |= (uint32_t)*c->in++ << c->r->num_bits;
        c->r->num_bits += 8;
        --c->in_left;
    }
    return true;
}

/* Removes the lowest `n` bits; need() must have confirmed them first. With `n` 0 it returns 0,
   which serves symbols that have no extra bits. */
static uint32_t take(call_t *c, uint32_t n)
{
    uint32_t bits = c->r->bit_buf & ((1u << n) - 1);
    c->r->bit_buf >>= n;
    c->r->num_bits -= n;
    return bits;
}

/* Canonical codes from code lengths: counts per length in look_up[0..15], symbols in code
 * order in tree[]. False for an over-subscribed set. */
static bool build(platform_huff_table_t *table, const uint8_t *lengths, uint32_t count)
{
    int16_t *counts = table->look_up;
    int16_t offsets[MAX_BITS + 1];
    for (uint32_t len = 0; len <= MAX_BITS; ++len) {
        counts[len] = 0;
    }
    for (uint32_t symbol = 0; symbol < count; ++symbol) {
        ++counts[lengths[symbol]];
    }
    /* `left` is the number of codes still free at each length. Lengths 1, 1, 1 give 2 - 3 = -1 and
       fail; lengths 1, 2, 2 end at 0. An incomplete set passes, and decode() rejects its unused
       codes. */
    int32_t left = 1;
    for (uint32_t len = 1; len <= MAX_BITS; ++len) {
        left = left * 2 - counts[len];
        if (left < 0) {
            return false;
        }
    }
    /* Each offset is where the symbols of that length begin in tree[]. Lengths {2, 1, 2} for
       symbols 0 to 2 give offsets 0 and 1 and the tree {1, 0, 2}. Symbols of length 0 get no
       place. */
    offsets[1] = 0;
    for (uint32_t len = 1; len < MAX_BITS; ++len) {
        offsets[len + 1] = (int16_t)(offsets[len] + counts[len]);
    }
    for (uint32_t symbol = 0; symbol < count; ++symbol) {
        if (lengths[symbol] != 0) {
            table->tree[offsets[lengths[symbol]]++] = (int16_t)symbol;
        }
    }
    return true;
}

/* Decodes one symbol bit by bit, resumable: the code so far and its length in zhdr0, the first
 * code of that length and its index in zhdr1. */
static int decode(call_t *c, const platform_huff_table_t *table)
{
    platform_inflater_t *r = c->r;
    /* Each value fits in 16 bits, because a paused code has at most 14 bits. */
    uint32_t code = r->zhdr0 & 0xFFFF, len = r->zhdr0 >> 16;
    uint32_t first = r->zhdr1 & 0xFFFF, index = r->zhdr1 >> 16;
    int symbol = BAD_SYMBOL;
    while (len < MAX_BITS) {
        if (!need(c, 1)) {
            symbol = NO_SYMBOL;
            break;
        }
        /* Huffman codes arrive with their top bit first, unlike the other fields, so each new bit
           goes in at the bottom. */
        code |= take(c, 1);
        ++len;
        uint32_t count = (uint32_t)table->look_up[len];
        /* With the tree {1, 0, 2} and bits 1, 1: after one bit, code 1 is not below count 1, so
           index becomes 1 and first 2. After two bits the code is 3, and 3 - 2 = 1 selects
           tree[2], symbol 2. */
        if (code - first < count) {
            symbol = table->tree[index + code - first];
            break;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    /* Only a pause keeps the progress. A finished or invalid code clears it, so that the next
       decode starts from nothing. */
    if (symbol == NO_SYMBOL) {
        r->zhdr0 = code | len << 16;
        r->zhdr1 = first | index << 16;
    } else {
        r->zhdr0 = 0;
        r->zhdr1 = 0;
    }
    return symbol;
}

/* Stores one output byte and updates the running checksum; the caller must have checked
   `out_left`. */
static void emit(call_t *c, uint8_t byte)
{
    platform_inflater_t *r = c->r;
    c->out[c->position] = byte;
    c->position = (c->position + 1) & c->mask;
    --c->out_left;
    /* Counts from the start of the stream and does not wrap with the buffer, so distances can be
       checked against it. */
    ++r->dist_from_out_buf_start;
    /* Both sums stay below twice ADLER_MOD, so one subtraction replaces a remainder. */
    uint32_t a = (r->check_adler32 & 0xFFFF) + byte;
    if (a >= ADLER_MOD) {
        a -= ADLER_MOD;
    }
    uint32_t b = (r->check_adler32 >> 16) + a;
    if (b >= ADLER_MOD) {
        b -= ADLER_MOD;
    }
    r->check_adler32 = a | b << 16;
}

/* Builds the tables of a fixed-code block. It may use `len_codes` as scratch, since such a block
   sends no lengths of its own. */
static void fixed_tables(platform_inflater_t *r)
{
    uint8_t *lengths = r->len_codes;
    for (uint32_t symbol = 0; symbol < FIXED_LITLEN; ++symbol) {
        lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    }
    build(&r->tables[LITLEN], lengths, FIXED_LITLEN);
    /* Only 30 of the 32 five-bit codes get a symbol; the other two make decode() return
       BAD_SYMBOL. */
    for (uint32_t symbol = 0; symbol < FIXED_DISTANCE; ++symbol) {
        lengths[symbol] = 5;
    }
    build(&r->tables[DISTANCE], lengths, FIXED_DISTANCE);
}

/* Runs the steps until the stream ends, fails, or input or output runs out. */
static int run(call_t *c, uint32_t flags)
{
    platform_inflater_t *r = c->r;
    /* A `break` goes on with the next step and a `return` hands control back. As `state` changes
       only when a step is complete, the next call resumes where this one stopped. */
    for (;;) {
        switch (r->state) {
        case STEP_START:
            r->check_adler32 = 1;
            r->dist_from_out_buf_start = 0;
            /* zhdr0 and zhdr1 hold decode()'s progress here, so they must start at 0. */
            r->bit_buf = r->num_bits = r->zhdr0 = r->zhdr1 = 0;
            r->state = flags & INFLATE_PARSE_ZLIB_HEADER ? STEP_HEADER : STEP_BLOCK;
            break;
        case STEP_HEADER: {
            /* Waits for both bytes before taking either, so a pause cannot split the header. */
            if (!need(c, 16)) {
                return INFLATE_NEEDS_MORE_INPUT;
            }
            uint32_t cmf = take(c, 8), flg = take(c, 8);
            uint32_t check = cmf << 8 | flg; /* a multiple of 31 (no remainder routine here) */
            /* For example 0x78 and 0x9C give 30876 = 31 * 996, which leaves 0. */
            while (check >= 31) {
                check -= 31;
            }
            if (check != 0 || (cmf & 0xF) != 8 || cmf >> 4 > 7 || flg & 0x20) {
                return INFLATE_FAILED; /* not deflate, a window over 32 KiB, or a preset dictionary
                                        */
            }
            r->state = STEP_BLOCK;
            break;
        }
        case STEP_BLOCK:
            if (!need(c, 3)) {
                return INFLATE_NEEDS_MORE_INPUT;
            }
            r->final = take(c, 1);
            r->type = take(c, 2);
            if (r->type == 0) {
                /* A stored block continues at a byte boundary. Bits are loaded in whole bytes, so
                   the remainder is what is left of the current byte. */
                take(c, r->num_bits % 8);
                r->state = STEP_STORED_LEN;
            } else if (r->type == 1) {
                fixed_tables(r);
                r->state = STEP_SYMBOL;
            } else if (r->type == 2) {
                r->state = STEP_DYNAMIC;
            } else {
                return INFLATE_FAILED;
            }
            break;
        case STEP_STORED_LEN:
            if (!need(c, 16)) {
                return INFLATE_NEEDS_MORE_INPUT;
            }
            r->counter = take(c, 16);
            r->state = STEP_STORED_NLEN;
            break;
        case STEP_STORED_NLEN:
            if (!need(c, 16)) {
                return INFLATE_NEEDS_MORE_INPUT;
            }
            /* The second length field is the complement of the first: 0x0005 must be followed by
               0xFFFA. */
            if ((take(c, 16) ^ 0xFFFF) != r->counter) {
                return INFLATE_FAILED;
            }
            r->state = STEP_STORED_COPY;
            break;
        case STEP_STORED_COPY:
            /* `counter` goes down only after a byte was emitted, so a pause neither loses nor
               repeats one. */
            for (; r->counter > 0; --r->counter) {
                if (c->out_left == 0) {
                    return INFLATE_HAS_MORE_OUTPUT;
                }
                if (!need(c, 8)) {
                    return INFLATE_NEEDS_MORE_INPUT;
                }
                emit(c, (uint8_t)take(c, 8));
            }
            r->state = r->final ? STEP_ADLER : STEP_BLOCK;
            break;
        case STEP_DYNAMIC:
            if (!need(c, 14)) {
                return INFLATE_NEEDS_MORE_INPUT;
            }
            r->table_sizes[LITLEN] = take(c, 5) + 257;
            r->table_sizes[DISTANCE] = take(c, 5) + 1;
            r->table_sizes[CODE_LENGTH] = take(c, 4) + 4;
            /* The fields could yield up to 288 and 32, but the base and extra tables cover no more
               than 286 and 30. */
            if (r->table_sizes[LITLEN] > 286 || r->table_sizes[DISTANCE] > 30) {
                return INFLATE_FAILED;
            }
            for (uint32_t i = 0; i < CODE_LENGTH_CODES; ++i) {
                r->len_codes[i] = 0;
            }
            r->counter = 0;
            r->state = STEP_CODE_LENGTHS;
            break;
        case STEP_CODE_LENGTHS:
            for (; r->counter < r->table_sizes[CODE_LENGTH]; ++r->counter) {
                if (!need(c, 3)) {
                    return INFLATE_NEEDS_MORE_INPUT;
                }
                r->len_codes[CODE_LENGTH_ORDER[r->counter]] = (uint8_t)take(c, 3);
            }
            if (!build(&r->tables[CODE_LENGTH], r->len_codes, CODE_LENGTH_CODES)) {
                return INFLATE_FAILED;
            }
            r->counter = 0;
            r->state = STEP_LENGTHS;
            break;
        case STEP_LENGTHS: {
            /* Both alphabets' lengths form one sequence, so a repeat may run from the first into
               the second. */
            uint32_t total = r->table_sizes[LITLEN] + r->table_sizes[DISTANCE];
            while (r->counter < total) {
                int symbol = decode(c, &r->tables[CODE_LENGTH]);
                if (symbol == NO_SYMBOL) {
                    return INFLATE_NEEDS_MORE_INPUT;
                }
                if (symbol < 0) {
                    return INFLATE_FAILED;
                }
                if (symbol < 16) {
                    r->len_codes[r->counter++] = (uint8_t)symbol;
                } else {
                    if (symbol == 16 && r->counter == 0) {
                        return INFLATE_FAILED;
                    }
                    /* Keeps the symbol in the state, because its extra bits may arrive only with
                       the next call. */
                    r->num_extra = (uint32_t)symbol;
                    r->state = STEP_REPEAT;
                    break;
                }
            }
            /* The `break` above leaves only the while loop, so this test is needed to leave the
               step before the tables are built from incomplete lengths. */
            if (r->state == STEP_REPEAT) {
                break;
            }
            uint32_t litlen = r->table_sizes[LITLEN];
            /* Without a code for END_OF_BLOCK the block could never end. */
            if (r->len_codes[END_OF_BLOCK] == 0 ||
                !build(&r->tables[LITLEN], r->len_codes, litlen) ||
                !build(&r->tables[DISTANCE], r->len_codes + litlen, r->table_sizes[DISTANCE])) {
                return INFLATE_FAILED;
            }
            r->state = STEP_SYMBOL;
            break;
        }
        case STEP_REPEAT: {
            uint32_t bits = r->num_extra == 16 ? 2 : r->num_extra == 17 ? 3 : 7;
            if (!need(c, bits)) {
                return INFLATE_NEEDS_MORE_INPUT;
            }
            /* Symbol 18 with extra bits of 5 gives 16 zeros; symbol 16 repeats the previous length
               3 to 6 times. */
            uint32_t times = take(c, bits) + (r->num_extra == 18 ? 11 : 3);
            /* `counter` is at least 1 for symbol 16, because STEP_LENGTHS refuses it as the first
               symbol. */
            uint8_t value = r->num_extra == 16 ? r->len_codes[r->counter - 1] : 0;
            /* Checked before anything is stored, so a repeat cannot run past the announced
               lengths. */
            if (r->counter + times > r->table_sizes[LITLEN] + r->table_sizes[DISTANCE]) {
                return INFLATE_FAILED;
            }
            while (times-- > 0) {
                r->len_codes[r->counter++] = value;
            }
            r->state = STEP_LENGTHS;
            break;
        }
        case STEP_SYMBOL: {
            int symbol = decode(c, &r->tables[LITLEN]);
            if (symbol == NO_SYMBOL) {
                return INFLATE_NEEDS_MORE_INPUT;
            }
            /* The fixed code also has symbols 286 and 287, which stand for no length and would
               index past LENGTH_BASE. */
            if (symbol < 0 || symbol > END_OF_BLOCK + 29) {
                return INFLATE_FAILED;
            }
            r->num_extra = (uint32_t)symbol;
            r->state = symbol < END_OF_BLOCK   ? STEP_LITERAL
                       : symbol > END_OF_BLOCK ? STEP_LENGTH_EXTRA
                       : r->final              ? STEP_ADLER
                                               : STEP_BLOCK;
            break;
        }
        case STEP_LITERAL:
            /* A step of its own, so that a literal already decoded waits in `num_extra` when the
               output is full. */
            if (c->out_left == 0) {
                return INFLATE_HAS_MORE_OUTPUT;
            }
            emit(c, (uint8_t)r->num_extra);
            r->state = STEP_SYMBOL;
            break;
        case STEP_LENGTH_EXTRA: {
            uint32_t code = r->num_extra - END_OF_BLOCK - 1;
            if (!need(c, LENGTH_EXTRA[code])) {
                return INFLATE_NEEDS_MORE_INPUT;
            }
            /* Symbol 269 gives code 12: base 19 plus two extra bits, so an extra value of 3 means
               a length of 22. */
            r->counter = LENGTH_BASE[code] + take(c, LENGTH_EXTRA[code]);
            r->state = STEP_DISTANCE;
            break;
        }
        case STEP_DISTANCE: {
            int symbol = decode(c, &r->tables[DISTANCE]);
            if (symbol == NO_SYMBOL) {
                return INFLATE_NEEDS_MORE_INPUT;
            }
            if (symbol < 0 || symbol >= FIXED_DISTANCE) {
                return INFLATE_FAILED;
            }
            r->num_extra = (uint32_t)symbol;
            r->state = STEP_DISTANCE_EXTRA;
            break;
        }
        case STEP_DISTANCE_EXTRA:
            if (!need(c, DISTANCE_EXTRA[r->num_extra])) {
                return INFLATE_NEEDS_MORE_INPUT;
            }
            r->dist = DISTANCE_BASE[r->num_extra] + take(c, DISTANCE_EXTRA[r->num_extra]);
            /* The first test refuses a distance that reaches back before the stream's first byte. */
            if (r->dist > r->dist_from_out_buf_start || r->dist > MAX_DISTANCE ||
                r->dist > c->mask) {
                return INFLATE_FAILED;
            }
            r->state = STEP_COPY;
            break;
        case STEP_COPY:
            for (; r->counter > 0; --r->counter) {
                if (c->out_left == 0) {
                    return INFLATE_HAS_MORE_OUTPUT;
                }
                /* Copying byte by byte lets source and target overlap: distance 1 repeats the last
                   byte. The mask wraps a source before the buffer's start: position 2 and distance
                   5 with mask 0x7FFF read 0x7FFD. */
                emit(c, c->out[(c->position - r->dist) & c->mask]);
            }
            r->state = STEP_SYMBOL;
            break;
        case STEP_ADLER:
            if (!(flags & INFLATE_PARSE_ZLIB_HEADER)) {
                r->state = STEP_DONE;
                break;
            }
            /* Moves to the byte boundary where the checksum starts. When the step is re-entered
               whole bytes have been taken, so this drops nothing more. */
            take(c, r->num_bits % 8);
            for (; r->counter < 4; ++r->counter) {
                if (!need(c, 8)) {
                    return INFLATE_NEEDS_MORE_INPUT;
                }
                /* The stored checksum has its high byte first, unlike the stream's other numbers. */
                r->z_adler32 = r->z_adler32 << 8 | take(c, 8);
            }
            if (r->z_adler32 != r->check_adler32) {
                return INFLATE_ADLER32_MISMATCH;
            }
            r->state = STEP_DONE;
            break;
        case STEP_DONE: return INFLATE_DONE;
        default: return INFLATE_FAILED;
        }
        /* Runs once, on the way into STEP_ADLER. A pause inside that step returns before this
           point, so the checksum bytes collected so far survive. */
        if (r->state == STEP_ADLER) {
            r->counter = 0;
            r->z_adler32 = 0;
        }
    }
}

int platform_inflate(platform_inflater_t *inflater, const uint8_t *in, size_t *in_size,
                     uint8_t *out_start, uint8_t *out_next, size_t *out_size, uint32_t flags)
{
    size_t mask = (size_t)-1;
    if (!(flags & INFLATE_NON_WRAPPING_OUTPUT)) {
        /* The buffer's size is the part before `out_next` plus the room after it, so a wrapping
           caller must pass all the room to the buffer's end. At offset 0x6000 with 0x2000 left,
           the mask is 0x7FFF. */
        mask = (size_t)(out_next - out_start) + *out_size - 1;
    }
    /* Accepts only a power-of-two size, which the masking relies on. The all-ones mask of a flat
       buffer passes, because adding 1 wraps it to 0. */
    if (out_next < out_start || ((mask + 1) & mask) != 0) {
        *in_size = *out_size = 0;
        return INFLATE_BAD_PARAM;
    }
    call_t c = {inflater,
                in,
                *in_size,
                out_start,
                (size_t)(out_next - out_start),
                *out_size,
                mask,
                (flags & INFLATE_HAS_MORE_INPUT) != 0};
    int result = inflater->state == STEP_FAILED ? INFLATE_FAILED : run(&c, flags);
    /* If the caller has announced the end of the input, running out of it means the stream is
       truncated. */
    if (result == INFLATE_NEEDS_MORE_INPUT && !c.more_input) {
        result = INFLATE_FAILED;
    }
    /* Every failure is remembered, so later calls fail too until the caller sets `state` back to
       0. */
    if (result < INFLATE_DONE) {
        inflater->state = STEP_FAILED;
    }
    *in_size -= c.in_left;
    *out_size -= c.out_left;
    return result;
}
