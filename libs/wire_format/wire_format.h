/* The serial bootloader's wire format, as the host library sends it and the flasher stub
 * answers it: opcodes, status codes, frame sizes, the data checksum and the SLIP bytes. Plain
 * C for hosted and freestanding builds alike (no library calls). */
#pragma once

#include <stddef.h>
#include <stdint.h>

/** Opcodes of the bootloader and the flasher stub. */
typedef enum {
    FLASH_BEGIN = 0x02,
    FLASH_DATA = 0x03,
    FLASH_END = 0x04,
    MEM_BEGIN = 0x05,
    MEM_END = 0x06,
    MEM_DATA = 0x07,
    SYNC = 0x08,
    WRITE_REG = 0x09,
    READ_REG = 0x0A,
    SPI_SET_PARAMS = 0x0B,
    SPI_ATTACH = 0x0D,
    READ_FLASH_ROM = 0x0E,
    CHANGE_BAUDRATE = 0x0F,
    FLASH_DEFL_BEGIN = 0x10,
    FLASH_DEFL_DATA = 0x11,
    FLASH_DEFL_END = 0x12,
    SPI_FLASH_MD5 = 0x13,
    GET_SECURITY_INFO = 0x14,
    ERASE_FLASH = 0xD0,
    ERASE_REGION = 0xD1,
    READ_FLASH_STUB = 0xD2,
} command_t;

/** Error codes the ROM and the stub report with a failure status. */
typedef enum {
    RESPONSE_OK = 0x00,
    INVALID_COMMAND = 0x05,
    COMMAND_FAILED = 0x06,
    INVALID_CRC = 0x07,
    FLASH_WRITE_ERR = 0x08,
    FLASH_READ_ERR = 0x09,
    READ_LENGTH_ERR = 0x0A,
    DEFLATE_ERROR = 0x0B,
    STUB_BAD_DATA_LEN = 0xC0,
    STUB_BAD_DATA_CHECKSUM = 0xC1,
    STUB_BAD_BLOCKSIZE = 0xC2,
    STUB_INVALID_COMMAND = 0xC3,
    STUB_FAILED_SPI_OP = 0xC4,
    STUB_FAILED_SPI_UNLOCK = 0xC5,
    STUB_NOT_IN_FLASH_MODE = 0xC6,
    STUB_INFLATE_ERROR = 0xC7,
    STUB_NOT_ENOUGH_DATA = 0xC8,
    STUB_TOO_MUCH_DATA = 0xC9,
    STUB_CMD_NOT_IMPLEMENTED = 0xFF,
} error_code_t;

enum {
    REQUEST_DIRECTION = 0x00,
    RESPONSE_DIRECTION = 0x01,
    /** Request header (direction, opcode, size, checksum) and response header (direction,
     *  opcode, size, value). */
    HEADER_SIZE = 8,
    /** Status pair at the end of a response: failed, error code. */
    STATUS_SIZE = 2,
    /** data_size, sequence_number and two zero words in front of a data payload. */
    DATA_FIELDS_SIZE = 16,
    /** Start value of the data checksum. */
    CHECKSUM_SEED = 0xEF,
    /** SPI_FLASH_MD5: the stub answers the raw digest, the ROM its lowercase hexadecimal text. */
    MD5_STUB_SIZE = 16,
    MD5_ROM_SIZE = 32,
    FLASH_SECTOR_SIZE = 0x1000,
    FLASH_BLOCK_SIZE = 0x10000,
};

/** SLIP framing: a frame lies between two SLIP_END bytes; inside it SLIP_END and SLIP_ESC are
 *  sent as SLIP_ESC followed by SLIP_ESC_END or SLIP_ESC_ESC. */
enum {
    SLIP_END = 0xC0,
    SLIP_ESC = 0xDB,
    SLIP_ESC_END = 0xDC,
    SLIP_ESC_ESC = 0xDD,
};

/** Checksum of a FLASH_DATA or MEM_DATA payload: CHECKSUM_SEED with every byte XORed into it. */
static inline uint8_t wire_checksum(const uint8_t* data, size_t size)
{
    uint8_t sum = CHECKSUM_SEED;
    for (size_t i = 0; i < size; ++i) {
        sum ^= data[i];
    }
    return sum;
}
