/* SLIP framing on the line: 0xC0 delimits frames, 0xDB escapes 0xC0 and 0xDB. */
#pragma once

#include <stdint.h>

typedef enum {
    SLIP_FRAME = 0,      /* a complete frame */
    SLIP_TOO_LONG = 1,   /* longer than the buffer; the rest was dropped */
    SLIP_BAD_ESCAPE = 2, /* 0xDB followed by something other than 0xDC or 0xDD */
} slip_result_t;

/** Waits for the next non-empty frame and stores it decoded, at most `capacity` bytes. */
slip_result_t slip_receive(uint8_t *buffer, uint32_t capacity, uint32_t *length);

/** Writes the frame delimiter. */
void slip_delimiter(void);

/** Writes frame body bytes, escaped. */
void slip_write(const uint8_t *data, uint32_t size);

/** Writes a whole frame: delimiter, body, delimiter, then flushes the line. */
void slip_send_frame(const uint8_t *data, uint32_t size);
