/*
 * Holds, for each chip, the entry point and the two memory segments of its stub, the helper
 * program run on the target, along with one flag that tells whether a stub is running. The table
 * is constant data indexed by chip. The flag is shared by the whole program, and the getter and
 * setter at the end are the way to reach it.
 */
#include "esp_stubs.h"

#include "esp_stub_images.h"

/* Starts false and then holds whatever the last setter call passed; the target itself is not
   asked. */
static bool s_stub_running = false;

/* The ESP8266, ESP32-C5 and ESP32-P4 have no stub: header and segments all zero. */
#define NO_STUB                                                                                    \
    {                                                                                              \
        .header = {.entrypoint = 0 }                                                               \
    }
/* The image must be an array visible here with its full size, since sizeof on a pointer would give
   the pointer's size. The data member only points at the image, so nothing is copied. */
#define SEGMENT(address, image)                                                                    \
    { .addr = (address), .size = sizeof(image), .data = (image) }

/* Each entry is placed by its chip constant, so the order of the lines does not matter. An entry
   point of 0 marks a chip without a stub. */
const esp_stub_t esp_stub[ESP_MAX_CHIP] = {
    [ESP8266_CHIP] = NO_STUB,
    [ESP32_CHIP] = {.header = {.entrypoint = ESP32_STUB_ENTRY},
                    .segments = {SEGMENT(ESP32_STUB_SEGMENT1_ADDR, esp32_stub_segment1),
                                 SEGMENT(ESP32_STUB_SEGMENT2_ADDR, esp32_stub_segment2)}},
    [ESP32S2_CHIP] = {.header = {.entrypoint = ESP32S2_STUB_ENTRY},
                      .segments = {SEGMENT(ESP32S2_STUB_SEGMENT1_ADDR, esp32s2_stub_segment1),
                                   SEGMENT(ESP32S2_STUB_SEGMENT2_ADDR, esp32s2_stub_segment2)}},
    [ESP32C3_CHIP] = {.header = {.entrypoint = ESP32C3_STUB_ENTRY},
                      .segments = {SEGMENT(ESP32C3_STUB_SEGMENT1_ADDR, esp32c3_stub_segment1),
                                   SEGMENT(ESP32C3_STUB_SEGMENT2_ADDR, esp32c3_stub_segment2)}},
    [ESP32S3_CHIP] = {.header = {.entrypoint = ESP32S3_STUB_ENTRY},
                      .segments = {SEGMENT(ESP32S3_STUB_SEGMENT1_ADDR, esp32s3_stub_segment1),
                                   SEGMENT(ESP32S3_STUB_SEGMENT2_ADDR, esp32s3_stub_segment2)}},
    [ESP32C2_CHIP] = {.header = {.entrypoint = ESP32C2_STUB_ENTRY},
                      .segments = {SEGMENT(ESP32C2_STUB_SEGMENT1_ADDR, esp32c2_stub_segment1),
                                   SEGMENT(ESP32C2_STUB_SEGMENT2_ADDR, esp32c2_stub_segment2)}},
    [ESP32C5_CHIP] = NO_STUB,
    [ESP32H2_CHIP] = {.header = {.entrypoint = ESP32H2_STUB_ENTRY},
                      .segments = {SEGMENT(ESP32H2_STUB_SEGMENT1_ADDR, esp32h2_stub_segment1),
                                   SEGMENT(ESP32H2_STUB_SEGMENT2_ADDR, esp32h2_stub_segment2)}},
    [ESP32C6_CHIP] = {.header = {.entrypoint = ESP32C6_STUB_ENTRY},
                      .segments = {SEGMENT(ESP32C6_STUB_SEGMENT1_ADDR, esp32c6_stub_segment1),
                                   SEGMENT(ESP32C6_STUB_SEGMENT2_ADDR, esp32c6_stub_segment2)}},
    [ESP32P4_CHIP] = NO_STUB,
};

bool esp_stub_get_running(void) { return s_stub_running; }

void esp_stub_set_running(bool stub_status) { s_stub_running = stub_status; }
