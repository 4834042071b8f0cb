/* Wire formats and the exchange underneath the command builders. */
#pragma once

#include "esp_loader.h"
#include "wire_format.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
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
