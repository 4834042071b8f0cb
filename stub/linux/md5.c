/* MD5 for the Linux build through the host library's unit; on the chips the ROM computes it. */
#include "platform.h"
#include "wire_md5.h"

_Static_assert(sizeof(MD5Context) <= sizeof(platform_md5_t), "platform_md5_t too small");

void platform_md5_start(platform_md5_t *md5)
{
    MD5Init((MD5Context *)md5);
}

void platform_md5_update(platform_md5_t *md5, const uint8_t *data, uint32_t size)
{
    MD5Update((MD5Context *)md5, data, size);
}

void platform_md5_finish(platform_md5_t *md5, uint8_t digest[16])
{
    MD5Final(digest, (MD5Context *)md5);
}
