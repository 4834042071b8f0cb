/* The RTC watchdog stop of the chip platform layers, against a recording register file: the key
 * to the write-protect register first, then CONFIG0 without its enable bit (every other bit
 * kept), then the protection back on. Built once per RISC-V chip header for qemu-riscv32, with
 * the register addresses given as an independent copy (see CMakeLists.txt). */
#include "check.h"
#include "platform.h"
#include "rtc_watchdog.h"

#include <stdint.h>

enum {
    KEY = 0x50D83AA1u,
    PROTECT = WANT_PROTECT,
    CONFIG0 = WANT_CONFIG0,
    CONFIG0_BEFORE = 0x80003C10u, /* enabled, with stage settings left by the old firmware */
    MAX_WRITES = 8,
};

static struct {
    uint32_t address, value;
} s_writes[MAX_WRITES];
static unsigned s_write_count;

uint32_t platform_reg_read(uint32_t address)
{
    CHECK_EQ(address, (uint32_t)CONFIG0);
    return CONFIG0_BEFORE;
}

void platform_reg_write(uint32_t address, uint32_t value)
{
    if (s_write_count < MAX_WRITES) {
        s_writes[s_write_count].address = address;
        s_writes[s_write_count].value = value;
    }
    s_write_count++;
}

int main(void)
{
    rtc_watchdog_disable();
    CHECK_EQ(s_write_count, 3u);
    CHECK_EQ(s_writes[0].address, (uint32_t)PROTECT);
    CHECK_EQ(s_writes[0].value, (uint32_t)KEY);
    CHECK_EQ(s_writes[1].address, (uint32_t)CONFIG0);
    CHECK_EQ(s_writes[1].value, CONFIG0_BEFORE & ~0x80000000u);
    CHECK_EQ(s_writes[2].address, (uint32_t)PROTECT);
    CHECK(s_writes[2].value != KEY);
    return CHECK_RESULT();
}
