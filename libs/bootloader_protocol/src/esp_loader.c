/*
 * Carries out connection, RAM load and flash work by opening a time-out window on the port and
 * then calling the command builders. The file-level variables describe one connection: a connect
 * fills in the chip kind and its register set, and the first flash operation after it looks up the
 * flash size. Later calls read that state, so a connect has to come first, and a start call has to
 * come before its block writes and its finish. The stub flag selects between the ROM's and the
 * stub's way of doing the same job. Errors are returned to the caller at the step where they
 * occur.
 */
#include "esp_loader.h"

#include "esp_loader_io.h"
#include "esp_stubs.h"
#include "esp_targets.h"
#include "protocol.h"
#include "slip.h"
#include "wire_md5.h"

#include <stddef.h>
#include <string.h>

enum {
    STUB_SETTLE_MS = 25,
    DEFAULT_FLASH_SIZE = 0x200000,
    ERASE_BLOCK_SIZE = 1024,
    SECTOR_SIZE = 4096,
    SECTORS_PER_BLOCK = 16,
    PADDING_BYTE = 0xFF,
    WORD_SIZE = 4,
    READ_STUB_PACKET_SIZE = 256,
    C2_UART_CLKDIV_REG = 0x60000014,
    C2_UART_CLKDIV_MASK = 0xFFFFF,
    C2_UART_CLOCK_SAMPLE_RATE = 115200,
    C2_XTAL_THRESHOLD_MHZ = 33,
    C2_XTAL_40_MHZ = 40,
    C2_XTAL_26_MHZ = 26,
    SECURITY_INFO_SHORT = 12,
    SECURITY_INFO_FLASH_CRYPT_CNT = 4,
    /* The long answer extends the short one: the chip id starts at byte 12, where the short form
       ends, and the revision word at byte 16 brings the total to 20. */
    SECURITY_INFO_CHIP_ID = 12,
    SECURITY_INFO_ECO_VERSION = 16,
};

static const uint32_t WHOLE_REGISTER = 0xFFFFFFFF;
static const uint32_t C2_UART_CLOCK_DIVISOR = 1000000;

/* Raw SPI flash command: bits of the usr and cmd registers, position of the command length. */
typedef enum { SPI_FLASH_READ_ID = 0x9F } spi_flash_cmd_t;
static const uint32_t SPI_USR_CMD = 1u << 31;
static const uint32_t SPI_USR_MISO = 1u << 28;
static const uint32_t SPI_USR_MOSI = 1u << 27;
static const uint32_t SPI_CMD_USR = 1u << 18;
static const unsigned CMD_LEN_SHIFT = 28;
/* The length field holds the number of bits minus one, so 7 stands for the 8-bit command code. */
static const uint32_t SPI_CMD_LEN_BITS = 7;
/* A reply is read back from the single data word w0, which limits it to 32 bits; the transmit
   limit of 64 bits is two such words. */
static const uint32_t SPI_RX_BITS_MAX = 32;
static const uint32_t SPI_TX_BITS_MAX = 64;
static const int SPI_CMD_POLLS = 10;
static const unsigned JEDEC_SIZE_ID_SHIFT = 16;
static const uint32_t JEDEC_ID_BITS = 24;

typedef struct {
    uint8_t id;
    uint32_t size;
} size_id_size_pair_t;

#define KIB(n) ((uint32_t)(n)*1024)
#define MIB(n) ((uint32_t)(n)*1024 * 1024)

/* Capacity code to size. The codes are unique, but several share a size and the rows are not
   sorted by size, so searches have to scan the whole table. */
static const size_id_size_pair_t size_mapping[] = {
    {0x12, KIB(256)}, {0x13, KIB(512)}, {0x14, MIB(1)},   {0x15, MIB(2)},   {0x16, MIB(4)},
    {0x17, MIB(8)},   {0x18, MIB(16)},  {0x19, MIB(32)},  {0x1A, MIB(64)},  {0x1B, MIB(128)},
    {0x1C, MIB(256)}, {0x20, MIB(64)},  {0x21, MIB(128)}, {0x22, MIB(256)}, {0x32, KIB(256)},
    {0x33, KIB(512)}, {0x34, MIB(1)},   {0x35, MIB(2)},   {0x36, MIB(4)},   {0x37, MIB(8)},
    {0x38, MIB(16)},  {0x39, MIB(32)},  {0x3A, MIB(64)},
};

static target_chip_t s_target = ESP_UNKNOWN_CHIP;
/* NULL when no register set is known, which makes the raw SPI commands refuse to run. */
static const target_registers_t *s_reg = NULL;
/* 0 means not known yet and is what triggers detection, so a connect has to put 0 here before
   another chip's flash is used. */
static uint32_t s_target_flash_size = 0;
/* Whether s_target_flash_size is the default taken because detection failed. */
static bool s_flash_size_assumed = false;
/* Block size of the current flash write, taken from the start call; every block is padded to it
   and sent at this length. */
static uint32_t s_flash_write_size = 0;
/* The chip's answer to the security query at the last detection, when it gave one. */
static esp_loader_target_security_info_t s_security;
/* Guards s_security: its contents count only while this is true. */
static bool s_security_answered = false;

/* The program replaces this with its own; a port may leave it out. */
__attribute__((weak)) void loader_port_debug_print(const char *str) { (void)str; }

static uint32_t get_le32(const uint8_t *p) {
    /* The bytes are widened before shifting, because a top byte of 0x80 or more shifted by 24
       would overflow a signed int. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint32_t ceil_div(uint32_t value, uint32_t divisor) {
    /* Rounds up without adding to `value` first, so values near the 32-bit limit do not wrap: 4096
       / 4096 gives 1, 4097 / 4096 gives 2, and 0 gives 0. The divisor must not be 0. */
    return value / divisor + (value % divisor != 0);
}

/* ---- registers and security information ---- */

esp_loader_error_t esp_loader_read_register(uint32_t address, uint32_t *reg_value) {
    /* The port has a single window and a new start replaces the old one, so it is opened right
       before the exchange it is meant for. */
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    return loader_read_reg_cmd(address, reg_value);
}

esp_loader_error_t esp_loader_write_register(uint32_t address, uint32_t reg_value) {
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    return loader_write_reg_cmd(address, reg_value, WHOLE_REGISTER, 0);
}

static bool flag(uint32_t flags, unsigned bit) { return (flags >> bit) & 1; }

esp_loader_error_t esp_loader_get_security_info(esp_loader_target_security_info_t *security_info) {
    uint8_t response[SECURITY_INFO_MAX] = {0};
    uint32_t size = 0;
    loader_port_start_timer(SECURITY_INFO_TIMEOUT_MS);
    const esp_loader_error_t err = loader_get_security_info_cmd(response, &size);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }

    /* The length of the answer tells its two forms apart. Nothing is stored in `security_info`
       before the length is accepted, so a failing call leaves it untouched. */
    if (size == SECURITY_INFO_MAX) {
        /* An id without a table row becomes ESP_UNKNOWN_CHIP and the query still succeeds, so the
           caller has to check for that kind. */
        security_info->target_chip =
            target_from_chip_id(get_le32(&response[SECURITY_INFO_CHIP_ID]));
        security_info->eco_version = get_le32(&response[SECURITY_INFO_ECO_VERSION]);
    } else if (size == SECURITY_INFO_SHORT) {
        /* The short form carries neither chip id nor revision; it is taken as the ESP32-S2's
           answer, with revision 0. */
        security_info->target_chip = ESP32S2_CHIP;
        security_info->eco_version = 0;
    } else {
        return ESP_LOADER_ERROR_INVALID_RESPONSE;
    }

    /* The first four bytes are a little-endian word with one flag per bit: a value of 5 means
       secure boot (bit 0) and secure download mode (bit 2) are on. */
    const uint32_t flags = get_le32(response);
    security_info->secure_boot_enabled = flag(flags, 0);
    security_info->secure_boot_aggressive_revoke_enabled = flag(flags, 1);
    security_info->secure_download_mode_enabled = flag(flags, 2);
    security_info->secure_boot_revoked_keys[0] = flag(flags, 3);
    security_info->secure_boot_revoked_keys[1] = flag(flags, 4);
    security_info->secure_boot_revoked_keys[2] = flag(flags, 5);
    security_info->jtag_software_disabled = flag(flags, 6);
    security_info->jtag_hardware_disabled = flag(flags, 7);
    security_info->usb_disabled = flag(flags, 8);
    security_info->dcache_in_uart_download_disabled = flag(flags, 9);
    security_info->icache_in_uart_download_disabled = flag(flags, 10);

    /* Each enabling of flash encryption sets one more bit of the counter eFuse, each disabling
     * one more: an odd count means it is on. The key purposes say nothing about it. */
    security_info->flash_encryption_enabled =
        byte_popcnt(response[SECURITY_INFO_FLASH_CRYPT_CNT]) % 2 == 1;
    return ESP_LOADER_SUCCESS;
}

/* ---- RAM load ---- */

static bool overlaps(uint32_t start, uint32_t size, const esp_loader_bin_segment_t *segment) {
    /* Both ranges exclude their end, so a load that starts exactly where a segment ends does not
       overlap it. The sums are 64-bit because a range reaching the top of the address space would
       wrap to a small number and look harmless. */
    return (uint64_t)start < (uint64_t)segment->addr + segment->size &&
           (uint64_t)segment->addr < (uint64_t)start + size;
}

/* With the stub running, a load that would overwrite either of the stub's own segments is refused
   before anything is sent, since the stub has to stay intact to receive the blocks. */
esp_loader_error_t esp_loader_mem_start(uint32_t offset, uint32_t size, uint32_t block_size) {
    if (block_size == 0) {
        return ESP_LOADER_ERROR_INVALID_PARAM;
    }
    if (esp_stub_get_running()) {
        /* The chip kind indexes the stub table below, and ESP_UNKNOWN_CHIP equals ESP_MAX_CHIP,
           one past its last row. */
        if (s_target >= ESP_MAX_CHIP) {
            return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
        }
        for (int i = 0; i < ESP_STUB_SEGMENT_COUNT; ++i) {
            if (overlaps(offset, size, &esp_stub[s_target].segments[i])) {
                loader_port_debug_print("Software loader is resident at the requested address, "
                                        "can't load binary at overlapping address range");
                return ESP_LOADER_ERROR_INVALID_PARAM;
            }
        }
    }
    /* The rate amounts to 2 ms per byte with a floor of 3000 ms: 1000 bytes get 3000 ms, 6000
       bytes get 12000 ms. */
    loader_port_start_timer(timeout_per_mb(size, LOAD_RAM_TIME_PER_MB_MS));
    return loader_mem_begin_cmd(offset, size, ceil_div(size, block_size), block_size);
}

esp_loader_error_t esp_loader_mem_write(const void *payload, uint32_t size) {
    /* No window is opened here because the sender opens one per attempt. Unlike a flash block, a
       RAM block goes out at its own size, without padding. */
    return loader_send_data_block(loader_mem_data_cmd, payload, size,
                                  timeout_per_mb(size, LOAD_RAM_TIME_PER_MB_MS));
}

esp_loader_error_t esp_loader_mem_finish(uint32_t entrypoint) {
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    return loader_mem_end_cmd(entrypoint);
}

/* ---- connection ---- */

/* Detects the chip into the connection state; a failed detection leaves it unchanged. */
static esp_loader_error_t detect_chip(void) {
    target_chip_t chip;
    const target_registers_t *regs;
    esp_loader_target_security_info_t security = {0};
    bool security_answered = false;
    const esp_loader_error_t err = loader_detect_chip(&chip, &regs, &security, &security_answered);
    if (err == ESP_LOADER_SUCCESS) {
        /* Kind and register set are replaced together, so that raw SPI commands do not address one
           chip with the registers of another. */
        s_target = chip;
        s_reg = regs;
    }
    /* The security answer is replaced even when detection fails; the flag on the next line then
       goes false, so the old chip's answer is no longer handed out. */
    s_security = security;
    s_security_answered = err == ESP_LOADER_SUCCESS && security_answered;
    return err;
}

/* The ESP8266's flash is attached by an empty FLASH_BEGIN, every other chip's by SPI_ATTACH. */
static esp_loader_error_t attach_flash(uint32_t spi_config) {
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    if (s_target == ESP8266_CHIP) {
        /* All sizes are 0, so this begin announces no erase and no blocks. The pin configuration
           in `spi_config` plays no part for this chip. */
        return loader_flash_begin_cmd(0, 0, 0, 0, false);
    }
    return loader_spi_attach_cmd(spi_config);
}

/* In secure download mode the ROM takes neither a stub nor register access, which the
 * connection needs next: it ends here, before any such request. */
static esp_loader_error_t sync_and_detect(esp_loader_connect_args_t *connect_args) {
    loader_port_enter_bootloader();
    esp_loader_error_t err = loader_initialize_conn(connect_args);
    if (err == ESP_LOADER_SUCCESS) {
        err = detect_chip();
    }
    /* The chip kind and the security answer are already stored at this point, so a caller that
       gets this error can still ask for both and then connect in the secure download way. */
    if (err == ESP_LOADER_SUCCESS && s_security_answered &&
        s_security.secure_download_mode_enabled) {
        return ESP_LOADER_ERROR_UNSUPPORTED_FUNC;
    }
    return err;
}

esp_loader_error_t esp_loader_connect(esp_loader_connect_args_t *connect_args) {
    esp_loader_error_t err = sync_and_detect(connect_args);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    /* Another chip may carry another flash, so the size is forgotten and the next flash operation
       detects it again. */
    s_target_flash_size = 0;
    /* A chip id without a table row: the caller reports it; nothing here may use the row. */
    if (s_target == ESP_UNKNOWN_CHIP) {
        return ESP_LOADER_SUCCESS;
    }

    uint32_t spi_config = 0;
    /* This chip is attached without a pin configuration, so no eFuse read is made for it. */
    if (s_target != ESP8266_CHIP) {
        err = loader_read_spi_config(s_target, &spi_config);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
    }
    return attach_flash(spi_config);
}

esp_loader_error_t esp_loader_connect_with_stub(esp_loader_connect_args_t *connect_args) {
    s_target_flash_size = 0;
    const esp_loader_error_t err = sync_and_detect(connect_args);
    /* An unknown chip returns success without a stub being started, so the caller must look at
       esp_loader_get_target() before relying on the stub. */
    if (err != ESP_LOADER_SUCCESS || s_target == ESP_UNKNOWN_CHIP) {
        return err;
    }
    /* These two kinds are turned away before any stub segment is sent to the chip. */
    if (s_target == ESP32P4_CHIP || s_target == ESP32C5_CHIP) {
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    return loader_run_stub(s_target);
}

esp_loader_error_t esp_loader_connect_secure_download_mode(esp_loader_connect_args_t *connect_args,
                                                           uint32_t flash_size,
                                                           target_chip_t target_chip) {
    /* A size other than 0 keeps later flash operations from detecting it, which needs the register
       access that this mode refuses. It counts as detected, hence the cleared flag below. */
    s_target_flash_size = flash_size;
    s_flash_size_assumed = false;
    s_target = target_chip;
    /* A register set comes only from detection; one left by an earlier chip must not be used. */
    s_reg = NULL;
    loader_port_enter_bootloader();
    esp_loader_error_t err = loader_initialize_conn(connect_args);
    /* Detection runs only when the caller left the chip kind open. With a given kind, the stored
       security answer stays that of the last detection. */
    if (err == ESP_LOADER_SUCCESS && s_target == ESP_UNKNOWN_CHIP) {
        err = detect_chip();
        if (err == ESP_LOADER_SUCCESS && s_target == ESP_UNKNOWN_CHIP) {
            return ESP_LOADER_SUCCESS;
        }
    }
    /* The pin configuration is 0, the default pins, because reading the eFuses would need register
       access. */
    return err != ESP_LOADER_SUCCESS ? err : attach_flash(0);
}

target_chip_t esp_loader_get_target(void) { return s_target; }

bool esp_loader_get_target_security_info(esp_loader_target_security_info_t *security_info) {
    /* Without an answer the caller's structure is left as it was, so it may be read only after a
       true result. */
    if (s_security_answered) {
        *security_info = s_security;
    }
    return s_security_answered;
}

/* ---- transmission rate, MAC, reset ---- */

esp_loader_error_t get_crystal_frequency_esp32c2(uint32_t *frequency) {
    *frequency = 0;
    uint32_t divider = 0;
    const esp_loader_error_t err = esp_loader_read_register(C2_UART_CLKDIV_REG, &divider);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    /* The divider is the crystal clock over the line rate, so multiplying back by 115200 gives the
       clock: 347 gives 39 MHz, taken as 40, and 225 gives 25 MHz, taken as 26. This holds only
       while the chip's line runs at 115200, so it has to be read before the rate changes. */
    const uint32_t est_freq =
        ((divider & C2_UART_CLKDIV_MASK) * (uint32_t)C2_UART_CLOCK_SAMPLE_RATE) /
        C2_UART_CLOCK_DIVISOR;
    *frequency = est_freq > C2_XTAL_THRESHOLD_MHZ ? C2_XTAL_40_MHZ : C2_XTAL_26_MHZ;
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t esp_loader_change_transmission_rate(uint32_t transmission_rate) {
    if (s_target == ESP8266_CHIP || esp_stub_get_running()) {
        return ESP_LOADER_ERROR_UNSUPPORTED_FUNC;
    }
    if (s_target >= ESP_MAX_CHIP) {
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    if (s_target == ESP32C2_CHIP) {
        uint32_t crystal_mhz = 0;
        const esp_loader_error_t err = get_crystal_frequency_esp32c2(&crystal_mhz);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
        /* The ROM counts the rate against a 40 MHz crystal. */
        if (crystal_mhz == C2_XTAL_26_MHZ) {
            /* The request is scaled up so that the slower crystal ends at the wanted rate: for
               460800 the ROM is asked for 708923, and 708923 * 26 / 40 is 460800 again. */
            transmission_rate = transmission_rate * (uint32_t)C2_XTAL_40_MHZ / C2_XTAL_26_MHZ;
        }
    }
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    /* The old rate is passed as 0 for the ROM; the stub variant passes the real one. Only the
       chip's side switches, so after success the caller must switch the host's side before the
       next command. */
    return loader_change_baudrate_cmd(transmission_rate, 0);
}

esp_loader_error_t esp_loader_change_transmission_rate_stub(uint32_t old_transmission_rate,
                                                            uint32_t new_transmission_rate) {
    if (s_target == ESP8266_CHIP || !esp_stub_get_running()) {
        return ESP_LOADER_ERROR_UNSUPPORTED_FUNC;
    }
    if (s_target >= ESP_MAX_CHIP) {
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    const esp_loader_error_t err =
        loader_change_baudrate_cmd(new_transmission_rate, old_transmission_rate);
    if (err == ESP_LOADER_SUCCESS) {
        /* Gives the stub time to change over before the caller sends anything at the new rate;
           after a failure there is nothing to wait for. */
        loader_port_delay_ms(STUB_SETTLE_MS);
    }
    return err;
}

esp_loader_error_t esp_loader_read_mac(uint8_t *mac) {
    if (s_target == ESP8266_CHIP) {
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    return loader_read_mac(s_target, mac);
}

void esp_loader_reset_target(void) {
    /* After a restart the stub is gone from RAM, so later calls must take the ROM paths. The chip
       kind and flash size stay stored until a connect replaces them. */
    esp_stub_set_running(false);
    loader_port_reset_target();
}

/* ---- raw SPI flash commands and size detection ---- */

static esp_loader_error_t spi_set_data_lengths(uint32_t mosi_bits, uint32_t miso_bits) {
    esp_loader_error_t err = ESP_LOADER_SUCCESS;
    /* The registers hold the bit count minus one, so 24 bits are written as 23. A length of 0
       cannot be expressed and its register is left alone; the enable bits in usr switch that phase
       off instead. */
    if (mosi_bits > 0) {
        err = esp_loader_write_register(s_reg->mosi_dlen, mosi_bits - 1);
    }
    if (err == ESP_LOADER_SUCCESS && miso_bits > 0) {
        err = esp_loader_write_register(s_reg->miso_dlen, miso_bits - 1);
    }
    return err;
}

static esp_loader_error_t spi_set_data_lengths_8266(uint32_t mosi_bits, uint32_t miso_bits) {
    const uint32_t mosi = mosi_bits > 0 ? mosi_bits - 1 : 0;
    const uint32_t miso = miso_bits > 0 ? miso_bits - 1 : 0;
    /* This chip packs both lengths into one register, receive at bit 8 and transmit at bit 17.
       Receiving 24 bits and sending none writes 23 << 8, or 0x1700; the zero transmit field has no
       effect because its phase is not enabled. */
    return esp_loader_write_register(s_reg->usr1, miso << 8 | mosi << 17);
}

/* Runs one command on the flash through the SPI controller's registers; `tx_size` and
 * `rx_size` are in bits. */
static esp_loader_error_t spi_flash_command(spi_flash_cmd_t cmd, const uint32_t *data_tx,
                                            uint32_t tx_size, uint32_t *data_rx, uint32_t rx_size) {
    /* Holds for an unknown chip and for a secure download connection with a given chip kind; the
       pointer is used in every step below. */
    if (s_reg == NULL) {
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    if (rx_size > SPI_RX_BITS_MAX || tx_size > SPI_TX_BITS_MAX) {
        return ESP_LOADER_ERROR_INVALID_PARAM;
    }

    /* Saved so that the controller's own settings can be put back after the command, for the flash
       routines that use the same controller. */
    uint32_t old_usr = 0;
    uint32_t old_usr2 = 0;
    esp_loader_error_t err = esp_loader_read_register(s_reg->usr, &old_usr);
    if (err == ESP_LOADER_SUCCESS) {
        err = esp_loader_read_register(s_reg->usr2, &old_usr2);
    }
    if (err == ESP_LOADER_SUCCESS) {
        err = s_target == ESP8266_CHIP ? spi_set_data_lengths_8266(tx_size, rx_size)
                                       : spi_set_data_lengths(tx_size, rx_size);
    }

    /* Only the phases that carry data are enabled. Reading the id has a command and a receive
       phase, which gives 0x90000000. */
    const uint32_t usr =
        SPI_USR_CMD | (rx_size > 0 ? SPI_USR_MISO : 0) | (tx_size > 0 ? SPI_USR_MOSI : 0);
    if (err == ESP_LOADER_SUCCESS) {
        err = esp_loader_write_register(s_reg->usr, usr);
    }
    if (err == ESP_LOADER_SUCCESS) {
        /* Length and command code share one register: for the id command this writes 0x7000009F. */
        err = esp_loader_write_register(s_reg->usr2, SPI_CMD_LEN_BITS << CMD_LEN_SHIFT | cmd);
    }
    /* Clears the data word so that bits the reply does not fill are not left over from an earlier
       transfer. */
    if (err == ESP_LOADER_SUCCESS && tx_size == 0) {
        err = esp_loader_write_register(s_reg->w0, 0);
    }
    /* The data goes out in whole words at consecutive addresses: 40 bits take two writes, at w0
       and w0 + 4. */
    for (uint32_t i = 0; err == ESP_LOADER_SUCCESS && i < ceil_div(tx_size, 32); ++i) {
        err = esp_loader_write_register(s_reg->w0 + WORD_SIZE * i, data_tx[i]);
    }
    if (err == ESP_LOADER_SUCCESS) {
        /* Setting this bit starts the transfer, so it must come after lengths, phases, command and
           data are in place. */
        err = esp_loader_write_register(s_reg->cmd, SPI_CMD_USR);
    }
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }

    /* The controller clears the start bit when it is done. There is no delay between the polls, as
       each one is already a full exchange over the serial line. */
    bool busy = true;
    for (int poll = 0; poll < SPI_CMD_POLLS && busy; ++poll) {
        uint32_t cmd_reg = 0;
        err = esp_loader_read_register(s_reg->cmd, &cmd_reg);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
        busy = (cmd_reg & SPI_CMD_USR) != 0;
    }
    if (busy) {
        return ESP_LOADER_ERROR_TIMEOUT;
    }

    /* The reply is fetched before the old settings are restored, while the data word still belongs
       to this command. */
    err = esp_loader_read_register(s_reg->w0, data_rx);
    if (err == ESP_LOADER_SUCCESS) {
        err = esp_loader_write_register(s_reg->usr, old_usr);
    }
    if (err == ESP_LOADER_SUCCESS) {
        err = esp_loader_write_register(s_reg->usr2, old_usr2);
    }
    return err;
}

esp_loader_error_t esp_loader_flash_read_id(uint32_t *jedec_id) {
    *jedec_id = 0;
    return spi_flash_command(SPI_FLASH_READ_ID, NULL, 0, jedec_id, JEDEC_ID_BITS);
}

esp_loader_error_t esp_loader_flash_detect_size(uint32_t *flash_size) {
    uint32_t flash_id = 0;
    const esp_loader_error_t err = esp_loader_flash_read_id(&flash_id);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    return esp_loader_flash_size_of_id(flash_id, flash_size);
}

esp_loader_error_t esp_loader_flash_size_of_id(uint32_t jedec_id, uint32_t *flash_size) {
    /* The cast drops everything above the capacity byte: id 0x164020 gives code 0x16, which the
       table maps to 4 MiB. */
    const uint8_t size_id = (uint8_t)(jedec_id >> JEDEC_SIZE_ID_SHIFT);
    for (size_t i = 0; i < sizeof(size_mapping) / sizeof(size_mapping[0]); ++i) {
        if (size_mapping[i].id == size_id) {
            *flash_size = size_mapping[i].size;
            return ESP_LOADER_SUCCESS;
        }
    }
    return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
}

/* ---- flash write, erase and read ---- */

static void detect_flash_size_once(void) {
    if (s_target_flash_size == 0) {
        uint32_t size = 0;
        /* A failure also stores a size other than 0, so detection is not repeated in this
           connection; the flag is what keeps the assumed 2 MiB apart from a real result. */
        s_flash_size_assumed = esp_loader_flash_detect_size(&size) != ESP_LOADER_SUCCESS;
        if (s_flash_size_assumed) {
            loader_port_debug_print("Flash size detection failed, falling back to default");
            size = DEFAULT_FLASH_SIZE;
        }
        s_target_flash_size = size;
    }
}

bool esp_loader_flash_size_detected(void) {
    return s_target_flash_size != 0 && !s_flash_size_assumed;
}

uint32_t esp_loader_detected_flash_size(void) {
    return esp_loader_flash_size_detected() ? s_target_flash_size : 0;
}

uint32_t esp_loader_largest_flash_size(void) {
    uint32_t largest = 0;
    /* The last row is 64 MiB while the maximum, 256 MiB, sits in the middle, so the rows are
       compared one by one. */
    for (size_t i = 0; i < sizeof(size_mapping) / sizeof(size_mapping[0]); ++i) {
        if (size_mapping[i].size > largest) {
            largest = size_mapping[i].size;
        }
    }
    return largest;
}

static esp_loader_error_t init_flash_params(void) {
    /* The size has to be known first because it is the parameter being sent. The register
       exchanges of the detection replace the port's window, so the one for this command is opened
       afterwards. */
    detect_flash_size_once();
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    return loader_spi_parameters(s_target_flash_size);
}

esp_loader_error_t esp_loader_flash_size(uint32_t *flash_size) {
    const esp_loader_error_t err = init_flash_params();
    *flash_size = s_target_flash_size;
    return err;
}

/* The ESP8266 ROM erases more than asked for (a whole 64 KiB block's worth where the image
 * crosses into the next block); this asks for an amount that makes it erase the image. */
uint32_t calc_erase_size(target_chip_t target, uint32_t offset, uint32_t image_size) {
    if (target != ESP8266_CHIP || esp_stub_get_running()) {
        return image_size;
    }
    /* An offset inside a sector adds the part of that sector in front of the image. */
    const uint32_t num_sectors = ceil_div(offset % SECTOR_SIZE + image_size, SECTOR_SIZE);
    const uint32_t start_sector = offset / SECTOR_SIZE;
    const uint32_t left_in_block = SECTORS_PER_BLOCK - start_sector % SECTORS_PER_BLOCK;
    /* Asked for r sectors with h left in the block, the ROM erases 2r when r < h, else r + h;
     * either way this r covers the sectors the image touches. */
    const uint32_t head_sectors = left_in_block < num_sectors ? left_in_block : num_sectors;
    /* Two traces: 25 sectors from sector 0 have 16 left in the block, so 13 are asked for and 26
       erased. Ten sectors from sector 14 have 2 left, so 8 are asked for and 8 + 2 erased. */
    const uint32_t asked =
        num_sectors < 2 * head_sectors ? (num_sectors + 1) / 2 : num_sectors - head_sectors;
    return asked * SECTOR_SIZE;
}

uint64_t esp_loader_flash_erase_extent(uint32_t offset, uint32_t image_size) {
    /* Counts from the start of the sector: 0x1000 bytes at 0x1800 give 0x1800, which rounds up to
       two sectors. The sum is 64-bit, so large inputs do not wrap. */
    const uint64_t touched = (uint64_t)offset % SECTOR_SIZE + image_size;
    if (s_target != ESP8266_CHIP || esp_stub_get_running() || image_size == 0) {
        return (touched + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
    }
    /* That ROM erases twice the sectors asked for while they fit in the 64 KiB block the image
     * starts in, else the asked ones plus the rest of that block. */
    const uint32_t asked = ceil_div(calc_erase_size(s_target, offset, image_size), SECTOR_SIZE);
    /* This is the whole rest of the block, not limited to the image's sectors as in
       calc_erase_size(), because the ROM's rule does not depend on the image. */
    const uint32_t head_sectors = SECTORS_PER_BLOCK - offset / SECTOR_SIZE % SECTORS_PER_BLOCK;
    const uint64_t sectors =
        asked < head_sectors ? 2 * (uint64_t)asked : (uint64_t)asked + head_sectors;
    const uint64_t start = offset / SECTOR_SIZE * SECTOR_SIZE;
    const uint64_t extent = sectors * SECTOR_SIZE;
    /* The ROM stops at the end of the flash. */
    if (s_target_flash_size != 0 && start < s_target_flash_size &&
        start + extent > s_target_flash_size) {
        /* One sector at 0x1FF000 of a 2 MiB flash would count as two, ending at 0x201000; only
           0x1000 bytes are left, so that is the result. */
        return s_target_flash_size - start;
    }
    return extent;
}

static bool beyond_flash(uint32_t address, uint32_t size) {
    /* The sum is 64-bit so that it cannot wrap below the limit. A range that ends exactly at the
       end of the flash is allowed. The size must be known already, so callers run
       init_flash_params() first. */
    return (uint64_t)address + size > s_target_flash_size;
}

esp_loader_error_t esp_loader_flash_start(uint32_t offset, uint32_t image_size,
                                          uint32_t block_size) {
    s_flash_write_size = block_size;
    if (block_size == 0 || offset % WORD_SIZE != 0 || image_size % WORD_SIZE != 0) {
        return ESP_LOADER_ERROR_INVALID_PARAM;
    }
    if (s_target >= ESP_MAX_CHIP) {
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    esp_loader_error_t err = init_flash_params();
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    if (beyond_flash(offset, image_size)) {
        return ESP_LOADER_ERROR_IMAGE_SIZE;
    }

    /* The encryption word belongs to the ROM's begin command, so under the stub it is left out
       whatever the chip. */
    const bool encryption = encryption_in_begin_flash_cmd(s_target) && !esp_stub_get_running();
    const uint32_t erase_size = calc_erase_size(s_target, offset, image_size);
    /* The begin is answered after the erase, which takes the ROM a sector at a time. */
    const uint64_t erased = esp_loader_flash_erase_extent(offset, image_size);
    /* The window follows the bytes really erased, which on the ESP8266 ROM can exceed the size
       asked for. For 4 MiB it is about 461 s with the ROM and 147 s with the stub. */
    loader_port_start_timer(timeout_per_mb((uint32_t)erased, esp_stub_get_running()
                                                                 ? STUB_ERASE_TIME_PER_MB_MS
                                                                 : ROM_ERASE_TIME_PER_MB_MS));
    return loader_flash_begin_cmd(offset, erase_size, block_size, ceil_div(image_size, block_size),
                                  encryption);
}

esp_loader_error_t esp_loader_flash_write(void *payload, uint32_t size) {
    if (size > s_flash_write_size) {
        return ESP_LOADER_ERROR_INVALID_PARAM;
    }
    uint8_t *block = payload;
    /* Erased flash reads as 0xFF, so the padding leaves the bytes behind a short last block in
       their erased state. A full block gets no padding. */
    memset(&block[size], PADDING_BYTE, s_flash_write_size - size);

    return loader_send_data_block(loader_flash_data_cmd, block, s_flash_write_size,
                                  DEFAULT_TIMEOUT_MS);
}

esp_loader_error_t esp_loader_flash_finish(bool reboot) {
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    /* The command takes the opposite sense, whether to stay in the loader, hence the negation. */
    return loader_flash_end_cmd(!reboot);
}

esp_loader_error_t esp_loader_flash_erase(void) {
    if (esp_stub_get_running()) {
        const esp_loader_error_t err = init_flash_params();
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
        loader_port_start_timer(timeout_per_mb(s_target_flash_size, STUB_ERASE_TIME_PER_MB_MS));
        return loader_flash_erase_cmd();
    }

    uint32_t flash_size = 0;
    /* Detection is run directly instead of using the stored size, so a failure ends here and does
       not erase just the assumed 2 MiB. */
    const esp_loader_error_t err = esp_loader_flash_detect_size(&flash_size);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    /* The ROM path erases by starting a write that no data follows. This also sets the block size
       to 1024, so a real write needs its own start call afterwards. */
    return esp_loader_flash_start(0, flash_size, ERASE_BLOCK_SIZE);
}

esp_loader_error_t esp_loader_flash_erase_region(uint32_t offset, uint32_t size) {
    if (offset % SECTOR_SIZE != 0 || size % SECTOR_SIZE != 0) {
        return ESP_LOADER_ERROR_INVALID_PARAM;
    }
    if (esp_stub_get_running()) {
        const esp_loader_error_t err = init_flash_params();
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
        loader_port_start_timer(timeout_per_mb(size, STUB_ERASE_TIME_PER_MB_MS));
        return loader_flash_erase_region_cmd(offset, size);
    }

    uint32_t flash_size = 0;
    const esp_loader_error_t err = esp_loader_flash_detect_size(&flash_size);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    /* The range is checked against the freshly detected size and in 64 bits; going past the end
       gives the general failure code here, not the image size error. */
    if ((uint64_t)offset + size > flash_size) {
        return ESP_LOADER_ERROR_FAIL;
    }
    return esp_loader_flash_start(offset, size, ERASE_BLOCK_SIZE);
}

/* Copies what `dest` wants of a piece of the read stream: the piece holds stream bytes
 * [pos, pos + size); `dest` wants stream bytes [skip, skip + length). */
static void copy_wanted(uint8_t *dest, const uint8_t *piece, uint32_t pos, uint32_t size,
                        uint32_t skip, uint32_t length) {
    /* The copied part is where the two ranges meet. With `skip` 10 and `length` 100, the piece at
       64 of size 64 meets the wanted range in [64, 110), so 46 bytes go to dest[54]. Pieces
       outside the range copy nothing. */
    const uint64_t start = pos > skip ? pos : skip;
    const uint64_t piece_end = (uint64_t)pos + size;
    const uint64_t wanted_end = (uint64_t)skip + length;
    const uint64_t end = piece_end < wanted_end ? piece_end : wanted_end;
    if (start < end) {
        memcpy(&dest[start - skip], &piece[start - pos], (size_t)(end - start));
    }
}

static esp_loader_error_t send_read_ack(uint32_t received) {
    /* The stub is told the running total, not the size of the last packet: after two full packets
       the bytes are 00 02 00 00 for 512. */
    const uint8_t ack[WORD_SIZE] = {(uint8_t)received, (uint8_t)(received >> 8),
                                    (uint8_t)(received >> 16), (uint8_t)(received >> 24)};
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    /* The acknowledgement is a bare frame without a command header, and SLIP_send() writes no
       delimiters, so both are sent here. */
    esp_loader_error_t err = SLIP_send_delimiter();
    if (err == ESP_LOADER_SUCCESS) {
        err = SLIP_send(ack, sizeof(ack));
    }
    if (err == ESP_LOADER_SUCCESS) {
        err = SLIP_send_delimiter();
    }
    return err;
}

static esp_loader_error_t flash_read_stub(uint8_t *dest, uint32_t address, uint32_t length) {
    /* The request is widened to whole words: 10 bytes at 0x1003 become 16 bytes from 0x1000, and
       copy_wanted() later drops the 3 bytes in front and the 3 behind. */
    const uint32_t seek_back_len = address % WORD_SIZE;
    const uint32_t start = address - seek_back_len;
    const uint32_t total = ceil_div(length + seek_back_len, WORD_SIZE) * WORD_SIZE;

    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    esp_loader_error_t err = loader_flash_read_stub_cmd(start, total, READ_STUB_PACKET_SIZE);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }

    MD5Context md5;
    MD5Init(&md5);
    /* One byte more than expected, so that an over-long frame shows instead of being cut. */
    uint8_t frame[READ_STUB_PACKET_SIZE + 1];
    for (uint32_t received = 0; received < total;) {
        const uint32_t left = total - received;
        /* Only the last packet may be shorter: a total of 600 arrives as 256, 256 and 88 bytes.
           Any other length ends the read. */
        const uint32_t expected = left < READ_STUB_PACKET_SIZE ? left : READ_STUB_PACKET_SIZE;
        size_t size = 0;
        loader_port_start_timer(DEFAULT_TIMEOUT_MS);
        err = SLIP_receive_packet(frame, sizeof(frame), &size);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
        if (size != expected) {
            return ESP_LOADER_ERROR_INVALID_RESPONSE;
        }
        /* The digest covers the whole stream, including the alignment bytes the caller does not
           get, because the stub's digest is compared over that same stream. */
        MD5Update(&md5, frame, size);
        copy_wanted(dest, frame, received, expected, seek_back_len, length);
        received += expected;
        /* Sent after the count has moved on, so that it includes the packet just stored. */
        err = send_read_ack(received);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
    }

    uint8_t digest[MD5_DIGEST_SIZE];
    MD5Final(digest, &md5);
    uint8_t chip_digest[MD5_DIGEST_SIZE + 1];
    size_t size = 0;
    loader_port_start_timer(DEFAULT_TIMEOUT_MS);
    err = SLIP_receive_packet(chip_digest, sizeof(chip_digest), &size);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    /* The data is already in `dest` by now, so after this error the caller must discard it. The
       extra byte in the buffer lets a digest frame that is too long fail the length test. */
    if (size != MD5_DIGEST_SIZE || memcmp(chip_digest, digest, MD5_DIGEST_SIZE) != 0) {
        return ESP_LOADER_ERROR_INVALID_MD5;
    }
    return ESP_LOADER_SUCCESS;
}

static esp_loader_error_t flash_read_rom(uint8_t *dest, uint32_t address, uint32_t length) {
    /* ROM answers have a fixed 64 bytes, so reading starts on a multiple of 64: 100 bytes at
       0x100A take requests at 0x1000 and 0x1040. */
    const uint32_t seek_back_len = address % READ_FLASH_ROM_SIZE;
    const uint32_t start = address - seek_back_len;
    const uint32_t total = length + seek_back_len;
    uint8_t piece[READ_FLASH_ROM_SIZE];
    for (uint32_t requested = 0; requested < total; requested += READ_FLASH_ROM_SIZE) {
        loader_port_start_timer(DEFAULT_TIMEOUT_MS);
        const esp_loader_error_t err = loader_flash_read_rom_cmd(start + requested, piece);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
        /* A full answer is fetched even for the last piece, so it goes through a local buffer;
           writing straight to `dest` could run past its end. */
        copy_wanted(dest, piece, requested, READ_FLASH_ROM_SIZE, seek_back_len, length);
    }
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t esp_loader_flash_read(uint8_t *dest, uint32_t address, uint32_t length) {
    /* Supplies the flash size for the range check below and sends the chip its flash parameters
       before the first read. */
    const esp_loader_error_t err = init_flash_params();
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    if (beyond_flash(address, length)) {
        return ESP_LOADER_ERROR_IMAGE_SIZE;
    }
    if (esp_stub_get_running()) {
        return flash_read_stub(dest, address, length);
    }
    return flash_read_rom(dest, address, length);
}
