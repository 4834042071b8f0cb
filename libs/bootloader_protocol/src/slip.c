/*
 * Frames bytes for the serial line with SLIP and takes received frames apart again. Sending is
 * split, so that a caller can put a delimiter, several pieces of data and a closing delimiter into
 * one frame without joining them in memory. Reads and writes draw on the port's one running timer,
 * which must be started beforehand and bounds the whole exchange rather than each byte.
 */
#include "slip.h"

#include "esp_loader_io.h"
#include "wire_format.h"

enum {
    PORT_SIZE_MAX = UINT16_MAX,
};

static const uint8_t C0_REPLACEMENT[2] = {SLIP_ESC, SLIP_ESC_END};
static const uint8_t DB_REPLACEMENT[2] = {SLIP_ESC, SLIP_ESC_ESC};

static esp_loader_error_t peripheral_read(uint8_t *buff, size_t size) {
    return loader_port_read(buff, (uint16_t)size, loader_port_remaining_time());
}

/* The port takes at most 65535 bytes per call; a longer run goes out in pieces rather than
 * being cut. */
static esp_loader_error_t peripheral_write(const uint8_t *buff, size_t size) {
    /* For example, 70,000 bytes go out as 65,535 and then 4,465. A run of exactly 65,535 skips the
       loop. */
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
    const uint8_t delimiter = SLIP_END;
    return peripheral_write(&delimiter, 1);
}

esp_loader_error_t SLIP_send(const uint8_t *data, size_t size) {
    /* Start of the bytes not yet written. Plain stretches go out in one call and only special
       bytes are replaced: 01 C0 02 is written as 01, then DB DC, then 02. */
    size_t run_start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != SLIP_END && data[i] != SLIP_ESC) {
            continue;
        }
        if (i > run_start) {
            esp_loader_error_t err = peripheral_write(&data[run_start], i - run_start);
            if (err != ESP_LOADER_SUCCESS) {
                return err;
            }
        }
        const uint8_t *replacement = data[i] == SLIP_END ? C0_REPLACEMENT : DB_REPLACEMENT;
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
    } while (byte != SLIP_END);

    /* A closing delimiter may be followed by the next frame's opening one, so repeated delimiters
       are skipped. An empty frame is therefore never reported. */
    do {
        err = read_byte(&byte);
        if (err != ESP_LOADER_SUCCESS) {
            return err;
        }
    } while (byte == SLIP_END);

    size_t stored = 0;
    while (stored < max_size) {
        if (byte == SLIP_END) {
            *recv_size = stored;
            return ESP_LOADER_SUCCESS;
        }
        if (byte == SLIP_ESC) {
            err = read_byte(&byte);
            if (err != ESP_LOADER_SUCCESS) {
                return err;
            }
            if (byte == SLIP_ESC_END) {
                byte = SLIP_END;
            } else if (byte == SLIP_ESC_ESC) {
                byte = SLIP_ESC;
            } else {
                return ESP_LOADER_ERROR_INVALID_RESPONSE;
            }
        }
        buff[stored++] = byte;
        /* Once the buffer is full the next byte must stay unread. If it were the delimiter, the
           loop below would miss it and swallow the following frame. */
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
    } while (byte != SLIP_END);
    *recv_size = max_size;
    /* A frame that fits exactly also ends here, so a caller that must detect a longer one has to
       offer a spare byte. */
    return ESP_LOADER_SUCCESS;
}
