/* Flash start-up; every other flash and digest operation is a ROM routine (rom_thunks.S). */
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
/* Without a ROM routine the protection stays as it is; protected flash then fails the read-back
 * of the erase or the write, and the host sees a failed command. */
int platform_flash_unlock(void)
{
    return PLATFORM_OK;
}
#endif
