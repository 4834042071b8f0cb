/* Fuzz target: arbitrary bytes from the chip into the response path.
 *
 * The input is what the port returns, byte by byte, to one fixed run of protocol operations:
 * connect (ROM or stub, chosen by the first input byte), security query, speed change, an image
 * write, a flash read (the ROM's 64-byte reads or the stub's frame stream with its digest),
 * the chip's digest of that range (hexadecimal text from the ROM), the MAC read, a region erase, a
 * whole erase and the reset. Every operation runs whatever the previous one returned, so a short or
 * broken answer to one still lets the later ones see the rest. Time is simulated: once the input is
 * used up, every read times out at once. */
#include "esp_loader.h"
#include "esp_loader_io.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum {
    MODE_STUB = 0x01,  /* first input byte: connect with the stub instead of the ROM */
    BLOCK_SIZE = 1024, /* as the flash job writes */
    IMAGE_BLOCKS = 2,  /* a full block and a short one, so padding runs too */
    IMAGE_TAIL = 4,
    IMAGE_OFFSET = 0x1000,
    READ_ADDRESS = 0x1001, /* unaligned: the seek-back and over-read paths of both read forms */
    READ_LENGTH = 300,     /* more than one stub frame of 256 bytes */
    ERASE_OFFSET = 0x2000,
    ERASE_SIZE = 0x1000,
    MAC_SIZE = 6,
    DIGEST_SIZE = 16,
};

static const uint32_t HIGHER_BAUD = 460800;
static const uint32_t DEFAULT_BAUD = 115200;

static const uint8_t *s_input;
static size_t s_input_size;
static size_t s_position;
static uint64_t s_now_ms;
static uint64_t s_deadline_ms;
static volatile uint8_t s_sink;

esp_loader_error_t loader_port_read(uint8_t *data, uint16_t size, uint32_t timeout) {
    (void)timeout;
    if (s_input_size - s_position < size) {
        s_position = s_input_size;
        if (s_deadline_ms > s_now_ms)
            s_now_ms = s_deadline_ms;
        return ESP_LOADER_ERROR_TIMEOUT;
    }
    memcpy(data, s_input + s_position, size);
    s_position += size;
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t loader_port_write(const uint8_t *data, uint16_t size, uint32_t timeout) {
    (void)timeout;
    /* Touch every byte, so a request built from memory it does not own is reported. */
    uint8_t sum = 0;
    for (uint16_t i = 0; i < size; ++i)
        sum ^= data[i];
    s_sink = sum;
    return ESP_LOADER_SUCCESS;
}

void loader_port_start_timer(uint32_t ms) { s_deadline_ms = s_now_ms + ms; }

uint32_t loader_port_remaining_time(void) {
    return s_deadline_ms > s_now_ms ? (uint32_t)(s_deadline_ms - s_now_ms) : 0;
}

void loader_port_delay_ms(uint32_t ms) { s_now_ms += ms; }

void loader_port_enter_bootloader(void) {}

void loader_port_reset_target(void) {}

esp_loader_error_t loader_port_change_transmission_rate(uint32_t baudrate) {
    (void)baudrate;
    return ESP_LOADER_SUCCESS;
}

/* The input is one answer stream; a repeat reads on from where the last attempt stopped. */
void loader_port_discard_input(uint32_t quiet_ms) { (void)quiet_ms; }

void loader_port_debug_print(const char *str) { s_sink = (uint8_t)strlen(str); }

/* Forgets the chip of the previous input: the secure-download connect names no chip and, with
 * nothing to read, stops at its first synchronisation attempt. */
static void forget_previous_chip(void) {
    esp_loader_connect_args_t args = {.sync_timeout = 1, .trials = 1};
    s_input_size = 0;
    s_position = 0;
    (void)esp_loader_connect_secure_download_mode(&args, 0, ESP_UNKNOWN_CHIP);
}

static void write_image(void) {
    uint8_t block[BLOCK_SIZE];
    (void)esp_loader_flash_start(IMAGE_OFFSET, BLOCK_SIZE * (IMAGE_BLOCKS - 1) + IMAGE_TAIL,
                                 BLOCK_SIZE);
    for (int i = 0; i < IMAGE_BLOCKS; ++i) {
        memset(block, i, sizeof block);
        (void)esp_loader_flash_write(block, i + 1 < IMAGE_BLOCKS ? BLOCK_SIZE : IMAGE_TAIL);
    }
    (void)esp_loader_flash_finish(false);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    forget_previous_chip();
    const int stub = data[0] & MODE_STUB;
    s_input = data + 1;
    s_input_size = size - 1;
    s_position = 0;
    s_now_ms = 0;
    s_deadline_ms = 0;

    esp_loader_connect_args_t args = {.sync_timeout = 100, .trials = 10};
    if (stub) {
        (void)esp_loader_connect_with_stub(&args);
        (void)esp_loader_change_transmission_rate_stub(DEFAULT_BAUD, HIGHER_BAUD);
    } else {
        (void)esp_loader_connect(&args);
        (void)esp_loader_change_transmission_rate(HIGHER_BAUD);
    }
    esp_loader_target_security_info_t info;
    (void)esp_loader_get_security_info(&info);
    write_image();

    uint8_t *read = malloc(READ_LENGTH); /* exactly the length: an over-run is reported */
    if (read != NULL)
        (void)esp_loader_flash_read(read, READ_ADDRESS, READ_LENGTH);
    free(read);
    uint8_t digest[DIGEST_SIZE];
    (void)esp_loader_flash_md5(READ_ADDRESS, READ_LENGTH, digest);

    uint8_t mac[MAC_SIZE];
    (void)esp_loader_read_mac(mac);
    (void)esp_loader_flash_erase_region(ERASE_OFFSET, ERASE_SIZE);
    (void)esp_loader_flash_erase();
    esp_loader_reset_target();
    return 0;
}
