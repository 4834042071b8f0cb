/*
 * Implements the loader's port functions on static arrays instead of a serial line. Tests and the
 * responder push bytes and pauses into a queue, and loader_port_read() takes them out while moving
 * a virtual clock. In the other direction loader_port_write() records the raw bytes, then decodes
 * them into frames; a closing delimiter calls the responder, whose answer is therefore queued
 * before the write returns. All state is shared by the whole process, so a test starts with
 * fake_port_reset() and installs its responder after it. A full queue or record aborts the test
 * program.
 */
#include "fake_port.h"

#include "esp_loader_io.h"

#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    QUEUE_MAX = 1 << 17,
    STREAM_MAX = 1 << 18,
    WRITES_MAX = 1 << 14,
    FRAMES_MAX = 1 << 12,
    DELAYS_MAX = 64,
    LINES_MAX = 32,
    LINE_SIZE = 160,
    DELIMITER = 0xC0,
    ESCAPE = 0xDB,
    /* Queue entries above 0xFF are pauses of (entry - PAUSE_BASE) ms. */
    PAUSE_BASE = 0x100,
};

/* Entries are wider than a byte so that pauses keep their place among the data. Head and tail only
   move forward until a reset, so QUEUE_MAX limits everything queued since then, not just what is
   pending. */
static uint32_t s_queue[QUEUE_MAX];
static size_t s_queue_head;
static size_t s_queue_tail;

static uint8_t s_stream[STREAM_MAX];
static size_t s_stream_size;
static size_t s_write_start[WRITES_MAX];
static size_t s_write_size[WRITES_MAX];
static size_t s_write_count;

static uint8_t s_frames[STREAM_MAX];
static size_t s_frames_size;
/* The element at index s_frame_count belongs to the frame still being written; finished ones lie
   below it. */
static size_t s_frame_start[FRAMES_MAX];
static size_t s_frame_size[FRAMES_MAX];
static size_t s_frame_count;
static bool s_frame_open;
static bool s_frame_escape;

static uint32_t s_now;
static uint32_t s_deadline;
static uint32_t s_delays[DELAYS_MAX];
static size_t s_delay_count;
static char s_lines[LINES_MAX][LINE_SIZE];
static size_t s_line_count;
static int s_enter_bootloader_calls;
static int s_reset_target_calls;
static fake_port_responder_t s_responder;
/* An index in terms of s_write_count, which counts only while s_fail_write_error is not
   ESP_LOADER_SUCCESS. */
static size_t s_fail_write_at;
static esp_loader_error_t s_fail_write_error;

static void fail(const char *what) {
    fprintf(stderr, "fake port: %s\n", what);
    abort();
}

/* Zeroing the counts is enough, since the accessors check them before reading an array. Pointers
   handed out earlier then refer to storage that new records overwrite. */
void fake_port_reset(void) {
    s_queue_head = s_queue_tail = 0;
    s_stream_size = s_write_count = 0;
    s_frames_size = s_frame_count = 0;
    s_frame_open = s_frame_escape = false;
    s_now = s_deadline = 0;
    s_delay_count = s_line_count = 0;
    s_enter_bootloader_calls = s_reset_target_calls = 0;
    s_responder = NULL;
    s_fail_write_error = ESP_LOADER_SUCCESS;
}

void fake_port_fail_write(size_t nth, int error) {
    s_fail_write_at = s_write_count + nth;
    s_fail_write_error = (esp_loader_error_t)error;
}

static void push(uint32_t entry) {
    if (s_queue_tail == QUEUE_MAX) {
        fail("queue full");
    }
    s_queue[s_queue_tail++] = entry;
}

void fake_port_queue(const uint8_t *bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        push(bytes[i]);
    }
}

/* The body bytes 01 C0 DB are queued as C0 01 DB DC DB DD C0, so a delimiter value cannot end the
   frame early. */
void fake_port_queue_frame(const uint8_t *body, size_t size) {
    push(DELIMITER);
    for (size_t i = 0; i < size; ++i) {
        if (body[i] == DELIMITER || body[i] == ESCAPE) {
            push(ESCAPE);
            push(body[i] == DELIMITER ? 0xDC : 0xDD);
        } else {
            push(body[i]);
        }
    }
    push(DELIMITER);
}

void fake_port_queue_answer(uint8_t command, uint32_t value, const uint8_t *data, size_t size,
                            const uint8_t *status, size_t status_size) {
    uint8_t frame[8 + 512 + 4];
    if (size > 512 || status_size > 4) {
        fail("answer too long");
    }
    const size_t body = size + status_size;
    /* The length field covers data and status but not the header, low byte first: 64 data bytes
       and 2 status bytes give 66, sent as 42 00. */
    const uint8_t header[8] = {0x01,
                               command,
                               (uint8_t)body,
                               (uint8_t)(body >> 8),
                               (uint8_t)value,
                               (uint8_t)(value >> 8),
                               (uint8_t)(value >> 16),
                               (uint8_t)(value >> 24)};
    memcpy(frame, header, sizeof(header));
    /* data may be NULL when size is 0, and memcpy must not be given a null pointer even for no
       bytes. */
    if (size > 0) {
        memcpy(&frame[8], data, size);
    }
    memcpy(&frame[8 + size], status, status_size);
    fake_port_queue_frame(frame, 8 + body);
}

void fake_port_queue_ok(uint8_t command, uint32_t value, const uint8_t *data, size_t size) {
    static const uint8_t success[2] = {0, 0};
    fake_port_queue_answer(command, value, data, size, success, sizeof(success));
}

void fake_port_queue_pause(uint32_t ms) { push(PAUSE_BASE + ms); }

void fake_port_set_responder(fake_port_responder_t responder) { s_responder = responder; }

size_t fake_port_pending(void) { return s_queue_tail - s_queue_head; }

static uint32_t remaining(void) { return s_deadline > s_now ? s_deadline - s_now : 0; }

/* The window covers the whole read, so pauses within it add up. With the clock at 100 and a
   timeout of 50, a pause of 30 moves the clock to 130 and reading goes on; a further pause of 40
   would reach 170, so the clock stops at 150 and the read times out. Bytes copied before a
   time-out are gone from the queue. */
esp_loader_error_t loader_port_read(uint8_t *data, uint16_t size, uint32_t timeout) {
    uint32_t deadline = s_now + timeout;
    for (uint16_t i = 0; i < size;) {
        if (s_queue_head == s_queue_tail) {
            s_now = deadline > s_now ? deadline : s_now;
            return ESP_LOADER_ERROR_TIMEOUT;
        }
        const uint32_t entry = s_queue[s_queue_head++];
        if (entry >= PAUSE_BASE) {
            const uint32_t pause = entry - PAUSE_BASE;
            if (s_now + pause > deadline) {
                s_now = deadline;
                return ESP_LOADER_ERROR_TIMEOUT;
            }
            s_now += pause;
            continue;
        }
        data[i++] = (uint8_t)entry;
    }
    return ESP_LOADER_SUCCESS;
}

/* A delimiter both closes the open frame and opens the next, so C0 01 C0 02 C0 yields two frames.
   Nothing is recorded between two adjacent delimiters, which lets frames with their own delimiters
   follow each other without empty ones between them. */
static void record_frame_byte(uint8_t byte) {
    if (byte == DELIMITER) {
        if (s_frame_open && s_frames_size > s_frame_start[s_frame_count]) {
            const size_t start = s_frame_start[s_frame_count];
            /* The count goes up before the responder runs, so the responder already finds this
               frame in the record. */
            s_frame_size[s_frame_count++] = s_frames_size - start;
            if (s_responder != NULL) {
                s_responder(&s_frames[start], s_frames_size - start);
            }
        }
        /* Has to come before the start of the next frame is stored, which would otherwise land
           past the end of the array. */
        if (s_frame_count == FRAMES_MAX) {
            fail("too many frames");
        }
        s_frame_open = true;
        s_frame_escape = false;
        s_frame_start[s_frame_count] = s_frames_size;
        return;
    }
    if (!s_frame_open) {
        return;
    }
    if (s_frame_escape) {
        byte = byte == 0xDC ? DELIMITER : byte == 0xDD ? ESCAPE : byte;
        s_frame_escape = false;
    } else if (byte == ESCAPE) {
        s_frame_escape = true;
        return;
    }
    if (s_frames_size == STREAM_MAX) {
        fail("frame record full");
    }
    s_frames[s_frames_size++] = byte;
}

esp_loader_error_t loader_port_write(const uint8_t *data, uint16_t size, uint32_t timeout) {
    (void)timeout;
    /* The failure happens once and is not counted as a write. With nth 0 the next call fails, and
       a retry has the same index but goes through because the error has been cleared. */
    if (s_fail_write_error != ESP_LOADER_SUCCESS && s_write_count == s_fail_write_at) {
        const esp_loader_error_t error = s_fail_write_error;
        s_fail_write_error = ESP_LOADER_SUCCESS;
        return error;
    }
    if (s_write_count == WRITES_MAX || s_stream_size + size > STREAM_MAX) {
        fail("write record full");
    }
    /* The raw write is recorded in full before its bytes are decoded, so a responder called from
       the loop can look it up. */
    s_write_start[s_write_count] = s_stream_size;
    s_write_size[s_write_count++] = size;
    memcpy(&s_stream[s_stream_size], data, size);
    s_stream_size += size;
    for (uint16_t i = 0; i < size; ++i) {
        record_frame_byte(data[i]);
    }
    return ESP_LOADER_SUCCESS;
}

/* Sets only the deadline that loader_port_remaining_time() measures against; a read gets its own
   window from its timeout argument. */
void loader_port_start_timer(uint32_t ms) { s_deadline = s_now + ms; }

uint32_t loader_port_remaining_time(void) { return remaining(); }

void loader_port_delay_ms(uint32_t ms) {
    /* Past DELAYS_MAX the argument is not kept, but the call is still counted and the clock still
       advances. */
    if (s_delay_count < DELAYS_MAX) {
        s_delays[s_delay_count] = ms;
    }
    ++s_delay_count;
    s_now += ms;
}

void loader_port_enter_bootloader(void) { ++s_enter_bootloader_calls; }

void loader_port_reset_target(void) { ++s_reset_target_calls; }

esp_loader_error_t loader_port_change_transmission_rate(uint32_t baudrate) {
    (void)baudrate;
    return ESP_LOADER_SUCCESS;
}

/* The scripted chip answers only what was written to it, so nothing waits while a request is
 * repeated. */
void loader_port_discard_input(uint32_t quiet_ms) { (void)quiet_ms; }

void loader_port_debug_print(const char *str) {
    if (s_line_count < LINES_MAX) {
        snprintf(s_lines[s_line_count], LINE_SIZE, "%s", str);
    }
    ++s_line_count;
}

size_t fake_port_write_count(void) { return s_write_count; }

const uint8_t *fake_port_write(size_t i, size_t *size) {
    if (i >= s_write_count) {
        *size = 0;
        return NULL;
    }
    *size = s_write_size[i];
    return &s_stream[s_write_start[i]];
}

size_t fake_port_frame_count(void) { return s_frame_count; }

const uint8_t *fake_port_frame(size_t i, size_t *size) {
    if (i >= s_frame_count) {
        *size = 0;
        return NULL;
    }
    *size = s_frame_size[i];
    return &s_frames[s_frame_start[i]];
}

size_t fake_port_frames_with_command(uint8_t command) {
    size_t count = 0;
    for (size_t i = 0; i < s_frame_count; ++i) {
        /* A one-byte frame has no opcode; without the size check the first byte of the next frame
           would be taken for it. */
        if (s_frame_size[i] >= 2 && s_frames[s_frame_start[i] + 1] == command) {
            ++count;
        }
    }
    return count;
}

uint32_t fake_port_now(void) { return s_now; }

size_t fake_port_delay_count(void) { return s_delay_count; }

uint32_t fake_port_delay(size_t i) { return i < s_delay_count && i < DELAYS_MAX ? s_delays[i] : 0; }

size_t fake_port_line_count(void) { return s_line_count; }

const char *fake_port_line(size_t i) { return i < s_line_count && i < LINES_MAX ? s_lines[i] : ""; }

int fake_port_enter_bootloader_calls(void) { return s_enter_bootloader_calls; }

int fake_port_reset_target_calls(void) { return s_reset_target_calls; }

uint32_t fake_port_le32(const uint8_t *p) {
    /* The casts come before the shifts because a uint8_t is promoted to int, where a top byte of
       0x80 or more shifted by 24 would overflow. 78 56 34 12 gives 0x12345678. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
