#include "protocol.h"

#include "esp_loader_io.h"
#include "esp_stubs.h"
#include "protocol_prv.h"
#include "slip.h"

#include <stdbool.h>
#include <string.h>

enum {
    SYNC_RESPONSES = 8,
    SYNC_PAUSE_MS = 100,
    STUB_PIECE_SIZE = 6144,
    /** The ESP32 ROM closes every answer with four status bytes: failed, error, 0, 0. */
    LONG_STATUS_SIZE = 4,
};

static const uint8_t STUB_GREETING[] = {'O', 'H', 'A', 'I'};

static uint32_t get_le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static common_response_t decode_response_header(const uint8_t *frame) {
    const common_response_t header = {
        .direction = frame[0],
        .command = frame[1],
        .size = (uint16_t)(frame[2] | frame[3] << 8),
        .value = get_le32(&frame[4]),
    };
    return header;
}

static bool is_answer_to(const uint8_t *frame, size_t size, size_t min_size, uint8_t command) {
    return size >= min_size && frame[0] == RESPONSE_DIRECTION && frame[1] == command;
}

/* A failure answer carries no data, only the header and the status (two bytes, or the ESP32
 * ROM's four with two zeros), so it is shorter than an answer that brings data: it still ends
 * the exchange, with the chip's error. */
static bool is_failure_answer(const uint8_t *frame, size_t size, uint8_t command) {
    const bool status_only =
        size == HEADER_SIZE + STATUS_SIZE ||
        (size == HEADER_SIZE + LONG_STATUS_SIZE && frame[size - 2] == 0 && frame[size - 1] == 0);
    return status_only && is_answer_to(frame, size, 0, command) && frame[HEADER_SIZE] != 0;
}

esp_loader_error_t check_response(const send_cmd_config *config) {
    const uint8_t command = config->cmd[1];
    const size_t capacity = config->resp_data_size + HEADER_SIZE + STATUS_SIZE;
    const size_t min_size =
        config->resp_data_recv_size != NULL ? HEADER_SIZE + STATUS_SIZE : capacity;
    uint8_t frame[RESPONSE_BUFFER_SIZE];
    size_t size = 0;

    do {
        esp_loader_error_t err = SLIP_receive_packet(frame, capacity, &size);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
    } while (!is_answer_to(frame, size, min_size, command) &&
             !is_failure_answer(frame, size, command));
    if (size < min_size) {
        log_loader_internal_error((error_code_t)frame[HEADER_SIZE + 1]);
        return ESP_LOADER_ERROR_INVALID_RESPONSE;
    }
    const common_response_t header = decode_response_header(frame);

    /* The status pair closes the frame as cut to its capacity. An answer of variable length is
     * not cut, so the ESP32 ROM's four status bytes after no data must be recognised here, or
     * its trailing zeros would read as success. */
    size_t data_size = size - HEADER_SIZE - STATUS_SIZE;
    if (config->resp_data_recv_size != NULL && size == HEADER_SIZE + LONG_STATUS_SIZE &&
        frame[size - 2] == 0 && frame[size - 1] == 0) {
        data_size = 0;
    }
    const response_status_t status = {
        .failed = frame[HEADER_SIZE + data_size],
        .error = frame[HEADER_SIZE + data_size + 1],
    };
    if (status.failed != 0) {
        log_loader_internal_error((error_code_t)status.error);
        return ESP_LOADER_ERROR_INVALID_RESPONSE;
    }

    if (config->reg_value != NULL) {
        *config->reg_value = header.value;
    }
    if (config->resp_data != NULL) {
        memcpy(config->resp_data, &frame[HEADER_SIZE], data_size);
        if (config->resp_data_recv_size != NULL) {
            *config->resp_data_recv_size = (uint32_t)data_size;
        }
    }
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t send_cmd(const send_cmd_config *config) {
    esp_loader_error_t err = SLIP_send_delimiter();
    if (err == ESP_LOADER_SUCCESS) {
        err = SLIP_send(config->cmd, config->cmd_size);
    }
    if (err == ESP_LOADER_SUCCESS && config->data != NULL && config->data_size > 0) {
        err = SLIP_send(config->data, config->data_size);
    }
    if (err == ESP_LOADER_SUCCESS) {
        err = SLIP_send_delimiter();
    }

    const int responses = config->cmd[1] == SYNC ? SYNC_RESPONSES : 1;
    for (int i = 0; err == ESP_LOADER_SUCCESS && i < responses; ++i) {
        err = check_response(config);
    }
    return err;
}

esp_loader_error_t loader_initialize_conn(const esp_loader_connect_args_t *connect_args) {
    for (int32_t trial = 1;; ++trial) {
        loader_port_start_timer(connect_args->sync_timeout);
        const esp_loader_error_t err = loader_sync_cmd();
        if (err != ESP_LOADER_ERROR_TIMEOUT || trial >= connect_args->trials) {
            return err;
        }
        loader_port_delay_ms(SYNC_PAUSE_MS);
    }
}

static esp_loader_error_t load_segment(const esp_loader_bin_segment_t *segment) {
    esp_loader_error_t err = esp_loader_mem_start(segment->addr, segment->size, STUB_PIECE_SIZE);
    for (uint32_t done = 0; err == ESP_LOADER_SUCCESS && done < segment->size;) {
        const uint32_t left = segment->size - done;
        const uint32_t piece = left < STUB_PIECE_SIZE ? left : STUB_PIECE_SIZE;
        err = esp_loader_mem_write(&segment->data[done], piece);
        done += piece;
    }
    return err;
}

esp_loader_error_t loader_run_stub(target_chip_t target) {
    if (target >= ESP_MAX_CHIP) {
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    const esp_stub_t *stub = &esp_stub[target];
    for (int i = 0; i < ESP_STUB_SEGMENT_COUNT; ++i) {
        const esp_loader_error_t err = load_segment(&stub->segments[i]);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
    }

    esp_loader_error_t err = esp_loader_mem_finish(stub->header.entrypoint);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }

    /* One byte more than the greeting, so that a longer frame is not cut down to a match. */
    uint8_t greeting[sizeof(STUB_GREETING) + 1];
    size_t size = 0;
    err = SLIP_receive_packet(greeting, sizeof(greeting), &size);
    if (err != ESP_LOADER_SUCCESS) {
        return err;
    }
    if (size != sizeof(STUB_GREETING) || memcmp(greeting, STUB_GREETING, size) != 0) {
        return ESP_LOADER_ERROR_INVALID_RESPONSE;
    }
    esp_stub_set_running(true);
    return ESP_LOADER_SUCCESS;
}
