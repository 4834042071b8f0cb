/* SLIP framing over the fake port: escapes and port writes on the way out, hunting, empty
 * frames, escapes, truncation and time-outs on the way in. */
#include "check.h"
#include "esp_loader_io.h"
#include "fake_port.h"
#include "slip.h"

#include <string.h>

/* Compares one recorded port write as a whole, size and bytes together, so a body split at other
   points fails even when the joined bytes are right. */
static void check_write(size_t i, const uint8_t *expected, size_t size) {
    size_t actual_size = 0;
    const uint8_t *actual = fake_port_write(i, &actual_size);
    CHECK_BYTES(actual, actual_size, expected, size);
}

static void send_escapes_special_bytes_in_separate_writes(void) {
    fake_port_reset();
    /* Each special byte ends the plain run before it and goes out as a pair of its own: 0x01, then
       0xC0 as DB DC, then 0x02, then 0xDB as DB DD. That makes four writes, and none of them is a
       delimiter, which SLIP_send leaves to SLIP_send_delimiter. */
    const uint8_t body[] = {0x01, 0xC0, 0x02, 0xDB};
    CHECK_EQ(SLIP_send(body, sizeof(body)), ESP_LOADER_SUCCESS);
    CHECK_EQ(fake_port_write_count(), 4);
    check_write(0, (const uint8_t[]){0x01}, 1);
    check_write(1, (const uint8_t[]){0xDB, 0xDC}, 2);
    check_write(2, (const uint8_t[]){0x02}, 1);
    check_write(3, (const uint8_t[]){0xDB, 0xDD}, 2);

    fake_port_reset();
    /* Without special bytes the whole body must stay one write, not one per byte. */
    const uint8_t plain[] = {0x10, 0x20, 0x30};
    CHECK_EQ(SLIP_send(plain, sizeof(plain)), ESP_LOADER_SUCCESS);
    CHECK_EQ(fake_port_write_count(), 1);
    check_write(0, plain, sizeof(plain));

    fake_port_reset();
    /* An empty body succeeds without touching the port. */
    CHECK_EQ(SLIP_send(plain, 0), ESP_LOADER_SUCCESS);
    CHECK_EQ(fake_port_write_count(), 0);

    fake_port_reset();
    CHECK_EQ(SLIP_send_delimiter(), ESP_LOADER_SUCCESS);
    check_write(0, (const uint8_t[]){0xC0}, 1);
}

static void receive_drops_noise_and_empty_frames(void) {
    fake_port_reset();
    /* 0x55 and 0x66 come before any delimiter and are dropped. The run of 0xC0 holds only empty
       frames, which must not be returned with size 0, so the first result is 11 22. */
    const uint8_t line[] = {0x55, 0x66, 0xC0, 0xC0, 0xC0, 0xC0, 0x11, 0x22, 0xC0};
    fake_port_queue(line, sizeof(line));
    /* The caller opens the time window. Receiving only uses up what is left of it, so the timer
       has to start before the call. */
    loader_port_start_timer(100);
    uint8_t buff[16];
    size_t size = 0;
    CHECK_EQ(SLIP_receive_packet(buff, sizeof(buff), &size), ESP_LOADER_SUCCESS);
    CHECK_EQ(size, 2);
    CHECK(buff[0] == 0x11 && buff[1] == 0x22);
}

static void receive_decodes_escapes_including_first_byte(void) {
    fake_port_reset();
    /* The seven bytes on the line decode to three. The escape straight after the delimiter gives a
       data byte 0xC0, which must be stored and not taken for another delimiter. */
    const uint8_t line[] = {0xC0, 0xDB, 0xDC, 0x01, 0xDB, 0xDD, 0xC0};
    fake_port_queue(line, sizeof(line));
    loader_port_start_timer(100);
    uint8_t buff[16];
    size_t size = 0;
    CHECK_EQ(SLIP_receive_packet(buff, sizeof(buff), &size), ESP_LOADER_SUCCESS);
    CHECK_EQ(size, 3);
    CHECK(buff[0] == 0xC0 && buff[1] == 0x01 && buff[2] == 0xDB);
}

static void receive_rejects_invalid_escape(void) {
    const uint8_t lines[][5] = {
        {0xC0, 0xDB, 0x01, 0x02, 0xC0}, /* first byte */
        {0xC0, 0x01, 0xDB, 0xC0, 0xC0}, /* escape, then a delimiter */
    };
    for (size_t i = 0; i < sizeof(lines) / sizeof(lines[0]); ++i) {
        /* Bytes after the bad escape may still be queued when the call fails, so each line starts
           on an empty port. */
        fake_port_reset();
        fake_port_queue(lines[i], sizeof(lines[i]));
        loader_port_start_timer(100);
        uint8_t buff[16];
        /* 99 is a marker: a failed receive must leave the caller's size as it was. */
        size_t size = 99;
        CHECK_EQ(SLIP_receive_packet(buff, sizeof(buff), &size), ESP_LOADER_ERROR_INVALID_RESPONSE);
        CHECK_EQ(size, 99);
    }
}

static void receive_cuts_long_frame_and_resumes_with_next(void) {
    fake_port_reset();
    uint8_t long_frame[300];
    for (size_t i = 0; i < sizeof(long_frame); ++i) {
        /* The values wrap after 0xFF, so the 256 bytes that fit hold each byte value once. */
        long_frame[i] = (uint8_t)i; /* holds 0xC0 and 0xDB past the cut, sent escaped */
    }
    fake_port_queue_frame(long_frame, sizeof(long_frame));
    fake_port_queue_frame((const uint8_t[]){0x42}, 1);
    loader_port_start_timer(100);

    uint8_t buff[256];
    size_t size = 0;
    /* A cut frame still reports success, with the size equal to the capacity. The next call must
       drop the other 44 bytes and not return them as a frame. */
    CHECK_EQ(SLIP_receive_packet(buff, sizeof(buff), &size), ESP_LOADER_SUCCESS);
    CHECK_EQ(size, 256);
    CHECK(memcmp(buff, long_frame, 256) == 0);
    CHECK_EQ(SLIP_receive_packet(buff, sizeof(buff), &size), ESP_LOADER_SUCCESS);
    CHECK_EQ(size, 1);
    CHECK_EQ(buff[0], 0x42);

    /* A frame of exactly the capacity is complete, not cut. */
    fake_port_queue_frame(long_frame, 4);
    /* The following frame shows the difference: a receiver that took a full buffer for a cut could
       hunt past 0x43. */
    fake_port_queue_frame((const uint8_t[]){0x43}, 1);
    CHECK_EQ(SLIP_receive_packet(buff, 4, &size), ESP_LOADER_SUCCESS);
    CHECK_EQ(size, 4);
    CHECK_EQ(SLIP_receive_packet(buff, 4, &size), ESP_LOADER_SUCCESS);
    CHECK_EQ(buff[0], 0x43);
}

static void receive_times_out_mid_frame_at_window_end(void) {
    fake_port_reset();
    const uint8_t partial[] = {0xC0, 0x01, 0x02};
    fake_port_queue(partial, sizeof(partial));
    loader_port_start_timer(250);
    uint8_t buff[16];
    size_t size = 99;
    CHECK_EQ(SLIP_receive_packet(buff, sizeof(buff), &size), ESP_LOADER_ERROR_TIMEOUT);
    CHECK_EQ(size, 99);
    /* The call waits for the full window after the last byte and gives up exactly at its end. */
    CHECK_EQ(fake_port_now(), 250);

    /* The cut frame is not resumed: its tail is hunted past. */
    const uint8_t rest[] = {0x03, 0xC0, 0x07, 0xC0};
    /* 0x03 belongs to the abandoned frame and the first 0xC0 ends it. Both 0x03 and 0x07 would
       give size 1, so the byte check is what tells a dropped tail from a returned one. */
    fake_port_queue(rest, sizeof(rest));
    /* The first window is used up, so a further receive needs a new one. */
    loader_port_start_timer(250);
    CHECK_EQ(SLIP_receive_packet(buff, sizeof(buff), &size), ESP_LOADER_SUCCESS);
    CHECK_EQ(size, 1);
    CHECK_EQ(buff[0], 0x07);
}

int main(void) {
    send_escapes_special_bytes_in_separate_writes();
    receive_drops_noise_and_empty_frames();
    receive_decodes_escapes_including_first_byte();
    receive_rejects_invalid_escape();
    receive_cuts_long_frame_and_resumes_with_next();
    receive_times_out_mid_frame_at_window_end();
    return CHECK_RESULT();
}
