#include "esp_stubs.h"

#include "esp_stub_images.h"

static bool s_stub_running = false;

/* The ESP8266, ESP32-C5 and ESP32-P4 have no stub: header and segments all zero. */
#define NO_STUB                                                                                    \
    {                                                                                              \
        .header = {.entrypoint = 0 }                                                               \
    }
#define SEGMENT(address, image)                                                                    \
    { .addr = (address), .size = sizeof(image), .data = (image) }

const esp_stub_t esp_stub[ESP_MAX_CHIP] = {
    [ESP8266_CHIP] = NO_STUB,
    [ESP32_CHIP] = {.header = {.entrypoint = 0x400BE5E0},
                    .segments = {SEGMENT(0x400BE000, esp32_stub_segment1),
                                 SEGMENT(0x3FFDEBA8, esp32_stub_segment2)}},
    [ESP32S2_CHIP] = {.header = {.entrypoint = 0x40028828},
                      .segments = {SEGMENT(0x40028000, esp32s2_stub_segment1),
                                   SEGMENT(0x3FFE2BFC, esp32s2_stub_segment2)}},
    [ESP32C3_CHIP] = {.header = {.entrypoint = 0x40380620},
                      .segments = {SEGMENT(0x40380000, esp32c3_stub_segment1),
                                   SEGMENT(0x3FC96BB4, esp32c3_stub_segment2)}},
    [ESP32S3_CHIP] = {.header = {.entrypoint = 0x40378ADC},
                      .segments = {SEGMENT(0x40378000, esp32s3_stub_segment1),
                                   SEGMENT(0x3FCB2BFC, esp32s3_stub_segment2)}},
    [ESP32C2_CHIP] = {.header = {.entrypoint = 0x40380528},
                      .segments = {SEGMENT(0x40380000, esp32c2_stub_segment1),
                                   SEGMENT(0x3FCB6BA8, esp32c2_stub_segment2)}},
    [ESP32C5_CHIP] = NO_STUB,
    [ESP32H2_CHIP] = {.header = {.entrypoint = 0x40800610},
                      .segments = {SEGMENT(0x40800000, esp32h2_stub_segment1),
                                   SEGMENT(0x40842BB0, esp32h2_stub_segment2)}},
    [ESP32C6_CHIP] = {.header = {.entrypoint = 0x40800610},
                      .segments = {SEGMENT(0x40800000, esp32c6_stub_segment1),
                                   SEGMENT(0x40852BB0, esp32c6_stub_segment2)}},
    [ESP32P4_CHIP] = NO_STUB,
};

bool esp_stub_get_running(void) { return s_stub_running; }

void esp_stub_set_running(bool stub_status) { s_stub_running = stub_status; }
