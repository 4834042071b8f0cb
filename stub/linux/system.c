/* Start-up from the Linux stack (argc, argv: the flash file is argv[1], optionally followed by
 * the address of a sector that does not take writes), and the parts of the platform that have
 * no counterpart in a user process. */
#include "platform.h"
#include "sys.h"

enum { ARGV_FIRST = 1, FLASH_ARG = 1, BAD_SECTOR_ARG = 2, HEX_BASE = 16 };

static uint32_t parse_hex(const char *text)
{
    uint32_t value = 0;
    for (; *text != '\0'; ++text) {
        char c = *text;
        uint32_t digit = c >= 'a' ? (uint32_t)(c - 'a' + 10) : (uint32_t)(c - '0');
        value = value * HEX_BASE + digit;
    }
    return value;
}

void platform_init(void *boot_arg)
{
    const long *stack = boot_arg;
    if (stack[0] <= FLASH_ARG) {
        sys_fail("usage: stub FLASH_FILE");
    }
    flash_open((const char *)stack[ARGV_FIRST + FLASH_ARG]);
    if (stack[0] > BAD_SECTOR_ARG) {
        flash_set_bad_sector(parse_hex((const char *)stack[ARGV_FIRST + BAD_SECTOR_ARG]));
    }
    registers_init();
}

void platform_delay_us(uint32_t us)
{
    (void)us;
}

bool platform_ram_allowed(uint32_t address, uint32_t size)
{
    (void)address;
    (void)size;
    return false; /* a user process has no RAM to load code into */
}

void platform_ram_write(uint32_t address, const uint8_t *data, uint32_t size)
{
    (void)address;
    (void)data;
    (void)size;
    sys_fail("RAM write without an allowed range");
}

void platform_ram_run(uint32_t entry)
{
    (void)entry;
    sys_exit(0);
}

void platform_reboot(void)
{
    platform_line_flush();
    sys_exit(0);
}
