/* Synchronisation, the stub start, speed changes and the handling of a chip id that no table
 * row carries, against the fake port and the scripted chip. */
#include "check.h"
#include "esp_loader.h"
#include "esp_stubs.h"
#include "fake_port.h"
#include "protocol_prv.h"
#include "scripted_chip.h"

#include <string.h>

/* Runs the loader's connect and speed-change calls against simulated peers and judges them by the
   frames, pauses and clock that the fake port recorded. A case resets the port, directly or
   through scripted_chip_start, stages its deviations, calls the loader and then reads the records
   back. The connect calls share these arguments: up to ten trials with a 100 ms window each. The
   stub-running flag belongs to the loader, not to the port, so cases that set it leave it cleared
   for the next one. */
static esp_loader_connect_args_t s_args = {.sync_timeout = 100, .trials = 10};

/* CHIP_ID_NO_ROW must stay an id without a table row: once a chip with id 77 is added, the cases
   that expect ESP_UNKNOWN_CHIP no longer reach that path. */
enum { CHIP_ID_ESP32 = 0, CHIP_ID_ESP32C2 = 12, CHIP_ID_NO_ROW = 77 };

/* Walks all recorded frames and overwrites its result on each match, so the latest one wins; after
   a retry that is the repeated request. Without a match it returns NULL and leaves *size as it
   was, so callers must test the pointer before they trust the size. */
static const uint8_t *last_frame_with(uint8_t command, size_t *size) {
    const uint8_t *found = NULL;
    for (size_t i = 0; i < fake_port_frame_count(); ++i) {
        size_t frame_size = 0;
        const uint8_t *frame = fake_port_frame(i, &frame_size);
        /* The length test has to come first: the opcode is the second byte, and a frame of 0 or 1
           bytes has none to read. */
        if (frame_size >= 2 && frame[1] == command) {
            found = frame;
            *size = frame_size;
        }
    }
    return found;
}

static void no_chip_gives_ten_syncs_and_nine_pauses(void) {
    fake_port_reset();
    CHECK_EQ(esp_loader_connect(&s_args), ESP_LOADER_ERROR_TIMEOUT);
    /* The chip is put into its bootloader once for the whole connect, not once per trial. */
    CHECK_EQ(fake_port_enter_bootloader_calls(), 1);
    CHECK_EQ(fake_port_frames_with_command(SYNC), 10);
    CHECK_EQ(fake_port_frame_count(), 10);
    CHECK_EQ(fake_port_delay_count(), 9);
    for (size_t i = 0; i < 9; ++i) {
        CHECK_EQ(fake_port_delay(i), 100);
    }
    /* The simulated clock starts at 0 on reset. Ten unanswered windows take 1000 ms and the nine
       pauses between them 900 ms, 1900 in all; a pause after the last trial would make it 2000. */
    CHECK_EQ(fake_port_now(), 10 * 100 + 9 * 100);
}

/* Only silence is worth another trial. An answer whose status reports failure ends the connect
   after one SYNC and without a pause, although nine trials are left. */
static void sync_failure_ends_at_once(void) {
    fake_port_reset();
    const uint8_t failure[2] = {1, 0x05};
    fake_port_queue_answer(SYNC, 0, NULL, 0, failure, sizeof(failure));
    CHECK_EQ(esp_loader_connect(&s_args), ESP_LOADER_ERROR_INVALID_RESPONSE);
    CHECK_EQ(fake_port_frames_with_command(SYNC), 1);
    CHECK_EQ(fake_port_delay_count(), 0);
}

static void chip_id_without_row_connects_and_uses_no_table(void) {
    scripted_chip_start(CHIP_ID_NO_ROW);
    CHECK_EQ(esp_loader_connect(&s_args), ESP_LOADER_SUCCESS);
    CHECK_EQ(esp_loader_get_target(), ESP_UNKNOWN_CHIP);
    CHECK_EQ(fake_port_frame_count(), 2); /* SYNC and GET_SECURITY_INFO, nothing after */

    scripted_chip_start(CHIP_ID_NO_ROW);
    CHECK_EQ(esp_loader_connect_with_stub(&s_args), ESP_LOADER_SUCCESS);
    CHECK_EQ(fake_port_frame_count(), 2);
    /* Connecting with the stub still succeeds here, but no stub is uploaded: without a table row
       the loader stays with the ROM, and the caller has to ask which of the two is running. */
    CHECK(!esp_stub_get_running());

    scripted_chip_start(CHIP_ID_NO_ROW);
    CHECK_EQ(esp_loader_connect_secure_download_mode(&s_args, 0x400000, ESP_UNKNOWN_CHIP),
             ESP_LOADER_SUCCESS);
    CHECK_EQ(fake_port_frame_count(), 2);

    /* Whatever would need the row refuses without an exchange. */
    scripted_chip_start(CHIP_ID_NO_ROW);
    CHECK_EQ(esp_loader_connect(&s_args), ESP_LOADER_SUCCESS);
    /* Taken after the connect, so that the comparison at the end shows that none of the refused
       calls sent anything. */
    const size_t frames = fake_port_frame_count();
    uint8_t mac[6];
    uint32_t flash_size = 0;
    CHECK_EQ(esp_loader_read_mac(mac), ESP_LOADER_ERROR_UNSUPPORTED_CHIP);
    CHECK_EQ(esp_loader_change_transmission_rate(460800), ESP_LOADER_ERROR_UNSUPPORTED_CHIP);
    CHECK_EQ(esp_loader_flash_detect_size(&flash_size), ESP_LOADER_ERROR_UNSUPPORTED_CHIP);
    CHECK_EQ(esp_loader_flash_start(0x10000, 1024, 1024), ESP_LOADER_ERROR_UNSUPPORTED_CHIP);
    /* The flag is forced on because the stub speed change first asks for a running stub: without
       it the call would return UNSUPPORTED_FUNC and never reach the check for the chip. */
    esp_stub_set_running(true);
    CHECK_EQ(esp_loader_mem_start(0x40000000, 16, 6144), ESP_LOADER_ERROR_UNSUPPORTED_CHIP);
    CHECK_EQ(esp_loader_change_transmission_rate_stub(115200, 460800),
             ESP_LOADER_ERROR_UNSUPPORTED_CHIP);
    /* Clears the forced flag again, and does so without sending a frame, so the count below still
       holds. */
    esp_loader_reset_target();
    CHECK_EQ(fake_port_frame_count(), frames);
}

static void security_info_decodes_flags_and_encryption_count(void) {
    /* flags 0x5A5: bits 0, 2, 5, 7, 8 and 10; flash_crypt_cnt 0x07, three set bits (odd:
     * encryption on); key purposes with four set bits in all, which must not count. */
    uint8_t data[20] = {0xA5, 0x05, 0, 0, 0x07, 0x01, 0, 0, 0x80, 0, 0x02, 0x01};
    /* Bytes 12 and 16 exist only in the 20-byte form; the 12-byte answer further down ends just
       before them. */
    data[12] = 9;    /* chip id: ESP32-S3 */
    data[16] = 0x03; /* eco version */
    fake_port_reset();
    fake_port_queue_ok(GET_SECURITY_INFO, 0, data, sizeof(data));
    esp_loader_target_security_info_t info;
    CHECK_EQ(esp_loader_get_security_info(&info), ESP_LOADER_SUCCESS);
    CHECK_EQ(info.target_chip, ESP32S3_CHIP);
    CHECK_EQ(info.eco_version, 3);
    /* The position in this array is the bit number in the flags word, so the order must not
       change. Bit 1, for example, is clear in 0x5A5 and therefore expects the aggressive-revoke
       flag to be false. */
    const bool flags[] = {info.secure_boot_enabled,
                          info.secure_boot_aggressive_revoke_enabled,
                          info.secure_download_mode_enabled,
                          info.secure_boot_revoked_keys[0],
                          info.secure_boot_revoked_keys[1],
                          info.secure_boot_revoked_keys[2],
                          info.jtag_software_disabled,
                          info.jtag_hardware_disabled,
                          info.usb_disabled,
                          info.dcache_in_uart_download_disabled,
                          info.icache_in_uart_download_disabled};
    for (unsigned bit = 0; bit < sizeof(flags) / sizeof(flags[0]); ++bit) {
        CHECK_EQ(flags[bit], (0x5A5 >> bit) & 1);
    }
    CHECK(info.flash_encryption_enabled);

    /* The short form names the ESP32-S2 whatever it holds; flash_crypt_cnt 0x03 (even: off)
     * beside key purposes with an odd bit count. */
    data[4] = 0x03;
    /* Removing this bit leaves three set bits in the key purposes. Counted together with the two
       of 0x03 they would make five, an odd number, and encryption would wrongly read as on. */
    data[11] = 0x00;
    fake_port_reset();
    fake_port_queue_ok(GET_SECURITY_INFO, 0, data, 12);
    CHECK_EQ(esp_loader_get_security_info(&info), ESP_LOADER_SUCCESS);
    CHECK_EQ(info.target_chip, ESP32S2_CHIP);
    /* The same info struct is used again, so 0 shows that the short form overwrites the 3 left by
       the first answer. */
    CHECK_EQ(info.eco_version, 0);
    CHECK(!info.flash_encryption_enabled);

    fake_port_reset();
    /* 16 bytes match neither the 12-byte nor the 20-byte form, and such an answer is refused
       rather than decoded in part. */
    fake_port_queue_ok(GET_SECURITY_INFO, 0, data, 16);
    CHECK_EQ(esp_loader_get_security_info(&info), ESP_LOADER_ERROR_INVALID_RESPONSE);
}

/* With a 26 MHz crystal the rate sent is scaled by 40/26: 460800 * 40 / 26 = 708923 after cutting
   the fraction. With 40 MHz the requested rate goes out unchanged. The crystal is told from the
   divider register: 295 * 115200 / 1000000 gives 33, still on the 26 MHz side, while 347 gives 39. */
static void esp32c2_rate_follows_its_crystal(void) {
    const struct {
        uint32_t divider;
        uint32_t sent_rate;
    } cases[] = {
        {226, 708923},              /* 26 MHz */
        {295, 708923},              /* estimate 33: still 26 MHz */
        {347, 460800},              /* 40 MHz */
        {0xFFF00000 | 347, 460800}, /* only the divider bits count */
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        scripted_chip_start(CHIP_ID_ESP32C2);
        scripted_chip_set_register(0x60000014, cases[i].divider);
        CHECK_EQ(esp_loader_connect(&s_args), ESP_LOADER_SUCCESS);
        CHECK_EQ(esp_loader_get_target(), ESP32C2_CHIP);
        CHECK_EQ(esp_loader_change_transmission_rate(460800), ESP_LOADER_SUCCESS);
        size_t size = 0;
        const uint8_t *frame = last_frame_with(CHANGE_BAUDRATE, &size);
        CHECK(frame != NULL && size == 16);
        /* Keeps a missing frame from turning into a null dereference in the two checks below. */
        if (frame != NULL) {
            CHECK_EQ(fake_port_le32(&frame[8]), cases[i].sent_rate);
            /* The second word carries the old rate for the stub only; towards the ROM it is 0. */
            CHECK_EQ(fake_port_le32(&frame[12]), 0);
        }
        CHECK_EQ(fake_port_delay_count(), 0);
    }
}

static void stub_start_and_stub_speed_change(void) {
    scripted_chip_start(CHIP_ID_ESP32);
    /* Two lost MEM_DATA answers cost two of the three attempts of a piece. */
    scripted_chip_drop(MEM_DATA, 2);
    CHECK_EQ(esp_loader_connect_with_stub(&s_args), ESP_LOADER_SUCCESS);
    CHECK(esp_stub_get_running());
    CHECK_EQ(fake_port_frames_with_command(SPI_ATTACH), 0);
    CHECK_EQ(fake_port_frames_with_command(MEM_BEGIN), 2);
    /* The stub has two segments of one piece each. The first piece goes out three times, two lost
       and one answered, and the second once, which makes four. */
    CHECK_EQ(fake_port_frames_with_command(MEM_DATA), 4);
    size_t size = 0;
    const uint8_t *end = last_frame_with(MEM_END, &size);
    /* A first word of 0 means that the second word is an entry point to jump to; the stub only
       starts with this form. */
    CHECK(end != NULL && fake_port_le32(&end[8]) == 0 && fake_port_le32(&end[12]) == 0x400BE5E0);

    const size_t frames = fake_port_frame_count();
    /* The ROM variant is refused while the stub runs, and before anything is sent; each mode has
       its own call. */
    CHECK_EQ(esp_loader_change_transmission_rate(460800), ESP_LOADER_ERROR_UNSUPPORTED_FUNC);
    CHECK_EQ(fake_port_frame_count(), frames);
    CHECK_EQ(esp_loader_change_transmission_rate_stub(115200, 460800), ESP_LOADER_SUCCESS);
    const uint8_t *rate = last_frame_with(CHANGE_BAUDRATE, &size);
    CHECK(rate != NULL && fake_port_le32(&rate[8]) == 460800 &&
          fake_port_le32(&rate[12]) == 115200);
    /* This is the only pause since the chip was started, so the upload itself ran without one. */
    CHECK_EQ(fake_port_delay_count(), 1);
    CHECK_EQ(fake_port_delay(0), 25);

    esp_loader_reset_target();
    CHECK(!esp_stub_get_running());
    CHECK_EQ(fake_port_reset_target_calls(), 1);
    /* After the reset the ROM is back, and the stub variant is refused in its turn. */
    CHECK_EQ(esp_loader_change_transmission_rate_stub(115200, 460800),
             ESP_LOADER_ERROR_UNSUPPORTED_FUNC);

    /* Three lost answers for one piece end the start. */
    scripted_chip_start(CHIP_ID_ESP32);
    scripted_chip_drop(MEM_DATA, 3);
    CHECK_EQ(esp_loader_connect_with_stub(&s_args), ESP_LOADER_ERROR_TIMEOUT);
    /* The first piece uses up its three attempts, so the second segment is never sent. */
    CHECK_EQ(fake_port_frames_with_command(MEM_DATA), 3);
    CHECK(!esp_stub_get_running());
}

static void stub_greeting_must_match_within_mem_end_window(void) {
    const struct {
        const char *greeting;
        size_t size;
        uint32_t pause_ms;
        esp_loader_error_t result;
    } cases[] = {
        {"OHAI", 4, 450, ESP_LOADER_SUCCESS},
        {"OHAI", 4, 600, ESP_LOADER_ERROR_TIMEOUT}, /* the MEM_END window is not renewed */
        {"OHAJ", 4, 0, ESP_LOADER_ERROR_INVALID_RESPONSE},
        {"OHA", 3, 0, ESP_LOADER_ERROR_INVALID_RESPONSE},
        {"OHAIO", 5, 0, ESP_LOADER_ERROR_INVALID_RESPONSE},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        scripted_chip_start(CHIP_ID_ESP32);
        scripted_chip_set_greeting(cases[i].greeting, cases[i].size, cases[i].pause_ms);
        CHECK_EQ(esp_loader_connect_with_stub(&s_args), cases[i].result);
        /* A stub with a wrong or late greeting must not count as running, or later calls would use
           stub commands. */
        CHECK_EQ(esp_stub_get_running(), cases[i].result == ESP_LOADER_SUCCESS);
        esp_loader_reset_target();
    }
}

int main(void) {
    no_chip_gives_ten_syncs_and_nine_pauses();
    sync_failure_ends_at_once();
    chip_id_without_row_connects_and_uses_no_table();
    security_info_decodes_flags_and_encryption_count();
    esp32c2_rate_follows_its_crystal();
    stub_start_and_stub_speed_change();
    stub_greeting_must_match_within_mem_end_window();
    /* The result of the checks becomes the exit status of the test program. */
    return CHECK_RESULT();
}
