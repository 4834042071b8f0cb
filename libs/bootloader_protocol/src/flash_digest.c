/*
 * Gets the MD5 of a flash range from the chip and hands it back as raw bytes, whichever loader
 * answers. A running stub sends the digest itself, which is copied, while the ROM sends text that
 * is decoded digit pair by digit pair.
 */
#include "esp_loader.h"

#include "esp_loader_io.h"
#include "esp_stubs.h"
#include "protocol.h"

#include <string.h>

enum {
    /** Digest time per 10^6 bytes, ms. */
    MD5_TIME_PER_MB_MS = 8000,
    HEX_DIGIT_BITS = 4,
};

static int hex_value(uint8_t digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

/* The ROM answers with the digest as 32 hexadecimal digits. */
static esp_loader_error_t decode_rom_digest(const uint8_t *text, uint8_t *digest) {
    for (int i = 0; i < MD5_STUB_SIZE; ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return ESP_LOADER_ERROR_INVALID_RESPONSE;
        }
        /* The first digit of a pair is the high half: "a3" gives 10 << 4 | 3 = 0xA3. */
        digest[i] = (uint8_t)(high << HEX_DIGIT_BITS | low);
    }
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t esp_loader_flash_md5(uint32_t address, uint32_t size, uint8_t *digest) {
    /* The ESP8266 ROM has no digest command. */
    if (esp_loader_get_target() == ESP8266_CHIP && !esp_stub_get_running()) {
        return ESP_LOADER_ERROR_UNSUPPORTED_FUNC;
    }
    uint8_t answer[MD5_ROM_SIZE];
    /* The window grows with the range, since the chip reads all of it before answering: 4,000,000
       bytes get 32,000 ms. */
    loader_port_start_timer(timeout_per_mb(size, MD5_TIME_PER_MB_MS));
    const esp_loader_error_t err = loader_md5_cmd(address, size, answer);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    if (esp_stub_get_running()) {
        memcpy(digest, answer, MD5_STUB_SIZE);
        return ESP_LOADER_SUCCESS;
    }
    return decode_rom_digest(answer, digest);
}
