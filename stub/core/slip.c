/*
 * Decodes frames from the line and encodes them onto it, escaping so that the delimiter value
 * never occurs inside a body. Reception blocks on the line, and a rejected frame is consumed up to
 * its closing delimiter.
 */
#include "slip.h"

#include "platform.h"
#include "wire_format.h"

static void drop_rest_of_frame(void)
{
    while (platform_line_read() != SLIP_END) {
    }
}

slip_result_t slip_receive(uint8_t *buffer, uint32_t capacity, uint32_t *length)
{
    uint8_t byte;
    /* Skips everything up to a delimiter. The previous frame's closing one is already consumed, so
       each frame needs its own opening delimiter. */
    while (platform_line_read() != SLIP_END) {
    }
    do {
        byte = platform_line_read();
    } while (byte == SLIP_END);

    uint32_t stored = 0;
    for (;;) {
        if (byte == SLIP_END) {
            *length = stored;
            return SLIP_FRAME;
        }
        if (byte == SLIP_ESC) {
            byte = platform_line_read();
            if (byte == SLIP_ESC_END) {
                byte = SLIP_END;
            } else if (byte == SLIP_ESC_ESC) {
                byte = SLIP_ESC;
            } else {
                /* A delimiter right after the escape has already ended the frame; dropping more
                   would swallow the next one. */
                if (byte != SLIP_END) {
                    drop_rest_of_frame();
                }
                return SLIP_BAD_ESCAPE;
            }
        }
        /* Checked only when another byte arrives, so a frame of exactly `capacity` bytes is
           accepted. `length` is not set on failure. */
        if (stored == capacity) {
            drop_rest_of_frame();
            return SLIP_TOO_LONG;
        }
        buffer[stored++] = byte;
        byte = platform_line_read();
    }
}

void slip_delimiter(void)
{
    platform_line_write(SLIP_END);
}

void slip_write(const uint8_t *data, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i) {
        uint8_t byte = data[i];
        if (byte == SLIP_END || byte == SLIP_ESC) {
            platform_line_write(SLIP_ESC);
            byte = byte == SLIP_END ? SLIP_ESC_END : SLIP_ESC_ESC;
        }
        platform_line_write(byte);
    }
}

void slip_send_frame(const uint8_t *data, uint32_t size)
{
    slip_delimiter();
    slip_write(data, size);
    slip_delimiter();
    platform_line_flush();
}
