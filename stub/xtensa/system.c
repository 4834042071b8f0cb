/* Start-up, registers, RAM loads and restart. */
#include "platform.h"
#include "rom.h"
#include "rtc_watchdog.h"
#include "xtensa_platform.h"

enum { DATA_BUS_END = 0x40000000u }; /* instruction-bus views, ROM and more from here on */

void platform_init(void *boot_arg)
{
    (void)boot_arg;
    rtc_watchdog_disable();
    super_watchdog_auto_feed();
    line_init();
    flash_init();
}

uint32_t platform_reg_read(uint32_t address)
{
    return *(volatile uint32_t *)address;
}

void platform_reg_write(uint32_t address, uint32_t value)
{
    *(volatile uint32_t *)address = value;
}

static bool overlaps(uint32_t address, uint32_t size, const uint8_t *start, const uint8_t *end)
{
    return address < (uint32_t)end && (uint32_t)start < address + size;
}

/* RAM loads go through the data bus only, and never over the stub's own memory in any view.
 * Code for the instruction bus is loaded through its data-bus alias. */
bool platform_ram_allowed(uint32_t address, uint32_t size)
{
    if (size == 0) {
        return true;
    }
    if (address >= DATA_BUS_END || size > DATA_BUS_END - address) {
        return false;
    }
    return !overlaps(address, size, _stub_seg1_data_start, _stub_seg1_data_end) &&
           !overlaps(address, size, _stub_seg2_start, _stub_seg2_end) &&
           !overlaps(address, size, _stub_ram_start, _stub_ram_end);
}

void platform_ram_write(uint32_t address, const uint8_t *data, uint32_t size)
{
    volatile uint8_t *to = (volatile uint8_t *)address;
    for (uint32_t i = 0; i < size; ++i) {
        to[i] = data[i];
    }
}

void platform_ram_run(uint32_t entry)
{
    run_windowed(entry);
    for (;;) {
    }
}
