#include "esp_loader_deflate.h"

#include "esp_loader_io.h"
#include "esp_stubs.h"
#include "esp_targets.h"
#include "protocol.h"

#include <string.h>

enum {
    WORD_SIZE = 4,
    PADDING_BYTE = 0xFF,
    /** A common flash's slowest programming: 3 ms per 256-byte page, 11.7 s per 10^6 bytes. A
     * packet is answered only after what it inflates to is written. */
    WRITE_TIME_PER_MB_MS = 15000,
};

static uint32_t s_packet_size = 0;

esp_loader_error_t esp_loader_flash_defl_start(uint32_t offset, uint32_t image_size,
                                               uint32_t compressed_size, uint32_t packet_size) {
    s_packet_size = packet_size;
    if (packet_size == 0 || offset % WORD_SIZE != 0 || image_size % WORD_SIZE != 0) {
        return ESP_LOADER_ERROR_INVALID_PARAM;
    }
    const target_chip_t target = esp_loader_get_target();
    if (target >= ESP_MAX_CHIP) {
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    const bool stub = esp_stub_get_running();
    if (target == ESP8266_CHIP && !stub) {
        return ESP_LOADER_ERROR_UNSUPPORTED_FUNC;
    }
    /* The ESP32 ROM takes a 2 MiB flash until the parameters say otherwise. */
    uint32_t flash_size = 0;
    esp_loader_error_t err = esp_loader_flash_size(&flash_size);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    if ((uint64_t)offset + image_size > flash_size) {
        return ESP_LOADER_ERROR_IMAGE_SIZE;
    }

    /* The ROM reads the first word as the size to erase and rounds it up to whole sectors
     * itself; the stub reads it as the exact size the stream inflates to. For an image both
     * are its size. */
    const uint32_t packets = compressed_size / packet_size + (compressed_size % packet_size != 0);
    const bool encryption = encryption_in_begin_flash_cmd(target) && !stub;
    const uint64_t erased = esp_loader_flash_erase_extent(offset, image_size);
    loader_port_start_timer(timeout_per_mb((uint32_t)erased, stub ? STUB_ERASE_TIME_PER_MB_MS
                                                                  : ROM_ERASE_TIME_PER_MB_MS));
    return loader_flash_defl_begin_cmd(offset, image_size, packet_size, packets, encryption);
}

esp_loader_error_t esp_loader_flash_defl_write(void *payload, uint32_t size,
                                               uint32_t inflated_size) {
    if (size > s_packet_size) {
        return ESP_LOADER_ERROR_INVALID_PARAM;
    }
    uint8_t *packet = payload;
    memset(&packet[size], PADDING_BYTE, s_packet_size - size);

    return loader_send_data_block(loader_flash_defl_data_cmd, packet, s_packet_size,
                                  timeout_per_mb(inflated_size, WRITE_TIME_PER_MB_MS));
}

esp_loader_error_t esp_loader_flash_defl_finish(bool reboot) {
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    return loader_flash_defl_end_cmd(reboot);
}
