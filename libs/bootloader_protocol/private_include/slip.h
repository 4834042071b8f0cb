/* SLIP framing of requests and responses on the port's byte stream. */
#pragma once

#include "esp_loader.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Writes the frame delimiter 0xC0. */
esp_loader_error_t SLIP_send_delimiter(void);

/** Writes `size` bytes as frame body, escaping 0xC0 and 0xDB; writes no delimiter. */
esp_loader_error_t SLIP_send(const uint8_t *data, size_t size);

/** Reads the next non-empty frame, unescaped, into `buff`. A frame longer than `max_size`
 *  (at least 1) is cut to `max_size` bytes, the rest dropped, and still succeeds.
 *  `*recv_size` is set only on success. */
esp_loader_error_t SLIP_receive_packet(uint8_t *buff, size_t max_size, size_t *recv_size);

#ifdef __cplusplus
}
#endif
