/* Flash start-up and, where the ROM has none, the unlock; every other flash and digest operation
 * is a ROM routine (rom_thunks.S). */
#include "platform.h"
#include "rom.h"
#include "xtensa_platform.h"

#include CHIP_HEADER

_Static_assert(sizeof(platform_md5_t) >= 88, "the ROM's MD5 context is 88 bytes");

void flash_init(void)
{
    platform_flash_attach(ets_efuse_get_spiconfig(), false);
}

#if !CHIP_HAS_ROM_UNLOCK
enum {
    STATUS_LOW = 0xFFu,
    STATUS_HIGH = 0xFF00u, /* the ROM's high-byte read returns it in place */
    /* Most parts: quad enable in the second byte; BP0-BP4 (SEC and TB among them), CMP. */
    QUAD_ENABLE = 1u << 9,
    PROTECT = 0x7Cu | 1u << 14,
    /* ISSI and Macronix parts: one status byte with quad enable and BP0-BP3, SRWD. */
    MAKER_ISSI = 0x9D,
    MAKER_MACRONIX = 0xC2,
    QUAD_ENABLE_ONE_BYTE = 1u << 6,
    PROTECT_ONE_BYTE = 0xBCu,
    /* The SPI controller's user command that reads the flash's JEDEC id. */
    SPI_USR_MISO = 1u << 28,
    SPI_CMD_USR = 1u << 18,
    SPI_CMD_BITS_SHIFT = 28,
    SPI_COMMAND_BITS = 8,
    JEDEC_READ_ID = 0x9F,
    JEDEC_ID_BITS = 24,
    MAKER_MASK = 0xFF,
    SPI_POLLS = 1000,
    SPI_WRSR_2B = 1u << 22, /* CTRL: the status write sends two bytes */
    UNLOCK_FAILED = 1,
};

static const uint32_t SPI_USR_COMMAND = 1u << 31;

/* The flash's manufacturer, from its JEDEC id through SPI1's user command (the setup registers
 * restored afterwards); 0 when the command does not finish. */
static uint32_t flash_maker(void)
{
    const uint32_t usr = platform_reg_read(CHIP_SPI1_USER);
    const uint32_t usr2 = platform_reg_read(CHIP_SPI1_USER2);
    platform_reg_write(CHIP_SPI1_MISO_DLEN, JEDEC_ID_BITS - 1);
    platform_reg_write(CHIP_SPI1_USER, SPI_USR_COMMAND | SPI_USR_MISO);
    platform_reg_write(CHIP_SPI1_USER2,
                       (SPI_COMMAND_BITS - 1) << SPI_CMD_BITS_SHIFT | JEDEC_READ_ID);
    platform_reg_write(CHIP_SPI1_W0, 0);
    platform_reg_write(CHIP_SPI1_CMD, SPI_CMD_USR);
    uint32_t polls = 0;
    while ((platform_reg_read(CHIP_SPI1_CMD) & SPI_CMD_USR) != 0 && ++polls < SPI_POLLS) {
    }
    const uint32_t id = polls < SPI_POLLS ? platform_reg_read(CHIP_SPI1_W0) : 0;
    platform_reg_write(CHIP_SPI1_USER, usr);
    platform_reg_write(CHIP_SPI1_USER2, usr2);
    return id & MAKER_MASK;
}

static int read_status(uint32_t *status)
{
    uint32_t low;
    uint32_t high;
    if (spiflash_read_status(rom_g_rom_flashchip, &low) != ROM_OK ||
        spiflash_read_statushigh(rom_g_rom_flashchip, &high) != ROM_OK) {
        return UNLOCK_FAILED;
    }
    *status = (low & STATUS_LOW) | (high & STATUS_HIGH);
    return PLATFORM_OK;
}

/* A status write needs write enable first; `two_bytes` sends both status bytes, else the low
 * one alone. The controller's byte-count setting is restored afterwards. */
static int write_status(uint32_t status, bool two_bytes)
{
    const uint32_t ctrl = platform_reg_read(CHIP_SPI1_CTRL);
    platform_reg_write(CHIP_SPI1_CTRL, two_bytes ? ctrl | SPI_WRSR_2B : ctrl & ~SPI_WRSR_2B);
    int result = spiflash_enable_write(rom_g_rom_flashchip) == ROM_OK &&
                         spiflash_write_status(rom_g_rom_flashchip, status) == ROM_OK
                     ? PLATFORM_OK
                     : UNLOCK_FAILED;
    platform_reg_write(CHIP_SPI1_CTRL, ctrl);
    return result;
}

/* The ROM has no unlock routine: the protect bits are cleared through its status routines,
 * keeping only quad enable; read back, both must be as written. Which bits those are, and
 * whether the second status byte takes part, depends on the flash's maker. */
int platform_flash_unlock(void)
{
    const uint32_t maker = flash_maker();
    const bool one_byte = maker == MAKER_ISSI || maker == MAKER_MACRONIX;
    const uint32_t protect = one_byte ? PROTECT_ONE_BYTE : PROTECT;
    const uint32_t quad_enable = one_byte ? QUAD_ENABLE_ONE_BYTE : QUAD_ENABLE;
    uint32_t status;
    if (read_status(&status) != PLATFORM_OK) {
        return UNLOCK_FAILED;
    }
    if ((status & protect) == 0) {
        return PLATFORM_OK;
    }
    const uint32_t wanted = status & quad_enable;
    if (write_status(wanted, !one_byte) != PLATFORM_OK || read_status(&status) != PLATFORM_OK ||
        (status & (protect | quad_enable)) != wanted) {
        return UNLOCK_FAILED;
    }
    return PLATFORM_OK;
}
#endif
