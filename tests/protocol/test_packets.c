/* Command packets and responses: exact request bytes, response checks, stale and short
 * frames, status pairs (two and four status bytes), error lines and window lengths. */
#include "check.h"
#include "esp_loader_io.h"
#include "fake_port.h"
#include "protocol.h"
#include "protocol_prv.h"

#include <string.h>

/* Checks the packet layer byte by byte: what a command function puts on the wire, and how it
   treats the answers queued for it. A case resets the fake port, queues answers, starts the timer
   and calls the command, in this order, since the command functions wait within the window that
   their caller opened. The simulated clock then tells whether a call ended at once or used up its
   window. Requests are compared through check_frame or field by field, and all numbers on the wire
   are little-endian. */
static void check_frame(size_t i, const uint8_t *expected, size_t size) {
    size_t actual_size = 0;
    const uint8_t *actual = fake_port_frame(i, &actual_size);
    CHECK_BYTES(actual, actual_size, expected, size);
}

static void read_reg_sends_exact_frame_and_reads_value(void) {
    fake_port_reset();
    /* Direction 1, the opcode, a size field of 2 for the status pair alone, the value 0x12345678
       with its lowest byte first, then the status. The register value travels in the header, not
       in the data. */
    const uint8_t response[] = {0x01, 0x0A, 0x02, 0x00, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00};
    fake_port_queue_frame(response, sizeof(response));
    loader_port_start_timer(1000);
    uint32_t value = 0;
    CHECK_EQ(loader_read_reg_cmd(0x40001000, &value), ESP_LOADER_SUCCESS);
    CHECK_EQ(value, 0x12345678);
    /* Direction 0, the opcode, size 4, a checksum of 0, and the address 0x40001000. */
    const uint8_t request[] = {0x00, 0x0A, 0x04, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x10, 0x00, 0x40};
    check_frame(0, request, sizeof(request));
    /* Delimiter, header and fields in one write, delimiter. */
    CHECK_EQ(fake_port_write_count(), 3);
}

static void port_write_error_ends_exchange(void) {
    /* Two different errors show that the port's own code is handed on and not replaced by a
       general one. */
    const int errors[] = {ESP_LOADER_ERROR_FAIL, ESP_LOADER_ERROR_TIMEOUT};
    for (size_t i = 0; i < sizeof(errors) / sizeof(errors[0]); ++i) {
        fake_port_reset();
        /* An answer with value 1 lies ready, so a loader that read on after the failed write would
           be noticed. */
        fake_port_queue_ok(0x0A, 1, NULL, 0);
        fake_port_fail_write(1, errors[i]); /* the header and fields after the delimiter */
        loader_port_start_timer(1000);
        uint32_t value = 0;
        CHECK_EQ(loader_read_reg_cmd(0, &value), errors[i]);
        CHECK_EQ(fake_port_write_count(), 1); /* no closing delimiter */
        /* The answer is 8 header and 2 status bytes; with a delimiter at each end that makes 12. */
        CHECK_EQ(fake_port_pending(), 12);    /* the answer is not read */
        CHECK_EQ(value, 0);
    }
}

static void data_packets_carry_checksum_and_sequence(void) {
    fake_port_reset();
    fake_port_queue_ok(0x02, 0, NULL, 0);
    fake_port_queue_ok(0x03, 0, NULL, 0);
    fake_port_queue_ok(0x03, 0, NULL, 0);
    loader_port_start_timer(1000);
    /* Starts the sequence at 0 and sets the block size for the data packets that follow, so it has
       to come first. */
    CHECK_EQ(loader_flash_begin_cmd(0, 4, 4, 1, false), ESP_LOADER_SUCCESS);
    uint8_t block[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    CHECK_EQ(loader_flash_data_cmd(block, sizeof(block)), ESP_LOADER_SUCCESS);
    CHECK_EQ(loader_flash_data_cmd(block, sizeof(block)), ESP_LOADER_SUCCESS);

    /* The size field is 20: a header of four words, with length, sequence number and two zeros,
       plus 4 bytes of payload. The checksum covers the payload only, and four times 0xFF cancel
       out, which leaves the start value 0xEF. */
    const uint8_t first[] = {0x00, 0x03, 20, 0, 0xEF, 0, 0, 0, 4, 0, 0,    0,    0,    0,
                             0,    0,    0,  0, 0,    0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    check_frame(1, first, sizeof(first));
    size_t size = 0;
    const uint8_t *second = fake_port_frame(2, &size);
    CHECK(size == sizeof(first) && fake_port_le32(&second[12]) == 1);

    /* 0xEF ^ 0x01 ^ 0x02 = 0xEC. With a length of 0 the start value comes back and the null
       pointer is not read. */
    CHECK_EQ(compute_checksum((const uint8_t[]){0x01, 0x02}, 2), 0xEC);
    CHECK_EQ(compute_checksum(NULL, 0), 0xEF);
}

static void flash_begin_adds_encryption_word_on_request(void) {
    const struct {
        bool encryption;
        size_t frame_size;
        uint16_t size_field;
    } cases[] = {{false, 24, 16}, {true, 28, 20}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        fake_port_reset();
        fake_port_queue_ok(0x02, 0, NULL, 0);
        loader_port_start_timer(1000);
        CHECK_EQ(loader_flash_begin_cmd(0x10000, 0x1000, 1024, 4, cases[i].encryption),
                 ESP_LOADER_SUCCESS);
        size_t size = 0;
        const uint8_t *frame = fake_port_frame(0, &size);
        CHECK_EQ(size, cases[i].frame_size);
        CHECK_EQ(frame[2] | frame[3] << 8, cases[i].size_field);
        CHECK_EQ(fake_port_le32(&frame[8]), 0x1000);   /* erase size */
        CHECK_EQ(fake_port_le32(&frame[12]), 4);       /* blocks */
        CHECK_EQ(fake_port_le32(&frame[16]), 1024);    /* block size */
        CHECK_EQ(fake_port_le32(&frame[20]), 0x10000); /* offset */
        if (cases[i].encryption) {
            /* The additional word is 0 even when it is asked for; its presence alone makes the
               difference. */
            CHECK_EQ(fake_port_le32(&frame[24]), 0);
        }
    }
}

static void fixed_request_sizes(void) {
    /* Bytes sent per command, header plus fixed fields, with the size field to match. */
    fake_port_reset();
    /* One SYNC request is complete only after eight answers, so all of them have to be queued
       beforehand. */
    for (int i = 0; i < 8; ++i) {
        fake_port_queue_ok(0x08, 0, NULL, 0);
    }
    loader_port_start_timer(1000);
    CHECK_EQ(loader_sync_cmd(), ESP_LOADER_SUCCESS);
    const uint8_t sync_head[] = {0x00, 0x08, 36, 0, 0, 0, 0, 0, 0x07, 0x07, 0x12, 0x20};
    size_t size = 0;
    const uint8_t *frame = fake_port_frame(0, &size);
    /* 8 header bytes, the 4 bytes 07 07 12 20 and 32 times 0x55. */
    CHECK_EQ(size, 44);
    CHECK(memcmp(frame, sync_head, sizeof(sync_head)) == 0);
    CHECK(frame[12] == 0x55 && frame[43] == 0x55);

    fake_port_reset();
    fake_port_queue_ok(0x0B, 0, NULL, 0);
    fake_port_queue_ok(0x06, 0, NULL, 0);
    fake_port_queue_ok(0x0D, 0, NULL, 0);
    loader_port_start_timer(1000);
    CHECK_EQ(loader_spi_parameters(0x400000), ESP_LOADER_SUCCESS);
    CHECK_EQ(loader_mem_end_cmd(0), ESP_LOADER_SUCCESS);
    CHECK_EQ(loader_spi_attach_cmd(0x1234), ESP_LOADER_SUCCESS);
    /* Six words: id 0, total size 0x400000, block 0x10000, sector 0x1000, page 0x100 and the
       status mask 0xFFFF. Only the total size comes from the argument. */
    const uint8_t params[] = {0x00, 0x0B, 24, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x40, 0,
                              0,    0,    1,  0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0,    0};
    check_frame(0, params, sizeof(params));
    /* Entry point 0 sets the first word to 1, which means staying in the loader; a real entry
       point goes out with 0 there. */
    const uint8_t mem_end[] = {0x00, 0x06, 8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    check_frame(1, mem_end, sizeof(mem_end));
    /* The configuration word is followed by a second word that is 0. */
    const uint8_t attach[] = {0x00, 0x0D, 8, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0};
    check_frame(2, attach, sizeof(attach));
}

static void stale_and_short_frames_are_skipped_in_one_window(void) {
    fake_port_reset();
    /* The four answers carry the values 1 to 4, so the value returned tells which of them was
       accepted. */
    const uint8_t wrong_direction[] = {0x00, 0x0A, 0, 0, 1, 0, 0, 0, 0, 0};
    const uint8_t wrong_command[] = {0x01, 0x09, 0, 0, 2, 0, 0, 0, 0, 0};
    /* 9 bytes are one short of the minimum of 8 header and 2 status bytes. */
    const uint8_t too_short[] = {0x01, 0x0A, 0, 0, 3, 0, 0, 0, 0};
    fake_port_queue_frame(wrong_direction, sizeof(wrong_direction));
    fake_port_queue_frame(wrong_command, sizeof(wrong_command));
    fake_port_queue_frame(too_short, sizeof(too_short));
    fake_port_queue_ok(0x0A, 4, NULL, 0);
    loader_port_start_timer(1000);
    uint32_t value = 0;
    CHECK_EQ(loader_read_reg_cmd(0, &value), ESP_LOADER_SUCCESS);
    CHECK_EQ(value, 4);

    /* A READ_FLASH_ROM answer without its 64 bytes is dropped; nothing better comes. */
    fake_port_reset();
    uint8_t data[64] = {0};
    fake_port_queue_ok(0x0E, 0, data, 63);
    loader_port_start_timer(1000);
    CHECK_EQ(loader_flash_read_rom_cmd(0, data), ESP_LOADER_ERROR_TIMEOUT);
    /* The full window has passed: the dropped frame neither ended the wait nor renewed it. */
    CHECK_EQ(fake_port_now(), 1000);
}

/* A failure answer to a command that expects data has no data: it ends the exchange at once
 * with the chip's error instead of being skipped until the window ends. A short frame whose
 * status says success, or whose four status bytes do not end in zeros, is still skipped. */
static void failure_answers_without_data_end_the_exchange(void) {
    /* Without a line a case expects silence: the frame is skipped, nothing is logged and the
       timeout comes at the end of the window. In the last row the 7 stands where a four-byte
       status has a zero, so the frame is not taken for a refusal. */
    const struct {
        uint8_t command;
        uint8_t status[4];
        size_t status_size;
        esp_loader_error_t result;
        const char *line;
    } cases[] = {
        {0x0E, {1, 0x05}, 2, ESP_LOADER_ERROR_INVALID_RESPONSE, "Error: INVALID_COMMAND"},
        {0x0E, {1, 0x09, 0, 0}, 4, ESP_LOADER_ERROR_INVALID_RESPONSE, "Error: FLASH_READ_ERR"},
        {0x13, {1, 0xC4}, 2, ESP_LOADER_ERROR_INVALID_RESPONSE, "Error: FAILED_SPI_OP"},
        {0x13, {1, 0x05, 0, 0}, 4, ESP_LOADER_ERROR_INVALID_RESPONSE, "Error: INVALID_COMMAND"},
        {0x0E, {0, 0}, 2, ESP_LOADER_ERROR_TIMEOUT, NULL},
        {0x13, {1, 0x05, 7, 0}, 4, ESP_LOADER_ERROR_TIMEOUT, NULL},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        fake_port_reset();
        /* An answer to another command comes first with the same status. It has to be skipped
           without a log line, even when it reports a failure. */
        fake_port_queue_answer(0x0A, 0, NULL, 0, cases[i].status, cases[i].status_size);
        fake_port_queue_answer(cases[i].command, 0, NULL, 0, cases[i].status, cases[i].status_size);
        loader_port_start_timer(1000);
        /* 64 bytes are what the flash read delivers; the digest needs fewer, so one buffer serves
           both commands. */
        uint8_t data[64] = {0};
        const esp_loader_error_t err = cases[i].command == 0x0E ? loader_flash_read_rom_cmd(0, data)
                                                                : loader_md5_cmd(0, 0x1000, data);
        CHECK_EQ(err, cases[i].result);
        /* A clock still at 0 proves that the failure ended the exchange at once. */
        CHECK_EQ(fake_port_now(), cases[i].line != NULL ? 0 : 1000);
        CHECK(cases[i].line == NULL ? fake_port_line_count() == 0
                                    : strcmp(fake_port_line(0), cases[i].line) == 0);
    }
}

/* Seven answers, one short, run into the timeout; the eighth makes the call succeed. */
static void sync_needs_eight_answers(void) {
    for (int answers = 7; answers <= 8; ++answers) {
        fake_port_reset();
        for (int i = 0; i < answers; ++i) {
            fake_port_queue_ok(0x08, 0, NULL, 0);
        }
        loader_port_start_timer(100);
        CHECK_EQ(loader_sync_cmd(), answers == 8 ? ESP_LOADER_SUCCESS : ESP_LOADER_ERROR_TIMEOUT);
    }
}

static void failure_status_logs_its_line(void) {
    /* 0x05 and 0xC3 share one text, and a code without an entry, here 0x42, gets the general line. */
    const struct {
        uint8_t error;
        const char *line;
    } cases[] = {
        {0xC1, "Error: BAD_DATA_CHECKSUM"},   {0x05, "Error: INVALID_COMMAND"},
        {0xC3, "Error: INVALID_COMMAND"},     {0x0B, "Error: DEFLATE_ERROR"},
        {0xFF, "Error: CMD_NOT_IMPLEMENTED"}, {0x42, "Error: UNKNOWN ERROR"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        fake_port_reset();
        const uint8_t status[2] = {0x01, cases[i].error};
        /* 0x77 arrives in the value field along with the failure, so the check for 0 below shows
           that it was discarded. */
        fake_port_queue_answer(0x0A, 0x77, NULL, 0, status, sizeof(status));
        loader_port_start_timer(1000);
        uint32_t value = 0;
        CHECK_EQ(loader_read_reg_cmd(0, &value), ESP_LOADER_ERROR_INVALID_RESPONSE);
        CHECK_EQ(value, 0); /* nothing stored on failure */
        CHECK_EQ(fake_port_line_count(), 1);
        CHECK(strcmp(fake_port_line(0), cases[i].line) == 0);
    }
}

static void status_is_found_with_four_status_bytes(void) {
    /* The ESP32 ROM sends failed, error, 0, 0. */
    const uint8_t ok4[4] = {0, 0, 0, 0};
    /* The status is the first pair. A reader that took the last two bytes would see 0, 0 and
       report success. */
    const uint8_t failed4[4] = {1, 0x06, 0, 0};

    fake_port_reset();
    fake_port_queue_answer(0x0A, 0xABCD, NULL, 0, ok4, sizeof(ok4));
    fake_port_queue_answer(0x0A, 0xABCD, NULL, 0, failed4, sizeof(failed4));
    loader_port_start_timer(1000);
    uint32_t value = 0;
    CHECK_EQ(loader_read_reg_cmd(0, &value), ESP_LOADER_SUCCESS);
    CHECK_EQ(value, 0xABCD);
    CHECK_EQ(loader_read_reg_cmd(0, &value), ESP_LOADER_ERROR_INVALID_RESPONSE);
    CHECK(strcmp(fake_port_line(0), "Error: COMMAND_FAILED") == 0);

    /* With response data: the ROM's 32-byte digest. */
    fake_port_reset();
    uint8_t digest[32];
    memset(digest, 'a', sizeof(digest));
    fake_port_queue_answer(0x13, 0, digest, sizeof(digest), ok4, sizeof(ok4));
    /* The failure comes with a full digest, so here the status has to be found behind 32 data
       bytes and not directly after the header. */
    fake_port_queue_answer(0x13, 0, digest, sizeof(digest), failed4, sizeof(failed4));
    loader_port_start_timer(1000);
    uint8_t md5[32] = {0};
    CHECK_EQ(loader_md5_cmd(0, 0x1000, md5), ESP_LOADER_SUCCESS);
    CHECK(memcmp(md5, digest, sizeof(digest)) == 0);
    CHECK_EQ(loader_md5_cmd(0, 0x1000, md5), ESP_LOADER_ERROR_INVALID_RESPONSE);

    /* A variable-length answer is not cut: the ESP32 ROM refusing GET_SECURITY_INFO. */
    fake_port_reset();
    const uint8_t refused4[4] = {1, 0x05, 0, 0};
    fake_port_queue_answer(0x14, 0, NULL, 0, refused4, sizeof(refused4));
    fake_port_queue_answer(0x14, 0, NULL, 0, ok4, sizeof(ok4));
    loader_port_start_timer(1000);
    uint8_t info[20];
    /* 99 is a marker that no answer here can produce: it must survive the refusal and be replaced
       by the success. */
    uint32_t size = 99;
    CHECK_EQ(loader_get_security_info_cmd(info, &size), ESP_LOADER_ERROR_INVALID_RESPONSE);
    CHECK(strcmp(fake_port_line(0), "Error: INVALID_COMMAND") == 0);
    CHECK_EQ(size, 99);
    CHECK_EQ(loader_get_security_info_cmd(info, &size), ESP_LOADER_SUCCESS);
    /* All four bytes count as status. Taking only the last two as status would report a length of
       2. */
    CHECK_EQ(size, 0);
}

static void variable_length_answers_report_their_length(void) {
    /* The 0 comes with a size of 99 set before the call, so an empty answer must store its length
       too. */
    const size_t lengths[] = {12, 20, 0};
    for (size_t i = 0; i < sizeof(lengths) / sizeof(lengths[0]); ++i) {
        fake_port_reset();
        uint8_t sent[20];
        for (size_t j = 0; j < sizeof(sent); ++j) {
            /* Each byte has its own non-zero value, so shifted or missing data cannot pass the
               comparison. */
            sent[j] = (uint8_t)(0x30 + j);
        }
        fake_port_queue_ok(0x14, 0, sent, lengths[i]);
        loader_port_start_timer(100);
        uint8_t info[20] = {0};
        uint32_t size = 99;
        CHECK_EQ(loader_get_security_info_cmd(info, &size), ESP_LOADER_SUCCESS);
        CHECK_EQ(size, lengths[i]);
        CHECK(memcmp(info, sent, lengths[i]) == 0);
    }

    /* Longer than 20 data bytes: cut to the capacity; the status is then read at the cut. */
    fake_port_reset();
    /* The zeros matter: after the cut to 20, bytes 20 and 21 are read as the status, and 0, 0
       means success. */
    uint8_t long_data[24] = {0};
    fake_port_queue_ok(0x14, 0, long_data, sizeof(long_data));
    loader_port_start_timer(100);
    uint8_t info[20];
    uint32_t size = 0;
    CHECK_EQ(loader_get_security_info_cmd(info, &size), ESP_LOADER_SUCCESS);
    CHECK_EQ(size, 20);
}

static void size_dependent_windows(void) {
    /* The window is size * per_mb / 1000000, so a megabyte counts as 1000000 bytes: 1048576 *
       10000 / 1000000 = 10485, fraction cut. 1024 bytes at 2000000 would give 2048 and are raised
       to the minimum of 3000. The last row would give 8589934590, more than 32 bits hold, and
       stops at the largest value instead of wrapping. */
    const struct {
        uint32_t size;
        uint32_t per_mb;
        uint32_t ms;
    } cases[] = {
        {1048576, 10000, 10485}, {4194304, 10000, 41943},
        {6144, 2000000, 12288},  {3464, 2000000, 6928},
        {1500, 2000000, 3000},   {1024, 2000000, 3000},
        {0, 10000, 3000},        {0xFFFFFFFF, 2000000, 0xFFFFFFFF},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        CHECK_EQ(timeout_per_mb(cases[i].size, cases[i].per_mb), cases[i].ms);
    }
}

/* The cases can run in any order, as each one that uses the port resets it first. */
int main(void) {
    read_reg_sends_exact_frame_and_reads_value();
    port_write_error_ends_exchange();
    data_packets_carry_checksum_and_sequence();
    flash_begin_adds_encryption_word_on_request();
    fixed_request_sizes();
    stale_and_short_frames_are_skipped_in_one_window();
    failure_answers_without_data_end_the_exchange();
    sync_needs_eight_answers();
    failure_status_logs_its_line();
    status_is_found_with_four_status_bytes();
    variable_length_answers_report_their_length();
    size_dependent_windows();
    return CHECK_RESULT();
}
