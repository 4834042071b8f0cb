/* Start-up, registers, RAM loads and restart. */
#include "platform.h"
#include "riscv_platform.h"
#include "rom.h"
#include "rtc_watchdog.h"

#include CHIP_HEADER

enum { DEFAULT_PINS = 0 };

void platform_init(void *boot_arg)
{
    (void)boot_arg;
    rtc_watchdog_disable();
    super_watchdog_auto_feed();
    line_init();
    /* The host sends no SPI_ATTACH to a stub. */
#if CHIP_HAS_PIN_EFUSE
    platform_flash_attach(ets_efuse_get_spiconfig(), false);
#else
    platform_flash_attach(DEFAULT_PINS, false);
#endif
}

uint32_t platform_reg_read(uint32_t address)
{
    /* Volatile forces a real load on each call, so a polling loop sees the hardware change. */
    return *(volatile uint32_t *)(uintptr_t)address;
}

void platform_reg_write(uint32_t address, uint32_t value)
{
    *(volatile uint32_t *)(uintptr_t)address = value;
}

/* Instruction-bus addresses are written through their data-bus alias. */
static uint32_t data_bus_address(uint32_t address)
{
#if CHIP_IRAM_TO_DRAM
    /* On the C3, 0x40380000 becomes 0x3FC80000; addresses outside the window pass unchanged. */
    if (address >= CHIP_IRAM_START && address < CHIP_IRAM_END) {
        return address - CHIP_IRAM_TO_DRAM;
    }
#endif
    return address;
}

static bool overlaps(uint32_t address, uint32_t size, const uint8_t *start, const uint8_t *end)
{
    /* Both ranges exclude their end, so a load that stops exactly at `start` does not overlap. */
    return address < (uintptr_t)end && (uintptr_t)start < (uintptr_t)address + size;
}

bool platform_ram_allowed(uint32_t address, uint32_t size)
{
    /* Without this early return, an empty range strictly inside the stub's memory would count as
       an overlap. */
    if (size == 0) {
        return true;
    }
#ifdef CHIP_IRAM_DATA_START
    /* Cache memory: no data-bus alias to load it through. */
    if (overlaps(address, size, (const uint8_t *)CHIP_IRAM_START,
                 (const uint8_t *)CHIP_IRAM_DATA_START)) {
        return false;
    }
#endif
    /* The linker bounds are data-bus addresses, so the load address must be translated before
       comparing; otherwise an instruction-bus address could reach the running stub's memory
       unnoticed. */
    uint32_t data_address = data_bus_address(address);
    return !overlaps(data_address, size, _stub_seg1_data_start, _stub_ram_end) &&
           !overlaps(data_address, size, _stub_seg2_start, _stub_seg2_end);
}

void platform_ram_write(uint32_t address, const uint8_t *data, uint32_t size)
{
    /* Nothing is checked here: the range must have passed platform_ram_allowed first. */
    volatile uint8_t *to = (volatile uint8_t *)(uintptr_t)data_bus_address(address);
    for (uint32_t i = 0; i < size; ++i) {
        to[i] = data[i];
    }
}

void platform_ram_run(uint32_t entry)
{
    ((void (*)(void))(uintptr_t)entry)();
    /* If the loaded code returns, execution stays here and never resumes the stub. */
    for (;;) {
    }
}

void platform_reboot(void)
{
    software_reset();
    for (;;) {
    }
}
