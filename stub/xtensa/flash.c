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
    STATUS_BYTE_MASK = 0xFF,
    STATUS_HIGH_SHIFT = 8,
    STATUS_QUAD_ENABLE = 1u << 9,      /* status register 2, bit 1 */
    STATUS_PROTECT = 0x7Cu | 1u << 14, /* BP0-BP2, TB, SEC; CMP */
    UNLOCK_FAILED = 1,
};

static int read_status(uint32_t *status)
{
    uint32_t low;
    uint32_t high;
    if (spiflash_read_status(rom_g_rom_flashchip, &low) != ROM_OK ||
        spiflash_read_statushigh(rom_g_rom_flashchip, &high) != ROM_OK) {
        return UNLOCK_FAILED;
    }
    *status = (low & STATUS_BYTE_MASK) | (high & STATUS_BYTE_MASK) << STATUS_HIGH_SHIFT;
    return PLATFORM_OK;
}

/* The ROM has no unlock routine: the block-protect bits are cleared through its status
 * routines, keeping only the quad-enable bit, and must read back clear. */
int platform_flash_unlock(void)
{
    uint32_t status;
    if (read_status(&status) != PLATFORM_OK) {
        return UNLOCK_FAILED;
    }
    if ((status & STATUS_PROTECT) == 0) {
        return PLATFORM_OK;
    }
    if (spiflash_write_status(rom_g_rom_flashchip, status & STATUS_QUAD_ENABLE) != ROM_OK ||
        read_status(&status) != PLATFORM_OK || (status & STATUS_PROTECT) != 0) {
        return UNLOCK_FAILED;
    }
    return PLATFORM_OK;
}
#endif
