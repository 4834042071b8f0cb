/*
 * Describes each chip in one constant table and uses it to identify the connected target and read
 * its eFuse settings. Detection yields a chip index, and that index then selects the SPI register
 * set, the SPI pin reader, the MAC address location and the encryption flag. Everything learned
 * from the target comes through esp_loader_read_register or esp_loader_get_security_info, so a
 * working connection is needed first. Failures are passed back as error codes, and the functions
 * keep no state between calls.
 */
#include "esp_targets.h"

#include <stddef.h>

enum {
    CHIP_DETECT_MAGIC_REG_ADDR = 0x40001000,
    ESP32P4_DETECT_REG_ADDR = 0x500D0000,
    ESP32P4_DETECT_MASK = 0x07FFFFFF,
    ESP32P4_DETECT_VALUE = 0x02207202,
    PIN_SKIP_ABOVE = 29,
    PIN_SKIP = 2,
    PIN_BITS = 5,
    /* Five bits give a mask of 31, the largest raw pin number a field can hold. */
    PIN_MASK = (1 << PIN_BITS) - 1,
    ESP32_PINS_WORD = 5,
    ESP32_HD_WORD = 3,
    /* Twenty bits, which is four 5-bit pin fields. */
    ESP32_PINS_MASK = 0xFFFFF,
    ESP32_HD_SHIFT = 4,
    ESP32XX_PINS_LOW_WORD = 18,
    ESP32XX_PINS_HIGH_WORD = 19,
    /* Thirty bits, which is the size of five 6-bit pin fields. */
    ESP32XX_PINS_MASK = 0x3FFFFFFF,
};

/* The three usr registers follow one another in 4-byte steps, as do the two length registers. With
   base 0x3FF42000 and offsets 0x1C, 0x80 and 0x28, usr2 is 0x3FF42024 and miso_dlen is 0x3FF4202C. */
#define SPI_REGS(base, usr_offset, w0_offset, dlen_offset)                                         \
    {                                                                                              \
        .cmd = (base), .usr = (base) + (usr_offset), .usr1 = (base) + (usr_offset) + 4,            \
        .usr2 = (base) + (usr_offset) + 8, .w0 = (base) + (w0_offset),                             \
        .mosi_dlen = (base) + (dlen_offset), .miso_dlen = (base) + (dlen_offset) + 4,              \
    }

/* Indexed by target_chip_t. Only the first magic_values_count magic values of an entry count, so
   the two must be changed together. The ESP8266 spells out its registers because it has no length
   registers, shown by 0, which the macro cannot produce. */
const esp_target_t esp_target[ESP_MAX_CHIP] = {
    [ESP8266_CHIP] =
        {
            .regs = {.cmd = 0x60000200,
                     .usr = 0x6000021C,
                     .usr1 = 0x60000220,
                     .usr2 = 0x60000224,
                     .w0 = 0x60000240,
                     .mosi_dlen = 0,
                     .miso_dlen = 0},
            .efuse_base = 0,
            .chip_magic_value = {0xFFF0C101},
            .magic_values_count = 1,
            .mac_efuse_offset = 0,
            .chip_id = 255,
            .read_spi_config = NULL,
            .encryption_in_begin_flash_cmd = false,
        },
    [ESP32_CHIP] =
        {
            .regs = SPI_REGS(0x3FF42000, 0x1C, 0x80, 0x28),
            .efuse_base = 0x3FF5A000,
            .chip_magic_value = {0x00F01D83},
            .magic_values_count = 1,
            .mac_efuse_offset = 0x04,
            .chip_id = 0,
            .read_spi_config = spi_config_esp32,
            .encryption_in_begin_flash_cmd = false,
        },
    [ESP32S2_CHIP] =
        {
            .regs = SPI_REGS(0x3F402000, 0x18, 0x58, 0x24),
            .efuse_base = 0x3F41A000,
            .chip_magic_value = {0x000007C6},
            .magic_values_count = 1,
            .mac_efuse_offset = 0x44,
            .chip_id = 2,
            .read_spi_config = spi_config_esp32xx,
            .encryption_in_begin_flash_cmd = true,
        },
    [ESP32C3_CHIP] =
        {
            .regs = SPI_REGS(0x60002000, 0x18, 0x58, 0x24),
            .efuse_base = 0x60008800,
            .chip_magic_value = {0x6921506F, 0x1B31506F, 0x4881606F, 0x4361606F},
            .magic_values_count = 4,
            .mac_efuse_offset = 0x44,
            .chip_id = 5,
            .read_spi_config = spi_config_esp32xx,
            .encryption_in_begin_flash_cmd = true,
        },
    [ESP32S3_CHIP] =
        {
            .regs = SPI_REGS(0x60002000, 0x18, 0x58, 0x24),
            .efuse_base = 0x60007000,
            .chip_magic_value = {0x00000009},
            .magic_values_count = 1,
            .mac_efuse_offset = 0x44,
            .chip_id = 9,
            .read_spi_config = spi_config_esp32xx,
            .encryption_in_begin_flash_cmd = true,
        },
    [ESP32C2_CHIP] =
        {
            .regs = SPI_REGS(0x60002000, 0x18, 0x58, 0x24),
            .efuse_base = 0x60008800,
            .chip_magic_value = {0x6F51306F, 0x7C41A06F, 0x0C21E06F},
            .magic_values_count = 3,
            .mac_efuse_offset = 0x40,
            .chip_id = 12,
            .read_spi_config = spi_config_unsupported,
            .encryption_in_begin_flash_cmd = true,
        },
    [ESP32C5_CHIP] =
        {
            .regs = SPI_REGS(0x60003000, 0x18, 0x58, 0x24),
            .efuse_base = 0x600B4800,
            .chip_magic_value = {0x1101406F},
            .magic_values_count = 1,
            .mac_efuse_offset = 0x44,
            .chip_id = 23,
            .read_spi_config = spi_config_unsupported,
            .encryption_in_begin_flash_cmd = true,
        },
    [ESP32H2_CHIP] =
        {
            .regs = SPI_REGS(0x60003000, 0x18, 0x58, 0x24),
            .efuse_base = 0x600B0800,
            .chip_magic_value = {0xD7B73E80},
            .magic_values_count = 1,
            .mac_efuse_offset = 0x44,
            .chip_id = 16,
            .read_spi_config = spi_config_unsupported,
            .encryption_in_begin_flash_cmd = true,
        },
    [ESP32C6_CHIP] =
        {
            .regs = SPI_REGS(0x60003000, 0x18, 0x58, 0x24),
            .efuse_base = 0x600B0800,
            .chip_magic_value = {0x2CE0806F},
            .magic_values_count = 1,
            .mac_efuse_offset = 0x44,
            .chip_id = 13,
            .read_spi_config = spi_config_unsupported,
            .encryption_in_begin_flash_cmd = true,
        },
    [ESP32P4_CHIP] =
        {
            .regs = SPI_REGS(0x5008D000, 0x18, 0x58, 0x24),
            .efuse_base = 0x5012D000,
            .chip_magic_value = {0},
            .magic_values_count = 0,
            .mac_efuse_offset = 0x44,
            .chip_id = 18,
            .read_spi_config = spi_config_esp32xx,
            .encryption_in_begin_flash_cmd = true,
        },
};

/* Maps the numeric id to a table index by linear search, so ids must stay unique: 23 gives
   ESP32C5_CHIP, for example. */
target_chip_t target_from_chip_id(uint32_t chip_id) {
    for (int chip = 0; chip < ESP_MAX_CHIP; ++chip) {
        if (esp_target[chip].chip_id == chip_id) {
            return (target_chip_t)chip;
        }
    }
    return ESP_UNKNOWN_CHIP;
}

/* The pointer refers to the constant table, so the caller must not free it. An index past the
   table gives NULL. */
const target_registers_t *get_esp_target_data(target_chip_t chip) {
    return chip < ESP_MAX_CHIP ? &esp_target[chip].regs : NULL;
}

/* An entry with a count of 0, such as the ESP32-P4, is never matched here, so a register value of
   0 does not select it. */
static target_chip_t target_from_magic_value(uint32_t magic_value) {
    for (int chip = 0; chip < ESP_MAX_CHIP; ++chip) {
        for (int i = 0; i < esp_target[chip].magic_values_count; ++i) {
            if (esp_target[chip].chip_magic_value[i] == magic_value) {
                return (target_chip_t)chip;
            }
        }
    }
    return ESP_UNKNOWN_CHIP;
}

/* Tries the magic value first and the ESP32-P4 register second. The returned chip counts only when
   *err is ESP_LOADER_SUCCESS; a failed read passes its own error on, and two clean reads without a
   match give ESP_LOADER_ERROR_INVALID_TARGET. */
static target_chip_t detect_by_registers(esp_loader_error_t *err) {
    uint32_t magic_value = 0;
    *err = esp_loader_read_register(CHIP_DETECT_MAGIC_REG_ADDR, &magic_value);
    if (*err != ESP_LOADER_SUCCESS) {
        return ESP_UNKNOWN_CHIP;
    }
    const target_chip_t chip = target_from_magic_value(magic_value);
    if (chip != ESP_UNKNOWN_CHIP) {
        return chip;
    }

    uint32_t p4_value = 0;
    *err = esp_loader_read_register(ESP32P4_DETECT_REG_ADDR, &p4_value);
    if (*err != ESP_LOADER_SUCCESS) {
        return ESP_UNKNOWN_CHIP;
    }
    /* The mask ignores the top five bits, so 0x0A207202 matches as well as 0x02207202. */
    if ((p4_value & ESP32P4_DETECT_MASK) == ESP32P4_DETECT_VALUE) {
        return ESP32P4_CHIP;
    }
    *err = ESP_LOADER_ERROR_INVALID_TARGET;
    return ESP_UNKNOWN_CHIP;
}

/* Asks for the security info first and falls back to register reads if that request fails for
   whatever reason. *security_answered is set in every case and tells the caller whether
   security_info was filled by a successful request. When detection fails, *target_chip and
   *target_data are left untouched. */
esp_loader_error_t loader_detect_chip(target_chip_t *target_chip,
                                      const target_registers_t **target_data,
                                      esp_loader_target_security_info_t *security_info,
                                      bool *security_answered) {
    target_chip_t chip;
    *security_answered = esp_loader_get_security_info(security_info) == ESP_LOADER_SUCCESS;
    if (*security_answered) {
        chip = security_info->target_chip;
    } else {
        esp_loader_error_t err;
        chip = detect_by_registers(&err);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
    }
    *target_chip = chip;
    *target_data = get_esp_target_data(chip);
    return ESP_LOADER_SUCCESS;
}

/* eFuse words are 4 bytes wide, so word 5 from base 0x3FF5A000 lies at 0x3FF5A014. */
uint32_t efuse_word_addr(uint32_t efuse_base, uint32_t n) { return efuse_base + 4 * n; }

/* A 5-bit field ends at 31, yet pins 32 and 33 must be expressible, so 30 stands for 32 and 31 for
   33. Values up to 29 stay as they are. */
uint8_t adjust_pin_number(uint8_t num) {
    return num > PIN_SKIP_ABOVE ? (uint8_t)(num + PIN_SKIP) : num;
}

static uint8_t pin_at(uint32_t word, unsigned shift) {
    return adjust_pin_number((uint8_t)((word >> shift) & PIN_MASK));
}

/* Builds the pin setting from two eFuse words. A result of 0 with success means that no usable
   custom pins were found; a failed read also leaves 0 but returns the error. */
esp_loader_error_t spi_config_esp32(uint32_t efuse_base, uint32_t *spi_config) {
    *spi_config = 0;
    uint32_t pins_word = 0;
    uint32_t hd_word = 0;
    esp_loader_error_t err =
        esp_loader_read_register(efuse_word_addr(efuse_base, ESP32_PINS_WORD), &pins_word);
    if (err == ESP_LOADER_SUCCESS) {
        err = esp_loader_read_register(efuse_word_addr(efuse_base, ESP32_HD_WORD), &hd_word);
    }
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }

    const uint32_t pins = pins_word & ESP32_PINS_MASK;
    /* All bits clear or all bits set carries no pin assignment, so the result stays 0. */
    if (pins == 0 || pins == ESP32_PINS_MASK) {
        return ESP_LOADER_SUCCESS;
    }
    const uint8_t clk = pin_at(pins, 0);
    const uint8_t q = pin_at(pins, PIN_BITS);
    const uint8_t d = pin_at(pins, 2 * PIN_BITS);
    const uint8_t cs = pin_at(pins, 3 * PIN_BITS);
    const uint8_t hd = pin_at(hd_word, ESP32_HD_SHIFT);
    /* Four signals cannot share a pin, so a duplicate among them rejects the whole setting. The hd
       pin is not part of this comparison. */
    if (clk == q || clk == d || clk == cs || q == d || q == cs || d == cs) {
        return ESP_LOADER_SUCCESS;
    }
    *spi_config =
        (uint32_t)hd << 24 | (uint32_t)cs << 18 | (uint32_t)d << 12 | (uint32_t)q << 6 | clk;
    return ESP_LOADER_SUCCESS;
}

/* Here the eFuse already stores the pins in packed form, so the bits are joined and passed on
   without adjusting single pins. */
esp_loader_error_t spi_config_esp32xx(uint32_t efuse_base, uint32_t *spi_config) {
    *spi_config = 0;
    uint32_t low = 0;
    uint32_t high = 0;
    esp_loader_error_t err =
        esp_loader_read_register(efuse_word_addr(efuse_base, ESP32XX_PINS_LOW_WORD), &low);
    if (err == ESP_LOADER_SUCCESS) {
        err = esp_loader_read_register(efuse_word_addr(efuse_base, ESP32XX_PINS_HIGH_WORD), &high);
    }
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }

    /* The field straddles two words: the upper half of low becomes bits 0 to 15, and the low 14
       bits of high become bits 16 to 29. With low 0x12340000 and high 0x00005678 the result is
       0x16781234. */
    const uint32_t pins = ((low >> 16) | (high << 16)) & ESP32XX_PINS_MASK;
    if (pins != 0 && pins != ESP32XX_PINS_MASK) {
        *spi_config = pins;
    }
    return ESP_LOADER_SUCCESS;
}

/* Reports success with 0 without touching the target, whereas a NULL reader in the table makes
   loader_read_spi_config return an error. */
esp_loader_error_t spi_config_unsupported(uint32_t efuse_base, uint32_t *spi_config) {
    (void)efuse_base;
    *spi_config = 0;
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t loader_read_spi_config(target_chip_t target_chip, uint32_t *spi_config) {
    /* The range test must come first, as it guards the table access after it. On this path
       *spi_config is not written. */
    if (target_chip >= ESP_MAX_CHIP || esp_target[target_chip].read_spi_config == NULL) {
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    const esp_target_t *target = &esp_target[target_chip];
    return target->read_spi_config(target->efuse_base, spi_config);
}

/* The flag is false for the ESP8266, the ESP32 and an index past the table. */
bool encryption_in_begin_flash_cmd(target_chip_t target) {
    return target < ESP_MAX_CHIP && esp_target[target].encryption_in_begin_flash_cmd;
}

/* Reads two neighbouring words and writes six bytes to mac, which must have room for them. On
   error mac is left unchanged. */
esp_loader_error_t loader_read_mac(target_chip_t target_code, uint8_t *mac) {
    if (target_code >= ESP_MAX_CHIP) {
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    const uint32_t address =
        esp_target[target_code].efuse_base + esp_target[target_code].mac_efuse_offset;
    uint32_t part1 = 0;
    uint32_t part2 = 0;
    esp_loader_error_t err = esp_loader_read_register(address, &part1);
    if (err == ESP_LOADER_SUCCESS) {
        err = esp_loader_read_register(address + 4, &part2);
    }
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    /* The address is stored with its last byte lowest, so it is written out in reverse. With part1
       0x33445566 and part2 0x00001122, mac becomes 11 22 33 44 55 66; the upper half of part2 is
       dropped. */
    mac[0] = (uint8_t)(part2 >> 8);
    mac[1] = (uint8_t)part2;
    mac[2] = (uint8_t)(part1 >> 24);
    mac[3] = (uint8_t)(part1 >> 16);
    mac[4] = (uint8_t)(part1 >> 8);
    mac[5] = (uint8_t)part1;
    return ESP_LOADER_SUCCESS;
}

uint32_t byte_popcnt(uint8_t byte) {
    uint32_t count = 0;
    /* Each step clears the lowest set bit, so the loop runs once per set bit: 0xB0, 0xA0, 0x80,
       then 0 gives 3. A zero byte skips the loop and gives 0. */
    for (; byte != 0; byte &= (uint8_t)(byte - 1)) {
        ++count;
    }
    return count;
}
