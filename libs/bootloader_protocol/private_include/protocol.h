/* Command builders, window lengths and the internal steps of connection and flash access. */
#pragma once

#include "esp_loader.h"
#include "wire_format.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /** Window of most exchanges, ms. */
    DEFAULT_TIMEOUT_MS = 1000,
    /** Window of GET_SECURITY_INFO, ms. */
    SECURITY_INFO_TIMEOUT_MS = 100,
    /** Shortest size-dependent window, ms. */
    SIZE_TIMEOUT_MIN_MS = 3000,
    /** Erase time per 10^6 bytes, ms, for a write's begin and for the erase commands: a common
     *  flash's slowest erase, 400 ms per 4 KiB sector, is 98 s per 10^6 bytes the way the ROM
     *  erases, sector by sector; 2 s per 64 KiB block (31 s per 10^6 bytes) the way the stub
     *  erases, and 50 s for a whole 4 MiB chip. */
    ROM_ERASE_TIME_PER_MB_MS = 110000,
    STUB_ERASE_TIME_PER_MB_MS = 35000,
    /** RAM load time per 10^6 bytes, ms. */
    LOAD_RAM_TIME_PER_MB_MS = 2000000,
    /** Data bytes of one READ_FLASH_ROM answer. */
    READ_FLASH_ROM_SIZE = 64,
    /** Largest GET_SECURITY_INFO answer. */
    SECURITY_INFO_MAX = 20,
};

/** Window length for `size_bytes` at `time_per_mb` ms per 10^6 bytes, at least 3000 ms. */
uint32_t timeout_per_mb(uint32_t size_bytes, uint32_t time_per_mb);

esp_loader_error_t loader_flash_begin_cmd(uint32_t offset, uint32_t erase_size, uint32_t block_size,
                                          uint32_t blocks_to_write, bool encryption);
esp_loader_error_t loader_flash_data_cmd(const uint8_t *data, uint32_t size);
esp_loader_error_t loader_flash_end_cmd(bool stay_in_loader);
/** FLASH_DEFL_BEGIN: `size` is the size to erase for the ROM, the exact inflated size for the
 *  stub; `packets` of `packet_size` compressed bytes follow. */
esp_loader_error_t loader_flash_defl_begin_cmd(uint32_t offset, uint32_t size, uint32_t packet_size,
                                               uint32_t packets, bool encryption);
esp_loader_error_t loader_flash_defl_data_cmd(const uint8_t *data, uint32_t size);
/** FLASH_DEFL_END: with `reboot` the chip restarts, without it stays in its loader. */
esp_loader_error_t loader_flash_defl_end_cmd(bool reboot);

/** A builder of a data block: FLASH_DATA, MEM_DATA or FLASH_DEFL_DATA. */
typedef esp_loader_error_t (*loader_data_cmd_t)(const uint8_t *data, uint32_t size);
/** Sends a data block with `builder` up to three times, each attempt in a window of
 *  `window_ms`; stops at the first success and returns the last attempt's result. */
esp_loader_error_t loader_send_data_block(loader_data_cmd_t builder, const uint8_t *data,
                                          uint32_t size, uint32_t window_ms);
esp_loader_error_t loader_mem_begin_cmd(uint32_t offset, uint32_t size, uint32_t blocks_to_write,
                                        uint32_t block_size);
esp_loader_error_t loader_mem_data_cmd(const uint8_t *data, uint32_t size);
esp_loader_error_t loader_mem_end_cmd(uint32_t entrypoint);
esp_loader_error_t loader_sync_cmd(void);
esp_loader_error_t loader_write_reg_cmd(uint32_t address, uint32_t value, uint32_t mask,
                                        uint32_t delay_us);
esp_loader_error_t loader_read_reg_cmd(uint32_t address, uint32_t *reg);
esp_loader_error_t loader_spi_parameters(uint32_t total_size);
esp_loader_error_t loader_spi_attach_cmd(uint32_t config);
/** `data` has room for READ_FLASH_ROM_SIZE bytes. */
esp_loader_error_t loader_flash_read_rom_cmd(uint32_t address, uint8_t *data);
esp_loader_error_t loader_change_baudrate_cmd(uint32_t new_baudrate, uint32_t old_baudrate);
/** `md5_out` has room for MD5_ROM_SIZE bytes; the stub fills MD5_STUB_SIZE of them. */
esp_loader_error_t loader_md5_cmd(uint32_t address, uint32_t size, uint8_t *md5_out);
/** `response` has room for SECURITY_INFO_MAX bytes; the received count goes to
 *  `*response_recv_size`. */
esp_loader_error_t loader_get_security_info_cmd(uint8_t *response, uint32_t *response_recv_size);
esp_loader_error_t loader_flash_erase_cmd(void);
esp_loader_error_t loader_flash_erase_region_cmd(uint32_t offset, uint32_t size);
esp_loader_error_t loader_flash_read_stub_cmd(uint32_t address, uint32_t size,
                                              uint32_t size_per_packet);

/** Synchronises with the ROM: up to `trials` SYNC exchanges, 100 ms apart. */
esp_loader_error_t loader_initialize_conn(const esp_loader_connect_args_t *connect_args);

/** Loads the chip's flasher stub into RAM, starts it and waits for its greeting. */
esp_loader_error_t loader_run_stub(target_chip_t target);

/** Estimates the ESP32-C2's crystal frequency in MHz (26 or 40) from its UART divider. */
esp_loader_error_t get_crystal_frequency_esp32c2(uint32_t *frequency);

/** Erase size to announce in FLASH_BEGIN for an image of `image_size` bytes at `offset`. */
uint32_t calc_erase_size(target_chip_t target, uint32_t offset, uint32_t image_size);

#ifdef __cplusplus
}
#endif
