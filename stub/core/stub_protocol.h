/* Wire constants of the serial bootloader protocol as the flasher stub answers it. */
#pragma once

#include <stdint.h>

/* Request opcodes. */
enum {
    OP_FLASH_BEGIN = 0x02,
    OP_FLASH_DATA = 0x03,
    OP_FLASH_END = 0x04,
    OP_MEM_BEGIN = 0x05,
    OP_MEM_END = 0x06,
    OP_MEM_DATA = 0x07,
    OP_WRITE_REG = 0x09,
    OP_READ_REG = 0x0A,
    OP_SPI_SET_PARAMS = 0x0B,
    OP_SPI_ATTACH = 0x0D,
    OP_CHANGE_BAUDRATE = 0x0F,
    OP_FLASH_DEFL_BEGIN = 0x10,
    OP_FLASH_DEFL_DATA = 0x11,
    OP_FLASH_DEFL_END = 0x12,
    OP_SPI_FLASH_MD5 = 0x13,
    OP_ERASE_FLASH = 0xD0,
    OP_ERASE_REGION = 0xD1,
    OP_READ_FLASH_STUB = 0xD2,
};

/* Status codes of the second status byte. */
enum {
    STATUS_OK = 0x00,
    STATUS_BAD_DATA_LEN = 0xC0,
    STATUS_BAD_DATA_CHECKSUM = 0xC1,
    STATUS_BAD_BLOCKSIZE = 0xC2,
    STATUS_INVALID_COMMAND = 0xC3,
    STATUS_FAILED_SPI_OP = 0xC4,
    STATUS_FAILED_SPI_UNLOCK = 0xC5,
    STATUS_NOT_IN_FLASH_MODE = 0xC6,
    STATUS_INFLATE_ERROR = 0xC7,
    STATUS_NOT_ENOUGH_DATA = 0xC8,
    STATUS_TOO_MUCH_DATA = 0xC9,
};

enum {
    DIRECTION_REQUEST = 0x00,
    DIRECTION_RESPONSE = 0x01,
    HEADER_SIZE = 8,       /* direction, opcode, size, checksum */
    DATA_FIELDS_SIZE = 16, /* data size, sequence, two zero words */
    CHECKSUM_SEED = 0xEF,
    MD5_DIGEST_SIZE = 16,
    FLASH_SECTOR_SIZE = 0x1000,
    FLASH_BLOCK_SIZE = 0x10000,
    MAX_DATA_BLOCK = 0x1800,  /* largest FLASH_DATA / MEM_DATA payload: the RAM load block */
    MAX_READ_PACKET = 0x1000, /* largest READ_FLASH_STUB frame */
};
