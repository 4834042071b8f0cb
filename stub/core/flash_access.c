/*
 * Puts range checks, a one-time unlock and a read-back comparison around the platform's flash
 * calls. A range erase or a write checks its range, unlocks, does the operation and then verifies
 * it, and the first step that fails decides the status code. Verification and flash_read_any share
 * one scratch buffer, so a pointer from flash_read_any is good only until the next operation here
 * that reads the flash.
 */
#include "flash_access.h"

#include "platform.h"
#include "stub_protocol.h"

enum { WORD_SIZE = 4 };
#define ERASED_WORD UINT32_MAX

static uint32_t s_flash_size;
static bool s_unlocked;
/* Room for one packet plus the alignment on both ends. */
static uint32_t s_scratch[(MAX_READ_PACKET + 2 * WORD_SIZE) / WORD_SIZE];

void flash_set_size(uint32_t size)
{
    s_flash_size = size;
}

bool flash_range_ok(uint32_t address, uint32_t size)
{
    /* Testing `size` first keeps the subtraction from going below zero, and comparing with the
       difference avoids `address + size`, which could wrap: 0xFFFFFFFF + 2 would look like address
       1. */
    if (size > FLASH_ROM_ADDRESS_LIMIT || address > FLASH_ROM_ADDRESS_LIMIT - size) {
        return false;
    }
    return s_flash_size == 0 || (size <= s_flash_size && address <= s_flash_size - size);
}

static uint8_t unlock_once(void)
{
    if (!s_unlocked) {
        if (platform_flash_unlock() != PLATFORM_OK) {
            return STUB_FAILED_SPI_UNLOCK;
        }
        /* Set only after a success, so that a failed unlock is tried again by the next operation. */
        s_unlocked = true;
    }
    return RESPONSE_OK;
}

/* Reads the range back in scratch-sized pieces and compares it with `expected`, or with the
 * erased value when `expected` is 0. */
static uint8_t verify(uint32_t address, const uint32_t *expected, uint32_t size)
{
    while (size > 0) {
        uint32_t piece = size < MAX_READ_PACKET ? size : MAX_READ_PACKET;
        if (platform_flash_read(address, s_scratch, piece) != PLATFORM_OK) {
            return STUB_FAILED_SPI_OP;
        }
        /* Compares whole words, so `size` has to be a multiple of 4. */
        for (uint32_t i = 0; i < piece / WORD_SIZE; ++i) {
            uint32_t want = expected ? *expected++ : ERASED_WORD;
            if (s_scratch[i] != want) {
                return STUB_FAILED_SPI_OP;
            }
        }
        address += piece;
        size -= piece;
    }
    return RESPONSE_OK;
}

uint8_t flash_erase_range(uint32_t address, uint32_t size)
{
    if (address % FLASH_SECTOR_SIZE != 0) {
        return STUB_BAD_BLOCKSIZE;
    }
    /* Rounding up a size this close to 2^32 would wrap to 0 and report success with nothing
       erased. */
    if (size > UINT32_MAX - (FLASH_SECTOR_SIZE - 1)) {
        return STUB_FAILED_SPI_OP;
    }
    /* The mask needs a power-of-two sector size. The range check follows the rounding, so it
       covers the bytes that are really erased. */
    size = (size + FLASH_SECTOR_SIZE - 1) & ~(uint32_t)(FLASH_SECTOR_SIZE - 1);
    if (!flash_range_ok(address, size)) {
        return STUB_FAILED_SPI_OP;
    }
    uint8_t status = unlock_once();
    if (status != RESPONSE_OK) {
        return status;
    }
    uint32_t at = address;
    uint32_t left = size;
    while (left > 0) {
        int result;
        uint32_t step;
        /* Uses a block erase where a whole aligned block remains. A range that starts one sector
           before a block boundary takes one sector erase, then blocks, then sectors for its tail. */
        if (at % FLASH_BLOCK_SIZE == 0 && left >= FLASH_BLOCK_SIZE) {
            result = platform_flash_erase_block(at / FLASH_BLOCK_SIZE);
            step = FLASH_BLOCK_SIZE;
        } else {
            result = platform_flash_erase_sector(at / FLASH_SECTOR_SIZE);
            step = FLASH_SECTOR_SIZE;
        }
        if (result != PLATFORM_OK) {
            return STUB_FAILED_SPI_OP;
        }
        at += step;
        left -= step;
    }
    return verify(address, 0, size);
}

uint8_t flash_erase_all(void)
{
    uint8_t status = unlock_once();
    if (status != RESPONSE_OK) {
        return status;
    }
    if (platform_flash_erase_chip() != PLATFORM_OK) {
        return STUB_FAILED_SPI_OP;
    }
    /* With an unknown size (0) verify() reads nothing and succeeds; a larger flash is checked only
       up to the address limit. */
    uint32_t reachable =
        s_flash_size < FLASH_ROM_ADDRESS_LIMIT ? s_flash_size : FLASH_ROM_ADDRESS_LIMIT;
    return verify(0, 0, reachable);
}

uint8_t flash_write_verified(uint32_t address, const uint32_t *data, uint32_t size)
{
    if (!flash_range_ok(address, size)) {
        return STUB_FAILED_SPI_OP;
    }
    uint8_t status = unlock_once();
    if (status != RESPONSE_OK) {
        return status;
    }
    if (platform_flash_write(address, data, size) != PLATFORM_OK) {
        return STUB_FAILED_SPI_OP;
    }
    return verify(address, data, size);
}

const uint8_t *flash_read_any(uint32_t address, uint32_t size)
{
    uint32_t lead = address % WORD_SIZE;
    /* Widens the read to whole words: address 0x1003 and size 6 give a lead of 3 and a total of
       12, read from 0x1000. The range is left to the caller to check. */
    uint32_t total = (lead + size + WORD_SIZE - 1) & ~(uint32_t)(WORD_SIZE - 1);
    if (platform_flash_read(address - lead, s_scratch, total) != PLATFORM_OK) {
        return 0;
    }
    return (const uint8_t *)s_scratch + lead;
}
