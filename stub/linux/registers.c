/* A small register file: UART0's clock divider as the ROM leaves it at 115200 baud, the SPI
 * controller's user command, enough for the host's identification read of the flash, and the
 * flash's count of page programs for the tests. */
#include "platform.h"
#include "sys.h"

enum {
    UART0_CLKDIV = 0x60000014u,
    CLKDIV_INT_MASK = 0xFFF,
    CLKDIV_FRAG_SHIFT = 20,
    CLKDIV_FRAG_MASK = 0xF,
    ROM_DIVIDER_115200 = 5555, /* 40 MHz x 16 / 115200 */
    SPI_CMD = LINUX_SPI1_BASE,
    SPI_USR2 = LINUX_SPI1_BASE + 0x20,
    SPI_W0 = LINUX_SPI1_BASE + 0x58,
    SPI_CMD_USR = 1u << 18,
    SPI_COMMAND_MASK = 0xFF,
    SPI_FLASH_READ_ID = 0x9F,
    REGISTER_SLOTS = 32,
};

static struct {
    uint32_t address;
    uint32_t value;
} s_registers[REGISTER_SLOTS];
static uint32_t s_used;
static uint32_t s_divider16;

void registers_init(void)
{
    s_divider16 = ROM_DIVIDER_115200;
}

uint32_t registers_uart_divider(void)
{
    return s_divider16;
}

void registers_set_uart_divider(uint32_t divider16)
{
    s_divider16 = divider16;
}

static uint32_t *slot(uint32_t address)
{
    for (uint32_t i = 0; i < s_used; ++i) {
        if (s_registers[i].address == address) {
            return &s_registers[i].value;
        }
    }
    if (s_used == REGISTER_SLOTS) {
        sys_fail("register file full");
    }
    s_registers[s_used].address = address;
    return &s_registers[s_used++].value;
}

uint32_t platform_reg_read(uint32_t address)
{
    if (address == UART0_CLKDIV) {
        return s_divider16 >> 4 | (s_divider16 & CLKDIV_FRAG_MASK) << CLKDIV_FRAG_SHIFT;
    }
    if (address == PAGE_PROGRAMS_REGISTER) {
        return flash_page_programs();
    }
    return *slot(address);
}

void platform_reg_write(uint32_t address, uint32_t value)
{
    if (address == UART0_CLKDIV) {
        s_divider16 =
            (value & CLKDIV_INT_MASK) * 16 + (value >> CLKDIV_FRAG_SHIFT & CLKDIV_FRAG_MASK);
        return;
    }
    if (address == SPI_CMD && (value & SPI_CMD_USR) != 0) {
        if ((*slot(SPI_USR2) & SPI_COMMAND_MASK) == SPI_FLASH_READ_ID) {
            *slot(SPI_W0) = FLASH_JEDEC_ID;
        }
        value &= ~SPI_CMD_USR; /* the command completes at once */
    }
    *slot(address) = value;
}
