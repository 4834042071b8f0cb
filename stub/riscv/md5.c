/* The ROM's MD5: start and update are the ROM routines themselves (see the chip's linker
 * script); only a Final that takes its arguments the other way round needs turning. */
#include "platform.h"
#include "rom.h"

#include CHIP_HEADER

_Static_assert(sizeof(platform_md5_t) >= 88, "the ROM's MD5 context is 88 bytes");

#if !CHIP_MD5_CONTEXT_FIRST
void platform_md5_finish(platform_md5_t *md5, uint8_t digest[16])
{
    MD5Final(digest, md5);
}
#endif
