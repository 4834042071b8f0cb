/* Flash operations: the ESP8266 erase size, the raw JEDEC read through the SPI registers,
 * block padding and retries, and the ROM and stub read paths with their alignment. */
#include "check.h"
#include "esp_loader.h"
#include "esp_stubs.h"
#include "fake_port.h"
#include "protocol.h"
#include "protocol_prv.h"
#include "scripted_chip.h"

#include <string.h>

/* Checks the flash calls by comparing the delivered data and the recorded frames with what an
   ESP32 in ROM or stub mode should see. connect_esp32 stages the registers and connects; a case
   then notes the frame count, makes its call and inspects only the frames sent since. Stub mode is
   entered by setting the running flag, without an upload, so it has to be cleared again before the
   next ROM case. The erase-size table needs no port at all, as it calls the calculation directly. */
static esp_loader_connect_args_t s_args = {.sync_timeout = 100, .trials = 10};

enum {
    CHIP_ID_ESP32 = 0,
    ESP32_SPI_CMD = 0x3FF42000,
    ESP32_SPI_USR = 0x3FF4201C,
    ESP32_SPI_USR2 = 0x3FF42024,
    ESP32_SPI_W0 = 0x3FF42080,
    ESP32_SPI_MISO_DLEN = 0x3FF4202C,
    /* The third id byte, 0x16 = 22, is the capacity as a power of two: 1 << 22 = 0x400000, the
       value of FLASH_4MIB. The two constants have to change together. */
    JEDEC_4MIB = 0x001640EF,
    FLASH_4MIB = 0x400000,
};

/* Connects to an ESP32 through its ROM with a 4 MiB flash. */
static void connect_esp32(void) {
    scripted_chip_start(CHIP_ID_ESP32);
    /* The driver writes 0 to this register before it starts the SPI command, yet the read
       afterwards has to deliver the id. This works because the scripted chip answers reads from
       the value set here. */
    scripted_chip_set_register(ESP32_SPI_W0, JEDEC_4MIB);
    /* These two patterns differ from each other and from what the driver writes, so a register
       that is not restored, or restored with the other's value, shows up. */
    scripted_chip_set_register(ESP32_SPI_USR, 0x11111111);
    scripted_chip_set_register(ESP32_SPI_USR2, 0x22222222);
    CHECK_EQ(esp_loader_connect(&s_args), ESP_LOADER_SUCCESS);
    CHECK_EQ(esp_loader_get_target(), ESP32_CHIP);
}

/* The register writes since frame `from`, as address/value pairs. */
static size_t register_writes(size_t from, uint32_t writes[][2], size_t max) {
    size_t count = 0;
    for (size_t i = from; i < fake_port_frame_count() && count < max; ++i) {
        size_t size = 0;
        const uint8_t *frame = fake_port_frame(i, &size);
        /* A WRITE_REG request is 8 header bytes and four words; the address and the value are the
           first two. */
        if (size == 24 && frame[1] == WRITE_REG) {
            writes[count][0] = fake_port_le32(&frame[8]);
            writes[count][1] = fake_port_le32(&frame[12]);
            ++count;
        }
    }
    return count;
}

static void esp8266_rom_erase_size(void) {
    /* The ESP8266 rows fit one rule. With n sectors to erase and h sectors up to the next
       16-sector boundary, the request is (n + 1) / 2 sectors if n < 2h, otherwise n - h. At 0x8000
       with 12 sectors h is 8, and 12 < 16 gives 6. At 0 with 32 sectors h is 16, and 32 - 16 gives
       16 sectors, 64 KiB. */
    const struct {
        target_chip_t chip;
        uint32_t offset;
        uint32_t size;
        uint32_t erase_size;
    } cases[] = {
        {ESP8266_CHIP, 0, 4096, 4096},
        {ESP8266_CHIP, 0, 128 * 1024, 64 * 1024},
        {ESP8266_CHIP, 0xF000, 8192, 4096},
        {ESP8266_CHIP, 0x10000, 4, 4096},
        {ESP8266_CHIP, 0, 9 * 4096, 5 * 4096},   /* the ROM erases twice what it is asked */
        {ESP8266_CHIP, 0, 25 * 4096, 13 * 4096}, /* 26 erased; 9 would have left 7 unerased */
        {ESP8266_CHIP, 0x8000, 12 * 4096, 6 * 4096},
        {ESP8266_CHIP, 0, 0, 0},
        {ESP8266_CHIP, 0x10004, 8192, 8192}, /* spans three sectors, the first one partly */
        {ESP8266_CHIP, 0x6000, 48 * 1024, 24 * 1024}, /* 12 sectors, 10 left in the block */
        {ESP32_CHIP, 0xF000, 8192, 8192},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        CHECK_EQ(calc_erase_size(cases[i].chip, cases[i].offset, cases[i].size),
                 cases[i].erase_size);
    }
    /* The correction is for the ROM only: with the stub running the size passes through unchanged,
       and so it does for the ESP32 in the last row. */
    esp_stub_set_running(true);
    CHECK_EQ(calc_erase_size(ESP8266_CHIP, 0, 128 * 1024), 128 * 1024);
    /* No reset call follows here, so the flag is cleared by hand; the next case expects to connect
       through the ROM. */
    esp_stub_set_running(false);
}

static void write_detects_size_pads_and_retries(void) {
    connect_esp32();
    const size_t before = fake_port_frame_count();
    /* 1028 bytes in blocks of 1024 need two blocks, the second with 4 bytes of payload.
       FLASH_BEGIN below therefore announces 2. */
    CHECK_EQ(esp_loader_flash_start(0x10000, 1028, 1024), ESP_LOADER_SUCCESS);

    /* JEDEC read: lengths, command, zero word, start; then usr and usr2 restored. */
    uint32_t writes[16][2];
    /* The order is part of the check: the start bit in the command register must come after the
       setup. Length fields hold the number of bits minus one, so 23 asks for the 24 bits of the
       id, and the 7 at the top of 0x7000009F stands for the 8 bits of command 0x9F. */
    const uint32_t expected[][2] = {
        {ESP32_SPI_MISO_DLEN, 23},    {ESP32_SPI_USR, 0x90000000},
        {ESP32_SPI_USR2, 0x7000009F}, {ESP32_SPI_W0, 0},
        {ESP32_SPI_CMD, 0x40000},     {ESP32_SPI_USR, 0x11111111},
        {ESP32_SPI_USR2, 0x22222222},
    };
    const size_t count = register_writes(before, writes, 16);
    CHECK_EQ(count, sizeof(expected) / sizeof(expected[0]));
    /* Both limits are needed: with fewer writes than expected, the rest of `writes` is
       uninitialised. */
    for (size_t i = 0; i < count && i < sizeof(expected) / sizeof(expected[0]); ++i) {
        CHECK_EQ(writes[i][0], expected[i][0]);
        CHECK_EQ(writes[i][1], expected[i][1]);
    }

    size_t size = 0;
    /* The detected size reaches the chip in SPI_SET_PARAMS, and this has to happen before
       FLASH_BEGIN, which is the last frame. */
    const uint8_t *frame = fake_port_frame(fake_port_frame_count() - 2, &size);
    CHECK(size == 32 && frame[1] == SPI_SET_PARAMS && fake_port_le32(&frame[12]) == FLASH_4MIB);
    frame = fake_port_frame(fake_port_frame_count() - 1, &size);
    CHECK(size == 24 && frame[1] == FLASH_BEGIN);
    /* The ESP32 gets the image size as it is, not rounded to sectors. */
    CHECK_EQ(fake_port_le32(&frame[8]), 1028);
    CHECK_EQ(fake_port_le32(&frame[12]), 2);
    CHECK_EQ(fake_port_le32(&frame[16]), 1024);
    CHECK_EQ(fake_port_le32(&frame[20]), 0x10000);

    uint8_t block[1024];
    memset(block, 0x5A, sizeof(block));
    CHECK_EQ(esp_loader_flash_write(block, sizeof(block)), ESP_LOADER_SUCCESS);
    /* The buffer must hold a full block even for 4 bytes of payload, since the write fills the
       remaining 1020 bytes in the caller's memory. */
    uint8_t last[1024];
    memset(last, 0x00, sizeof(last));
    scripted_chip_drop(FLASH_DATA, 1);
    CHECK_EQ(esp_loader_flash_write(last, 4), ESP_LOADER_SUCCESS);

    /* Padded in place; the repeated block keeps its sequence number. */
    CHECK(last[3] == 0x00 && last[4] == 0xFF && last[1023] == 0xFF);
    /* The last two frames are the unanswered block and its repetition. Both must carry number 1; a
       retry that counted on would announce a third block. */
    for (size_t back = 1; back <= 2; ++back) {
        frame = fake_port_frame(fake_port_frame_count() - back, &size);
        CHECK(size == 24 + 1024 && frame[1] == FLASH_DATA);
        CHECK_EQ(fake_port_le32(&frame[8]), 1024);
        CHECK_EQ(fake_port_le32(&frame[12]), 1);
        CHECK_EQ(fake_port_le32(&frame[4]), 0xEF); /* 4 zeros, 1020 x 0xFF: even count */
        CHECK(memcmp(&frame[24], last, 1024) == 0);
    }
    /* One byte more than the block size given to flash_start is refused. */
    CHECK_EQ(esp_loader_flash_write(last, 1025), ESP_LOADER_ERROR_INVALID_PARAM);
}

static void busy_spi_command_gives_up_after_ten_polls(void) {
    connect_esp32();
    /* The start bit never reads as cleared, so the command looks busy forever. */
    scripted_chip_set_register(ESP32_SPI_CMD, 0x40000);
    const size_t before = fake_port_frame_count();
    uint32_t flash_size = 0;
    CHECK_EQ(esp_loader_flash_detect_size(&flash_size), ESP_LOADER_ERROR_TIMEOUT);
    /* Only reads of the command register count as polls; other register reads belong to the setup. */
    size_t polls = 0;
    for (size_t i = before; i < fake_port_frame_count(); ++i) {
        size_t size = 0;
        const uint8_t *frame = fake_port_frame(i, &size);
        polls += frame[1] == READ_REG && fake_port_le32(&frame[8]) == ESP32_SPI_CMD;
    }
    CHECK_EQ(polls, 10);
    uint32_t writes[16][2];
    /* The five writes are the length, usr, usr2, the zero word and the start. */
    CHECK_EQ(register_writes(before, writes, 16), 5); /* no write-back of usr and usr2 */
}

/* Compares with the scripted pattern and returns at the first difference, so one shifted read
   gives one report instead of hundreds. */
static void check_read(const uint8_t *dest, uint32_t address, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (dest[i] != scripted_chip_flash_byte(address + i)) {
            CHECK_EQ(dest[i], scripted_chip_flash_byte(address + i));
            return;
        }
    }
}

/* The ROM delivers 64 bytes per request. For 100 bytes from 0x1010 the first block starts at
   0x1000 and gives its last 48 bytes, the second at 0x1040 gives its first 52. */
static void rom_read_seeks_back_to_64_bytes(void) {
    connect_esp32();
    uint8_t dest[101];
    memset(dest, 0xEE, sizeof(dest));
    const size_t before = fake_port_frame_count();
    CHECK_EQ(esp_loader_flash_read(dest, 0x1010, 100), ESP_LOADER_SUCCESS);
    check_read(dest, 0x1010, 100);
    /* The byte after the requested range keeps its fill value, so the unused end of the second
       block was not copied. */
    CHECK_EQ(dest[100], 0xEE);
    const uint32_t addresses[] = {0x1000, 0x1040};
    size_t reads = 0;
    for (size_t i = before; i < fake_port_frame_count(); ++i) {
        size_t size = 0;
        const uint8_t *frame = fake_port_frame(i, &size);
        if (frame[1] == READ_FLASH_ROM) {
            /* `reads < 2` must stand first, as it guards the array index when there is a third
               request. */
            CHECK(reads < 2 && fake_port_le32(&frame[8]) == addresses[reads] &&
                  fake_port_le32(&frame[12]) == 64);
            ++reads;
        }
    }
    CHECK_EQ(reads, 2);

    /* The last byte of the flash is still readable; a range of two bytes from there crosses the
       end and is refused. */
    CHECK_EQ(esp_loader_flash_read(dest, FLASH_4MIB - 1, 1), ESP_LOADER_SUCCESS);
    check_read(dest, FLASH_4MIB - 1, 1);
    CHECK_EQ(esp_loader_flash_read(dest, FLASH_4MIB - 1, 2), ESP_LOADER_ERROR_IMAGE_SIZE);
    /* Address plus length wraps to 0x10 in 32 bits. A plain comparison of that sum with the flash
       size would let the range through. */
    CHECK_EQ(esp_loader_flash_read(dest, 0xFFFFFFF0, 0x20), ESP_LOADER_ERROR_IMAGE_SIZE);
}

static void stub_read_aligns_acknowledges_and_checks_digest(void) {
    /* The start is rounded down and the end up to 4 bytes. For 0x1001 and 10 bytes the end 0x100B
       becomes 0x100C, so 12 bytes are requested from 0x1000. */
    const struct {
        uint32_t address;
        uint32_t length;
        uint32_t start;
        uint32_t total;
    } cases[] = {
        {0x1001, 10, 0x1000, 12},
        {0x2003, 600, 0x2000, 604}, /* frames of 256, 256 and 92 bytes */
        {0x3000, 256, 0x3000, 256},
    };
    for (size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); ++c) {
        connect_esp32();
        esp_stub_set_running(true);
        uint8_t dest[640];
        memset(dest, 0xEE, sizeof(dest));
        const size_t before = fake_port_frame_count();
        CHECK_EQ(esp_loader_flash_read(dest, cases[c].address, cases[c].length),
                 ESP_LOADER_SUCCESS);
        check_read(dest, cases[c].address, cases[c].length);
        CHECK_EQ(dest[cases[c].length], 0xEE);

        size_t size = 0;
        size_t at = before;
        const uint8_t *request = fake_port_frame(at, &size);
        /* Skips the frames that come before the read request, such as those of the size detection. */
        while (at + 1 < fake_port_frame_count() && request[1] != READ_FLASH_STUB) {
            request = fake_port_frame(++at, &size);
        }
        CHECK(size == 24 && request[1] == READ_FLASH_STUB);
        CHECK_EQ(fake_port_le32(&request[8]), cases[c].start);
        CHECK_EQ(fake_port_le32(&request[12]), cases[c].total);
        CHECK_EQ(fake_port_le32(&request[16]), 256);
        /* One frame may be in flight, so each data frame needs its acknowledgement before the next
           one. */
        CHECK_EQ(fake_port_le32(&request[20]), 1);
        uint32_t acknowledged = 0;
        for (size_t i = at + 1; i < fake_port_frame_count(); ++i) {
            const uint8_t *ack = fake_port_frame(i, &size);
            /* An acknowledgement is a bare word with the total received so far, not the size of
               the last frame. For 604 bytes the words are 256, 512 and 604. */
            const uint32_t expected =
                acknowledged + 256 < cases[c].total ? acknowledged + 256 : cases[c].total;
            CHECK(size == 4 && fake_port_le32(ack) == expected);
            acknowledged = expected;
        }
        CHECK_EQ(acknowledged, cases[c].total);
        /* Nothing is left unread: the digest after the data was taken from the port as well. */
        CHECK_EQ(fake_port_pending(), 0);
        esp_loader_reset_target();
    }

    connect_esp32();
    esp_stub_set_running(true);
    scripted_chip_corrupt_digest();
    uint8_t dest[16];
    CHECK_EQ(esp_loader_flash_read(dest, 0x1001, 10), ESP_LOADER_ERROR_INVALID_MD5);

    /* A data frame of the wrong length. */
    fake_port_set_responder(NULL);
    fake_port_queue_ok(SPI_SET_PARAMS, 0, NULL, 0);
    fake_port_queue_ok(READ_FLASH_STUB, 0, NULL, 0);
    /* The aligned request is for 12 bytes, so a frame of 13 cannot be its data. */
    fake_port_queue_frame(dest, 13);
    CHECK_EQ(esp_loader_flash_read(dest, 0x1000, 12), ESP_LOADER_ERROR_INVALID_RESPONSE);
    esp_loader_reset_target();
}

int main(void) {
    esp8266_rom_erase_size();
    write_detects_size_pads_and_retries();
    busy_spi_command_gives_up_after_ten_polls();
    rom_read_seeks_back_to_64_bytes();
    stub_read_aligns_acknowledges_and_checks_digest();
    return CHECK_RESULT();
}
