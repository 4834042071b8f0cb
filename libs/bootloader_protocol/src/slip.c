#include "slip.h"

#include "esp_loader_io.h"

enum {
    DELIMITER = 0xC0,
    ESCAPE = 0xDB,
    ESCAPED_C0 = 0xDC,
    ESCAPED_DB = 0xDD,
    PORT_SIZE_MAX = UINT16_MAX,
};

static const uint8_t C0_REPLACEMENT[2] = {ESCAPE, ESCAPED_C0};
static const uint8_t DB_REPLACEMENT[2] = {ESCAPE, ESCAPED_DB};

static esp_loader_error_t peripheral_read(uint8_t *buff, size_t size) {
    return loader_port_read(buff, (uint16_t)size, loader_port_remaining_time());
}

/* The port takes at most 65535 bytes per call; a longer run goes out in pieces rather than
 * being cut. */
static esp_loader_error_t peripheral_write(const uint8_t *buff, size_t size) {
    while (size > PORT_SIZE_MAX) {
        esp_loader_error_t err =
            loader_port_write(buff, PORT_SIZE_MAX, loader_port_remaining_time());
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
        buff += PORT_SIZE_MAX;
        size -= PORT_SIZE_MAX;
    }
    return loader_port_write(buff, (uint16_t)size, loader_port_remaining_time());
}

esp_loader_error_t SLIP_send_delimiter(void) {
    const uint8_t delimiter = DELIMITER;
    return peripheral_write(&delimiter, 1);
}

esp_loader_error_t SLIP_send(const uint8_t *data, size_t size) {
    size_t run_start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != DELIMITER && data[i] != ESCAPE) {
            continue;
        }
        if (i > run_start) {
            esp_loader_error_t err = peripheral_write(&data[run_start], i - run_start);
            if (err != ESP_LOADER_SUCCESS) {
                return err;
            }
        }
        const uint8_t *replacement = data[i] == DELIMITER ? C0_REPLACEMENT : DB_REPLACEMENT;
        esp_loader_error_t err = peripheral_write(replacement, sizeof(C0_REPLACEMENT));
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
        run_start = i + 1;
    }
    if (size > run_start) {
        return peripheral_write(&data[run_start], size - run_start);
    }
    return ESP_LOADER_SUCCESS;
}

static esp_loader_error_t read_byte(uint8_t *byte) { return peripheral_read(byte, 1); }

esp_loader_error_t SLIP_receive_packet(uint8_t *buff, size_t max_size, size_t *recv_size) {
    uint8_t byte = 0;
    esp_loader_error_t err;

    do {
        err = read_byte(&byte);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
    } while (byte != DELIMITER);

    do {
        err = read_byte(&byte);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
    } while (byte == DELIMITER);

    size_t stored = 0;
    while (stored < max_size) {
        if (byte == DELIMITER) {
            *recv_size = stored;
            return ESP_LOADER_SUCCESS;
        }
        if (byte == ESCAPE) {
            err = read_byte(&byte);
            if (err != ESP_LOADER_SUCCESS) {
                return err;
            }
            if (byte == ESCAPED_C0) {
                byte = DELIMITER;
            } else if (byte == ESCAPED_DB) {
                byte = ESCAPE;
            } else {
                return ESP_LOADER_ERROR_INVALID_RESPONSE;
            }
        }
        buff[stored++] = byte;
        if (stored < max_size) {
            err = read_byte(&byte);
            if (err != ESP_LOADER_SUCCESS) {
                return err;
            }
        }
    }

    /* Over-long frame: drop the rest, escapes uninterpreted, up to its delimiter. */
    do {
        err = read_byte(&byte);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
    } while (byte != DELIMITER);
    *recv_size = max_size;
    return ESP_LOADER_SUCCESS;
}
