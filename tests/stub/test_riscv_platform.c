/* The RISC-V chips' platform layer built for rv32 and run under qemu-riscv32, over fake ROM
 * routines that record their calls, with memory mapped where the chip has its UART, RTC
 * watchdog and RAM: the divider's fields and the update
 * handshake, the USB channel, the watchdog stopped and the flash attached at start (with the
 * eFuse pin word on the C3), and the guard that keeps RAM loads off the stub's own memory
 * (through either bus on chips with an instruction-bus alias) and out of the cache memory below
 * the instruction bus's data-capable RAM. Built once per chip header. */
#include "check.h"
#include "platform.h"
#include "riscv_platform.h"
#include "rom.h"
#include "user.h"

#include CHIP_HEADER

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

enum {
    UART0 = 0x60000000,
    CLKDIV = UART0 + 0x14,
    REG_UPDATE = UART0 + 0x98,
    RESERVED_BITS = 0x000A5000, /* between the integer and fractional fields: kept */
    EFUSE_PINS = 0x0A0B0C0D,
    WDT_ENABLE = 0x80000000u,
    WDT_SETTINGS = 0x00002C10, /* the old firmware's stage settings: kept (no flash-boot bit) */
    WDT_KEY = 0x50D83AA1u,
};

/* Where the test's linker options put the stub's memory (see CMakeLists.txt). */
enum {
    SEG1_DATA = STUB_SEG1_DATA,
    RAM_END = STUB_RAM_END,
    SEG2 = STUB_SEG2,
    FREE_RAM = STUB_FREE_RAM,
    SEG1_CODE = SEG1_DATA + CHIP_IRAM_TO_DRAM, /* the instruction-bus views */
    FREE_RAM_CODE = FREE_RAM + CHIP_IRAM_TO_DRAM,
};

static uint8_t s_uart_device[32];
static uint32_t s_delayed_us;
static uint32_t s_attach_config = UINT32_MAX;

uint8_t *GetUartDevice(void)
{
    return s_uart_device;
}

int uart_rx_one_char(uint8_t *c)
{
    (void)c;
    return 1;
}

void uart_tx_flush(uint8_t uart_no)
{
    (void)uart_no;
}

void platform_delay_us(uint32_t us)
{
    s_delayed_us += us;
}

void software_reset(void) {}

uint32_t ets_efuse_get_spiconfig(void)
{
    return EFUSE_PINS;
}

void platform_flash_attach(uint32_t config, bool legacy)
{
    CHECK(!legacy);
    s_attach_config = config;
}

static volatile uint32_t *reg(uint32_t address)
{
    return (volatile uint32_t *)(uintptr_t)address;
}

static void check_start(void)
{
    *reg(CHIP_RTC_WDT_CONFIG0) = WDT_ENABLE | WDT_SETTINGS;
    platform_init(0);
    CHECK_EQ(*reg(CHIP_RTC_WDT_CONFIG0), WDT_SETTINGS);
    CHECK(*reg(CHIP_RTC_WDT_PROTECT) != WDT_KEY); /* locked again */
    CHECK_EQ(s_attach_config, WANT_EFUSE_PINS ? EFUSE_PINS : 0);
}

static void check_divider(void)
{
    *reg(CLKDIV) = 347 | 3u << 20 | RESERVED_BITS; /* 5555 sixteenths: 115200 at 40 MHz */
    s_uart_device[UART_DEVICE_CHANNEL_OFFSET] = 0;
    platform_init(0);
    CHECK_EQ(platform_line_divider(), 5555);

    platform_line_set_divider(1389, 115200);
    CHECK_EQ(*reg(CLKDIV), 86 | 13u << 20 | RESERVED_BITS);
    CHECK(s_delayed_us >= 2 * 10 * 1000000 / 115200); /* the last characters' time */
    CHECK_EQ(*reg(REG_UPDATE), CHIP_UART_NEEDS_REG_UPDATE ? 1 : 0);

    CHECK(platform_line_divider_fits(16));
    CHECK(!platform_line_divider_fits(15));
    CHECK(platform_line_divider_fits(0xFFF * 16 + 15));
    CHECK(!platform_line_divider_fits(0x1000 * 16));

    s_uart_device[UART_DEVICE_CHANNEL_OFFSET] = USB_SERIAL_JTAG_CHANNEL;
    platform_init(0);
    CHECK_EQ(platform_line_divider(), 0);
}

static void check_ram_guard(void)
{
    static const struct {
        uint32_t address, size;
        bool allowed;
    } cases[] = {
        {SEG1_DATA + 0x100, 16, false},
        {SEG1_CODE, 4, false},
        {RAM_END - 4, 16, false}, /* the stack's top */
        {SEG2 - 8, 16, false},
        {RAM_END, 16, true},
        {FREE_RAM, 16, true},
        {FREE_RAM_CODE, 16, true},
        {SEG1_DATA, 0, true},
#if WANT_CACHE_GUARD
        {0x4037C000, 16, false}, /* cache memory: no data-bus alias */
        {0x4037E000, 0x100, false},
#endif
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (platform_ram_allowed(cases[i].address, cases[i].size) != cases[i].allowed) {
            check_print("RAM load at ");
            check_print_hex(cases[i].address);
            check_print(": ");
        }
        CHECK_EQ(platform_ram_allowed(cases[i].address, cases[i].size), cases[i].allowed);
    }

    static const uint8_t bytes[4] = {1, 2, 3, 4};
    platform_ram_write(FREE_RAM_CODE, bytes, sizeof bytes);
    const volatile uint8_t *landed = (const volatile uint8_t *)(uintptr_t)FREE_RAM;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        CHECK_EQ(landed[i], bytes[i]);
    }
}

int main(void)
{
    if (!user_map_page(UART0) || !user_map_page(CHIP_RTC_WDT_CONFIG0) || !user_map_page(FREE_RAM)) {
        check_print("cannot map the chip's UART, watchdog and RAM addresses\n");
        return 1;
    }
    check_start();
    check_divider();
    check_ram_guard();
    return CHECK_RESULT();
}
