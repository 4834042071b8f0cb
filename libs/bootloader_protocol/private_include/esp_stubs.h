/* Flasher stub table and the flag that says whether the stub answers instead of the ROM. */
#pragma once

#include "esp_loader.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Header of a stub image; only the entry point is read. */
typedef struct {
    uint8_t magic;
    uint8_t segments;
    uint8_t flash_mode;
    uint8_t flash_size_freq;
    uint32_t entrypoint;
} esp_loader_bin_header_t;

/** One segment of a stub image: `size` bytes at chip address `addr`. */
typedef struct {
    uint32_t addr;
    uint32_t size;
    const uint8_t *data;
} esp_loader_bin_segment_t;

enum { ESP_STUB_SEGMENT_COUNT = 2 };

/** The stub of one chip: header and two segments (all empty where the chip has no stub). */
typedef struct {
    esp_loader_bin_header_t header;
    esp_loader_bin_segment_t segments[ESP_STUB_SEGMENT_COUNT];
} esp_stub_t;

/** Stub images, indexed by target_chip_t (no entry for ESP_UNKNOWN_CHIP). */
extern const esp_stub_t esp_stub[ESP_MAX_CHIP];

/** Whether the flasher stub runs. */
bool esp_stub_get_running(void);

/** Sets the stub flag. */
void esp_stub_set_running(bool stub_status);

#ifdef __cplusplus
}
#endif
