/* The committed stub images of the RISC-V chips: each entry point of the stub table holds the
 * stub's first instruction, and the second segment carries nothing (on the ESP32-H2 it lies in
 * RAM the ROM still uses while loading). */
#include "check.h"
#include "esp_stubs.h"

#include <stdint.h>
#include <string.h>

/* csrci mstatus, 8: the entry masks interrupts first. */
static const uint8_t ENTRY_INSTRUCTION[4] = {0x73, 0x70, 0x04, 0x30};

int main(void)
{
    static const target_chip_t chips[] = {ESP32C3_CHIP, ESP32C2_CHIP, ESP32C6_CHIP, ESP32H2_CHIP};
    for (size_t i = 0; i < sizeof chips / sizeof chips[0]; ++i) {
        const esp_stub_t *stub = &esp_stub[chips[i]];
        const esp_loader_bin_segment_t *code = &stub->segments[0];
        uint32_t offset = stub->header.entrypoint - code->addr;
        CHECK(offset + sizeof ENTRY_INSTRUCTION <= code->size);
        CHECK(memcmp(code->data + offset, ENTRY_INSTRUCTION, sizeof ENTRY_INSTRUCTION) == 0);
        const esp_loader_bin_segment_t *data = &stub->segments[1];
        for (uint32_t at = 0; at < data->size; ++at) {
            CHECK_EQ(data->data[at], 0);
        }
    }
    return CHECK_RESULT();
}
