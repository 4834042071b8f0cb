/* Public types and operations of the ESP serial bootloader protocol. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Result of every protocol and port operation. */
typedef enum {
    ESP_LOADER_SUCCESS = 0,
    ESP_LOADER_ERROR_FAIL = 1,
    ESP_LOADER_ERROR_TIMEOUT = 2,
    ESP_LOADER_ERROR_IMAGE_SIZE = 3,
    ESP_LOADER_ERROR_INVALID_MD5 = 4,
    ESP_LOADER_ERROR_INVALID_PARAM = 5,
    ESP_LOADER_ERROR_INVALID_TARGET = 6,
    ESP_LOADER_ERROR_UNSUPPORTED_CHIP = 7,
    ESP_LOADER_ERROR_UNSUPPORTED_FUNC = 8,
    ESP_LOADER_ERROR_INVALID_RESPONSE = 9,
} esp_loader_error_t;

/** Chip kinds; the value is the row of the per-chip tables. */
typedef enum {
    ESP8266_CHIP = 0,
    ESP32_CHIP = 1,
    ESP32S2_CHIP = 2,
    ESP32C3_CHIP = 3,
    ESP32S3_CHIP = 4,
    ESP32C2_CHIP = 5,
    ESP32C5_CHIP = 6,
    ESP32H2_CHIP = 7,
    ESP32C6_CHIP = 8,
    ESP32P4_CHIP = 9,
    ESP_MAX_CHIP = 10,
    ESP_UNKNOWN_CHIP = 10,
} target_chip_t;

/** Synchronisation settings of the connect operations. */
typedef struct {
    uint32_t sync_timeout; /**< milliseconds allowed for one synchronisation attempt */
    int32_t trials;        /**< number of attempts, at least 1 */
} esp_loader_connect_args_t;

/** Decoded answer of GET_SECURITY_INFO. */
typedef struct {
    target_chip_t target_chip;
    uint32_t eco_version;
    bool secure_boot_enabled;
    bool secure_boot_aggressive_revoke_enabled;
    bool secure_download_mode_enabled;
    bool secure_boot_revoked_keys[3];
    bool jtag_software_disabled;
    bool jtag_hardware_disabled;
    bool usb_disabled;
    bool flash_encryption_enabled;
    bool dcache_in_uart_download_disabled;
    bool icache_in_uart_download_disabled;
} esp_loader_target_security_info_t;

/** Connects to the ROM bootloader and prepares flash access. A chip in secure download mode,
 *  which refuses register access, gives ESP_LOADER_ERROR_UNSUPPORTED_FUNC right after its
 *  detection (see esp_loader_get_target_security_info); so does the connect with the stub. */
esp_loader_error_t esp_loader_connect(esp_loader_connect_args_t *connect_args);

/** Connects to the ROM bootloader, then loads and starts the flasher stub. */
esp_loader_error_t esp_loader_connect_with_stub(esp_loader_connect_args_t *connect_args);

/** Connects to a chip in secure download mode; the caller supplies the flash size and,
 *  unless it passes ESP_UNKNOWN_CHIP, the chip kind. */
esp_loader_error_t esp_loader_connect_secure_download_mode(esp_loader_connect_args_t *connect_args,
                                                           uint32_t flash_size,
                                                           target_chip_t target_chip);

/** Chip kind found by the last successful detection. */
target_chip_t esp_loader_get_target(void);

/** The chip's answer to the security query during the last detection (the ROM's, as the stub
 *  starts only after it); false when that detection failed or the chip does not answer the
 *  query (the ESP8266, the ESP32). */
bool esp_loader_get_target_security_info(esp_loader_target_security_info_t *security_info);

/** Asks the ROM bootloader to switch its line speed. */
esp_loader_error_t esp_loader_change_transmission_rate(uint32_t transmission_rate);

/** Asks the running stub to switch its line speed from the old to the new rate. */
esp_loader_error_t esp_loader_change_transmission_rate_stub(uint32_t old_transmission_rate,
                                                            uint32_t new_transmission_rate);

/** Reads the factory MAC address of the connected chip into `mac`. */
esp_loader_error_t esp_loader_read_mac(uint8_t *mac);

/** Ends the connection: forgets the stub and asks the port to restart the chip. */
void esp_loader_reset_target(void);

/** Announces a RAM load of `size` bytes at chip address `offset` in blocks of `block_size`. */
esp_loader_error_t esp_loader_mem_start(uint32_t offset, uint32_t size, uint32_t block_size);

/** Sends one RAM block of `size` bytes. */
esp_loader_error_t esp_loader_mem_write(const void *payload, uint32_t size);

/** Ends a RAM load; with an entry point other than 0 the chip starts there. */
esp_loader_error_t esp_loader_mem_finish(uint32_t entrypoint);

/** Reads a chip register. */
esp_loader_error_t esp_loader_read_register(uint32_t address, uint32_t *reg_value);

/** Writes a chip register (whole word, no delay). */
esp_loader_error_t esp_loader_write_register(uint32_t address, uint32_t reg_value);

/** Queries the chip's security information. */
esp_loader_error_t esp_loader_get_security_info(esp_loader_target_security_info_t *security_info);

/** Prepares (and erases) the flash for an image of `image_size` bytes at `offset`,
 *  written in blocks of `block_size` (at least 1) bytes. */
esp_loader_error_t esp_loader_flash_start(uint32_t offset, uint32_t image_size,
                                          uint32_t block_size);

/** Writes the next block. `payload` must have room for the block size given to
 *  esp_loader_flash_start(): a short last block is padded with 0xFF in place. */
esp_loader_error_t esp_loader_flash_write(void *payload, uint32_t size);

/** Ends the write; `reboot` false leaves the chip in its bootloader. */
esp_loader_error_t esp_loader_flash_finish(bool reboot);

/** Erases the whole flash. */
esp_loader_error_t esp_loader_flash_erase(void);

/** Erases a sector-aligned range. */
esp_loader_error_t esp_loader_flash_erase_region(uint32_t offset, uint32_t size);

/** Reads `length` bytes from flash address `address` into `dest`. */
esp_loader_error_t esp_loader_flash_read(uint8_t *dest, uint32_t address, uint32_t length);

/** Reads the flash's JEDEC id and looks up its size in bytes. */
esp_loader_error_t esp_loader_flash_detect_size(uint32_t *flash_size);
/** Reads the flash's 24-bit JEDEC id: manufacturer in bits 0-7, memory type in bits 8-15,
 *  capacity code in bits 16-23. */
esp_loader_error_t esp_loader_flash_read_id(uint32_t *jedec_id);
/** The flash size a JEDEC id's capacity code stands for; ESP_LOADER_ERROR_UNSUPPORTED_CHIP for
 *  a code the table does not know. */
esp_loader_error_t esp_loader_flash_size_of_id(uint32_t jedec_id, uint32_t *flash_size);
/** The flash size the flash operations work with: detected once per connection, 2 MiB when
 *  detection fails. Sends the flash parameters to the chip. */
esp_loader_error_t esp_loader_flash_size(uint32_t *flash_size);
/** Whether that size was detected (or given) rather than the 2 MiB taken when detection failed;
 *  false before the size is known. */
bool esp_loader_flash_size_detected(void);
/** The flash size detected in the last connection, with nothing sent; 0 when it was not
 *  detected (unknown yet, or the 2 MiB taken when detection failed). */
uint32_t esp_loader_detected_flash_size(void);
/** Has the chip compute the MD5 digest of `size` flash bytes at `address`; `digest` receives
 *  the 16 bytes. ESP_LOADER_ERROR_UNSUPPORTED_FUNC, with nothing sent, through the ESP8266 ROM,
 *  which has no digest. */
esp_loader_error_t esp_loader_flash_md5(uint32_t address, uint32_t size, uint8_t *digest);
/** The enumerator name of an error code, such as "ESP_LOADER_ERROR_TIMEOUT"; an empty text for
 *  a value that is no enumerator. */
const char *esp_loader_error_name(esp_loader_error_t err);

/** How many bytes a write start for `image_size` bytes at `offset` erases on the connected
 *  chip, counted from the start of the sector that holds `offset`: the whole sectors the image
 *  touches, or through the ESP8266 ROM what that ROM's own erase rule takes (up to the end of
 *  the flash, once its size is known). */
uint64_t esp_loader_flash_erase_extent(uint32_t offset, uint32_t image_size);

/** The largest flash size in bytes that the JEDEC capacity table knows. */
uint32_t esp_loader_largest_flash_size(void);

/** The flash routines of the ROM and the stub send 3-byte addresses: nothing above this
 *  address can be written. */
#define ESP_LOADER_FLASH_ADDRESS_LIMIT (16u * 1024 * 1024)

#ifdef __cplusplus
}
#endif
