/* Port operations the bootloader protocol runs on.
 *
 * The protocol never touches a serial port itself: the program supplies these nine
 * operations. They are called from one thread at a time. */
#pragma once

#include "esp_loader.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Reads exactly `size` bytes into `data` (room for `size` bytes, owned by the caller).
 *  Returns ESP_LOADER_SUCCESS only when all `size` bytes were placed in `data`;
 *  ESP_LOADER_ERROR_TIMEOUT when they did not all arrive within `timeout` ms;
 *  ESP_LOADER_ERROR_FAIL on any other port failure. A `timeout` of 0 means no waiting,
 *  but bytes that have already arrived are still delivered. */
esp_loader_error_t loader_port_read(uint8_t *data, uint16_t size, uint32_t timeout);

/** Sends all `size` bytes of `data` (owned by the caller) and returns ESP_LOADER_SUCCESS
 *  once they have left; ESP_LOADER_ERROR_TIMEOUT if they have not left within `timeout` ms;
 *  ESP_LOADER_ERROR_FAIL if the port took fewer bytes. */
esp_loader_error_t loader_port_write(const uint8_t *data, uint16_t size, uint32_t timeout);

/** Starts the single time-out window of `ms` milliseconds, replacing any earlier one. */
void loader_port_start_timer(uint32_t ms);

/** Milliseconds left in the current window; 0 once it has passed (never negative). */
uint32_t loader_port_remaining_time(void);

/** Blocks the caller for `ms` milliseconds. */
void loader_port_delay_ms(uint32_t ms);

/** Called first by every connect operation, before the first synchronisation attempt,
 *  which follows at once. Afterwards the chip is expected to listen in its serial
 *  bootloader; whether and how the port resets it there is the port's affair. */
void loader_port_enter_bootloader(void);

/** Called by esp_loader_reset_target() after the stub flag has been cleared; restarts the
 *  chip into its application where the port is set up to do so. */
void loader_port_reset_target(void);

/** Switches the host side of the line to `baudrate`. The protocol never calls it: the caller
 *  does so after a successful speed-change command. Returns ESP_LOADER_SUCCESS or
 *  ESP_LOADER_ERROR_FAIL. */
esp_loader_error_t loader_port_change_transmission_rate(uint32_t baudrate);

/** Throws away every byte that has arrived and not been read, and those that follow until the
 *  line has been quiet for `quiet_ms` ms: a late answer to a request about to be repeated.
 *  Every port supplies it (a weak default would not be found in a Windows static link). */
void loader_port_discard_input(uint32_t quiet_ms);

/** Hands one zero-terminated line of diagnostic text (owned by the caller) to the program.
 *  The protocol supplies a default that does nothing; a port may leave it out. */
void loader_port_debug_print(const char *str);

#ifdef __cplusplus
}
#endif
