/* The committed stub images of the Xtensa chips: each entry point of the stub table holds the
 * stub's entry sequence (interrupts masked and disabled, then the ROM's windows read for
 * discarding). */
#include "check.h"
#include "esp_stubs.h"

#include <stdint.h>
#include <string.h>

/* rsil a2, 15; movi.n a8, 0; wsr a8, intenable; rsr a8, windowbase */
static const uint8_t ENTRY_SEQUENCE[11] = {0x20, 0x6F, 0x00, 0x0C, 0x08, 0x80,
                                           0xE4, 0x13, 0x80, 0x48, 0x03};

int main(void)
{
    static const target_chip_t chips[] = {ESP32_CHIP, ESP32S2_CHIP, ESP32S3_CHIP};
    for (size_t i = 0; i < sizeof chips / sizeof chips[0]; ++i) {
        const esp_stub_t *stub = &esp_stub[chips[i]];
        const esp_loader_bin_segment_t *code = &stub->segments[0];
        uint32_t offset = stub->header.entrypoint - code->addr;
        CHECK(offset + sizeof ENTRY_SEQUENCE <= code->size);
        CHECK(memcmp(code->data + offset, ENTRY_SEQUENCE, sizeof ENTRY_SEQUENCE) == 0);
    }
    return CHECK_RESULT();
}
