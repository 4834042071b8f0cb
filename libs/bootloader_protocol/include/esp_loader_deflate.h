/* Compressed flash writes: an image sent as a zlib stream that the chip inflates. */
#pragma once

#include "esp_loader.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Prepares (and erases) the flash for an image of `image_size` bytes at `offset`, sent as
 *  `compressed_size` bytes of zlib stream in packets of `packet_size` (at least 1) bytes. Sends
 *  the flash parameters first. ESP_LOADER_ERROR_UNSUPPORTED_FUNC on the ESP8266 ROM, which has
 *  no inflater, with nothing sent; ESP_LOADER_ERROR_INVALID_PARAM for an offset or size that is
 *  no multiple of 4; ESP_LOADER_ERROR_IMAGE_SIZE for an image beyond the flash. */
esp_loader_error_t esp_loader_flash_defl_start(uint32_t offset, uint32_t image_size,
                                               uint32_t compressed_size, uint32_t packet_size);

/** Sends the next `size` bytes of the stream. `payload` must have room for the packet size
 *  given to esp_loader_flash_defl_start(): a short last packet is padded with 0xFF in place.
 *  The chip answers once it has written what the packet inflates to: `inflated_size` is the
 *  most image bytes the packet can complete (the image size is always safe), and the time
 *  allowed for the answer grows with it. A packet is sent up to three times; a repeat carries
 *  the sequence number of the packet it repeats. */
esp_loader_error_t esp_loader_flash_defl_write(void *payload, uint32_t size,
                                               uint32_t inflated_size);

/** Ends the compressed write; `reboot` false leaves the chip in its bootloader. */
esp_loader_error_t esp_loader_flash_defl_finish(bool reboot);

#ifdef __cplusplus
}
#endif
