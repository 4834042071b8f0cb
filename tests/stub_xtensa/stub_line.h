/* A line for the protocol library to an Xtensa stub under qemu: a stand-in ROM answers the
 * connection (SYNC, security information, RAM load) and keeps what is loaded; MEM_END with an
 * entry point starts the stub program, and from then on the bytes go through pipes to it. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

enum { STUB_LINE_SEGMENTS = 2, STUB_LINE_SEGMENT_MAX = 8192 };

/** One RAM load the stand-in ROM received. */
typedef struct {
    uint32_t address;
    uint32_t size;
    uint8_t data[STUB_LINE_SEGMENT_MAX];
} stub_line_segment_t;

/** Names the program to start at MEM_END (argv, ending with a null pointer). */
void stub_line_set_program(char *const argv[]);

/** The RAM loads so far, at most STUB_LINE_SEGMENTS. */
const stub_line_segment_t *stub_line_segments(uint32_t *count);

/** The entry point the last MEM_END named. */
uint32_t stub_line_entry(void);

/** Ends the stub program by closing its input and returns its exit status (-1 if it did not
 *  exit normally or never started). */
int stub_line_finish(void);
