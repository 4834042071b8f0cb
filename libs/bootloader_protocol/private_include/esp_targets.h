/* The per-chip table, chip detection, pin configuration and MAC address. */
#pragma once

#include "esp_loader.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { MAX_MAGIC_VALUES = 4, MAC_SIZE = 6 };

/** Registers of a chip's SPI flash controller (0 where the chip has none). */
typedef struct {
    uint32_t cmd;
    uint32_t usr;
    uint32_t usr1;
    uint32_t usr2;
    uint32_t w0;
    uint32_t mosi_dlen;
    uint32_t miso_dlen;
} target_registers_t;

/** Reads the flash pin configuration word for SPI_ATTACH from the eFuses at `efuse_base`. */
typedef esp_loader_error_t (*read_spi_config_t)(uint32_t efuse_base, uint32_t *spi_config);

/** One row of the per-chip table. */
typedef struct {
    target_registers_t regs;
    uint32_t efuse_base;
    uint32_t chip_magic_value[MAX_MAGIC_VALUES];
    uint8_t magic_values_count;
    uint32_t mac_efuse_offset;
    uint32_t chip_id;
    read_spi_config_t read_spi_config;
    bool encryption_in_begin_flash_cmd;
} esp_target_t;

/** Per-chip table, indexed by target_chip_t (no row for ESP_UNKNOWN_CHIP). */
extern const esp_target_t esp_target[ESP_MAX_CHIP];

/** Finds the connected chip. On success `*target_chip` is its kind and `*target_data` its
 *  register set; a chip id no row carries gives ESP_UNKNOWN_CHIP and no register set (NULL).
 *  `*security_answered` tells whether the chip answered the security query, whose answer is
 *  then in `*security_info`. */
esp_loader_error_t loader_detect_chip(target_chip_t *target_chip,
                                      const target_registers_t **target_data,
                                      esp_loader_target_security_info_t *security_info,
                                      bool *security_answered);

/** The first row whose chip id is `chip_id`, or ESP_UNKNOWN_CHIP. */
target_chip_t target_from_chip_id(uint32_t chip_id);

/** The register set of a row; NULL for a chip without one. */
const target_registers_t *get_esp_target_data(target_chip_t chip);

/** Reads the chip's flash pin configuration (0 selects the default pins). */
esp_loader_error_t loader_read_spi_config(target_chip_t target_chip, uint32_t *spi_config);

esp_loader_error_t spi_config_esp32(uint32_t efuse_base, uint32_t *spi_config);
esp_loader_error_t spi_config_esp32xx(uint32_t efuse_base, uint32_t *spi_config);
esp_loader_error_t spi_config_unsupported(uint32_t efuse_base, uint32_t *spi_config);

/** Address of eFuse word `n`. */
uint32_t efuse_word_addr(uint32_t efuse_base, uint32_t n);

/** Pin numbers above 29 skip two: 30 is pin 32, 31 is pin 33. */
uint8_t adjust_pin_number(uint8_t num);

/** Whether the chip's ROM takes the encryption word in FLASH_BEGIN (false for no row). */
bool encryption_in_begin_flash_cmd(target_chip_t target);

/** Reads the factory MAC address from the chip's eFuses into `mac` (MAC_SIZE bytes). */
esp_loader_error_t loader_read_mac(target_chip_t target_code, uint8_t *mac);

/** Number of set bits. */
uint32_t byte_popcnt(uint8_t byte);

#ifdef __cplusplus
}
#endif
