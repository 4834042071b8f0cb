/* Segment images of the flasher stubs, defined in the generated src/esp_stub_images.c.
 * The sizes are those of the stub table, so an image of another size does not compile. */
#pragma once

#include <stdint.h>

extern const uint8_t esp32_stub_segment1[3464];
extern const uint8_t esp32_stub_segment2[156];
extern const uint8_t esp32s2_stub_segment1[4404];
extern const uint8_t esp32s2_stub_segment2[160];
extern const uint8_t esp32c3_stub_segment1[3736];
extern const uint8_t esp32c3_stub_segment2[160];
extern const uint8_t esp32s3_stub_segment1[5632];
extern const uint8_t esp32s3_stub_segment2[252];
extern const uint8_t esp32c2_stub_segment1[3284];
extern const uint8_t esp32c2_stub_segment2[160];
extern const uint8_t esp32h2_stub_segment1[3652];
extern const uint8_t esp32h2_stub_segment2[160];
extern const uint8_t esp32c6_stub_segment1[3652];
extern const uint8_t esp32c6_stub_segment2[160];
