/* The watchdogs at the stub's start, against a register file whose watchdog registers take a
 * write only while their write-protect register holds the key: afterwards the RTC watchdog is
 * off and out of its flash-boot mode with every other bit kept, the super watchdog (where the
 * chip has one) feeds itself, and both are locked again. Built once per RISC-V chip header for
 * qemu-riscv32, with the addresses and bits given as an independent copy (see CMakeLists.txt). */
#include "check.h"
#include "platform.h"
#include "rtc_watchdog.h"

#include <stdint.h>

enum {
    RTC_KEY = 0x50D83AA1u,
    CONFIG0_BEFORE = 0x80003C10u, /* enabled, flash-boot mode on, stage settings of the old
                                     firmware */
    SWD_BEFORE = 0x00000005u,
    REGISTERS = 4,
};

static struct locked_register {
    uint32_t address, value;
    uint32_t protect, key; /* taken only while the register at `protect` holds `key` */
} s_registers[REGISTERS] = {
    {WANT_PROTECT, 0, 0, 0},
    {WANT_CONFIG0, CONFIG0_BEFORE, WANT_PROTECT, RTC_KEY},
    {WANT_SWD_PROTECT, 0, 0, 0},
    {WANT_SWD_CONFIG, SWD_BEFORE, WANT_SWD_PROTECT, WANT_SWD_KEY},
};
static unsigned s_refused;

static struct locked_register *find(uint32_t address)
{
    for (unsigned i = 0; i < REGISTERS; ++i) {
        if (s_registers[i].address == address && address != 0) {
            return &s_registers[i];
        }
    }
    return 0;
}

uint32_t platform_reg_read(uint32_t address)
{
    struct locked_register *r = find(address);
    CHECK(r != 0);
    return r != 0 ? r->value : 0;
}

void platform_reg_write(uint32_t address, uint32_t value)
{
    struct locked_register *r = find(address);
    CHECK(r != 0);
    if (r == 0) {
        return;
    }
    if (r->protect != 0 && find(r->protect)->value != r->key) {
        ++s_refused;
        return;
    }
    r->value = value;
}

int main(void)
{
    rtc_watchdog_disable();
    super_watchdog_auto_feed();
    CHECK_EQ(s_refused, 0u);
    CHECK_EQ(find(WANT_CONFIG0)->value, CONFIG0_BEFORE & ~(0x80000000u | WANT_FLASHBOOT));
    CHECK(find(WANT_PROTECT)->value != RTC_KEY);
    if (WANT_SWD_CONFIG != 0) {
        CHECK_EQ(find(WANT_SWD_CONFIG)->value, SWD_BEFORE | WANT_SWD_FEED);
        CHECK(find(WANT_SWD_PROTECT)->value != WANT_SWD_KEY);
    }
    return CHECK_RESULT();
}
