/* The flash is a file of FLASH_SIZE bytes that behaves like NOR flash: erasing sets bytes to
 * 0xFF, writing can only clear bits, one page program operation for every page a write touches
 * (counted). The ROM routines' rules (4-byte alignment, erase before write) are checked, so a
 * core that breaks them fails the test. */
#include "platform.h"
#include "sys.h"

enum {
    CHUNK = 4096,
    ERASED = 0xFF,
    SECTOR = 0x1000,
    BLOCK = 0x10000,
    PAGE = 0x100,
    FAILED = 1,
    ROM_ADDRESS_LIMIT = 0x1000000, /* the ROM's routines send 3-byte addresses */
};

static long s_fd = -1;
/* A sector number, not an address; UINT32_MAX matches no sector, since an address divided by
   SECTOR is at most 0xFFFFF. */
static uint32_t s_bad_sector = UINT32_MAX;
static uint32_t s_page_programs;
static uint8_t s_old[CHUNK];
static uint8_t s_erased[CHUNK];

/* Has to run before any other flash operation: until then there is no descriptor and s_erased
   still holds zeros. */
void flash_open(const char *path)
{
    s_fd = sys_call3(SYS_OPENAT, AT_FDCWD, (long)path, O_RDWR);
    if (s_fd < 0) {
        sys_fail("cannot open the flash file");
    }
    for (uint32_t i = 0; i < CHUNK; ++i) {
        s_erased[i] = ERASED;
    }
}

/* Takes any byte address inside the sector. Writes there are then dropped but still report
   success, so only a read-back reveals them. */
void flash_set_bad_sector(uint32_t address)
{
    s_bad_sector = address / SECTOR;
}

static bool in_flash(uint32_t address, uint32_t size)
{
    /* The first test keeps the subtraction from wrapping, and no sum is formed that could
       overflow. */
    return size <= FLASH_SIZE && address <= FLASH_SIZE - size;
}

static bool aligned(uint32_t address, const void *data, uint32_t size)
{
    return address % 4 == 0 && size % 4 == 0 && (uint32_t)data % 4 == 0;
}

static bool file_io(long call, uint32_t address, const void *data, uint32_t size)
{
    /* A short transfer counts as a failure as well as an error. The final 0 is the upper half of
       the 64-bit file offset. */
    return sys_call5(call, s_fd, (long)data, (long)size, (long)address, 0) == (long)size;
}

static int erase(uint32_t address, uint32_t size)
{
    if (!in_flash(address, size)) {
        sys_fail("erase outside the flash");
    }
    /* Full chunks are written each time, so `size` has to be a multiple of CHUNK; a sector is
       exactly one chunk. */
    for (uint32_t done = 0; done < size; done += CHUNK) {
        if (!file_io(SYS_PWRITE64, address + done, s_erased, CHUNK)) {
            return FAILED;
        }
    }
    return PLATFORM_OK;
}

void platform_flash_attach(uint32_t config, bool legacy)
{
    (void)config;
    (void)legacy;
}

int platform_flash_set_params(uint32_t id, uint32_t size, uint32_t block_size, uint32_t sector_size,
                              uint32_t page_size, uint32_t status_mask)
{
    (void)id;
    (void)block_size;
    (void)page_size;
    (void)status_mask;
    if (size > ROM_ADDRESS_LIMIT) {
        sys_fail("flash size beyond the ROM's 3-byte addresses");
    }
    /* Only the sector size decides the result, as the erase functions here work in units of
       SECTOR. */
    return sector_size == SECTOR ? PLATFORM_OK : FAILED;
}

int platform_flash_unlock(void)
{
    return PLATFORM_OK;
}

int platform_flash_erase_chip(void)
{
    return erase(0, FLASH_SIZE);
}

int platform_flash_erase_sector(uint32_t sector)
{
    return erase(sector * SECTOR, SECTOR);
}

int platform_flash_erase_block(uint32_t block)
{
    return erase(block * BLOCK, BLOCK);
}

uint32_t flash_page_programs(void)
{
    return s_page_programs;
}

int platform_flash_write(uint32_t address, const uint32_t *data, uint32_t size)
{
    if (!aligned(address, data, size) || !in_flash(address, size)) {
        sys_fail("flash write misaligned or outside the flash");
    }
    if (size != 0) {
        /* Counts the pages from the first byte's to the last byte's: 0x20 bytes at 0xF0 end at
           0x10F, so 1 - 0 + 1 = 2 programs. Size 0 is left out because it has no last byte. */
        s_page_programs += (address + size - 1) / PAGE - address / PAGE + 1;
    }
    const uint8_t *bytes = (const uint8_t *)data;
    for (uint32_t done = 0; done < size; done += CHUNK) {
        uint32_t piece = size - done < CHUNK ? size - done : CHUNK;
        if (!file_io(SYS_PREAD64, address + done, s_old, piece)) {
            return FAILED;
        }
        for (uint32_t i = 0; i < piece; ++i) {
            /* Each bit set in the new byte must still be set in the old one. Old 0xFF takes any
               value, while old 0xF0 with new 0x0F gives 0 and fails. */
            if ((s_old[i] & bytes[done + i]) != bytes[done + i]) {
                sys_fail("flash write over bytes that were not erased");
            }
        }
        /* Skipped after the erase check, so that rule holds in the bad sector too. The chunk's
           first byte decides the sector. */
        if ((address + done) / SECTOR == s_bad_sector) {
            continue;
        }
        if (!file_io(SYS_PWRITE64, address + done, bytes + done, piece)) {
            return FAILED;
        }
    }
    return PLATFORM_OK;
}

int platform_flash_read(uint32_t address, uint32_t *data, uint32_t size)
{
    if (!aligned(address, data, size) || !in_flash(address, size)) {
        sys_fail("flash read misaligned or outside the flash");
    }
    return file_io(SYS_PREAD64, address, data, size) ? PLATFORM_OK : FAILED;
}
