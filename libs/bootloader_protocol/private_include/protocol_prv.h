/* Wire formats and the exchange underneath the command builders. */
#pragma once

#include "esp_loader.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Opcodes of the bootloader and the flasher stub. */
typedef enum {
    FLASH_BEGIN = 0x02,
    FLASH_DATA = 0x03,
    FLASH_END = 0x04,
    MEM_BEGIN = 0x05,
    MEM_END = 0x06,
    MEM_DATA = 0x07,
    SYNC = 0x08,
    WRITE_REG = 0x09,
    READ_REG = 0x0A,
    SPI_SET_PARAMS = 0x0B,
    SPI_ATTACH = 0x0D,
    READ_FLASH_ROM = 0x0E,
    CHANGE_BAUDRATE = 0x0F,
    FLASH_DEFL_BEGIN = 0x10,
    FLASH_DEFL_DATA = 0x11,
    FLASH_DEFL_END = 0x12,
    SPI_FLASH_MD5 = 0x13,
    GET_SECURITY_INFO = 0x14,
    ERASE_FLASH = 0xD0,
    ERASE_REGION = 0xD1,
    READ_FLASH_STUB = 0xD2,
} command_t;

/** Error codes the ROM and the stub report with a failure status. */
typedef enum {
    RESPONSE_OK = 0x00,
    INVALID_COMMAND = 0x05,
    COMMAND_FAILED = 0x06,
    INVALID_CRC = 0x07,
    FLASH_WRITE_ERR = 0x08,
    FLASH_READ_ERR = 0x09,
    READ_LENGTH_ERR = 0x0A,
    DEFLATE_ERROR = 0x0B,
    STUB_BAD_DATA_LEN = 0xC0,
    STUB_BAD_DATA_CHECKSUM = 0xC1,
    STUB_BAD_BLOCKSIZE = 0xC2,
    STUB_INVALID_COMMAND = 0xC3,
    STUB_FAILED_SPI_OP = 0xC4,
    STUB_FAILED_SPI_UNLOCK = 0xC5,
    STUB_NOT_IN_FLASH_MODE = 0xC6,
    STUB_INFLATE_ERROR = 0xC7,
    STUB_NOT_ENOUGH_DATA = 0xC8,
    STUB_TOO_MUCH_DATA = 0xC9,
    STUB_CMD_NOT_IMPLEMENTED = 0xFF,
} error_code_t;

enum {
    REQUEST_DIRECTION = 0x00,
    RESPONSE_DIRECTION = 0x01,
    /** Bytes of command_common_t and of common_response_t on the wire. */
    HEADER_SIZE = 8,
    /** Bytes of response_status_t on the wire. */
    STATUS_SIZE = 2,
    /** Largest response data any command expects. */
    RESPONSE_DATA_MAX = 64,
    /** Receive buffer of one response: header, data and status. */
    RESPONSE_BUFFER_SIZE = HEADER_SIZE + RESPONSE_DATA_MAX + STATUS_SIZE,
    /** Largest request header plus fixed fields (SYNC). */
    REQUEST_MAX = HEADER_SIZE + 36,
};

/** Request header. */
typedef struct {
    uint8_t direction;
    uint8_t command;
    uint16_t size;
    uint32_t checksum;
} command_common_t;

/** Response header. */
typedef struct {
    uint8_t direction;
    uint8_t command;
    uint16_t size;
    uint32_t value;
} common_response_t;

/** Status pair at the end of a response. */
typedef struct {
    uint8_t failed;
    uint8_t error;
} response_status_t;

/** One exchange: the request to send and where the answer goes. */
typedef struct {
    const uint8_t *cmd; /**< header plus fixed fields */
    size_t cmd_size;
    const uint8_t *data; /**< payload in the same frame, or NULL */
    size_t data_size;
    uint8_t *resp_data;            /**< room for resp_data_size bytes, or NULL */
    size_t resp_data_size;         /**< expected data length, at most RESPONSE_DATA_MAX */
    uint32_t *resp_data_recv_size; /**< when given, shorter data is accepted and counted here */
    uint32_t *reg_value;           /**< when given, receives the header's value word */
} send_cmd_config;

/** Sends the request and receives its response (eight for SYNC). */
esp_loader_error_t send_cmd(const send_cmd_config *config);

/** Receives one matching response for the request in `config` and checks its status. */
esp_loader_error_t check_response(const send_cmd_config *config);

/** 0xEF with every byte of `data` XORed into it. */
uint8_t compute_checksum(const uint8_t *data, size_t size);

/** Hands the line for a chip error code to loader_port_debug_print(). */
void log_loader_internal_error(error_code_t error);

#ifdef __cplusplus
}
#endif
